#include "cuvec2f.cuh"

namespace zemcuda {

template struct basic_cumat<float, 2>;

void test_cuvec2f_1() {}

}  // namespace zemcuda
