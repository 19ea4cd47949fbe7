#include "cuvec2.cuh"

namespace zemcuda {

void test_cuvec2_1() {}

}  // namespace zemcuda
