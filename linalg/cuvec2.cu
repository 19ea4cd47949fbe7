#include "cuvec2.cuh"

namespace zemcuda {

template struct basic_cumat<double, 2>;

void test_cuvec2_1() {}

}  // namespace zemcuda
