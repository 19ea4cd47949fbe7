#include "cuvec2f.cuh"

namespace zemcuda {

void test_cuvec2f_1() {}

}  // namespace zemcuda
