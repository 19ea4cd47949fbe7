#include "cuvec3.cuh"

namespace zemcuda {

template struct basic_cumat<double, 3>;

void test_cudavect_logic1() {}

}  // namespace zemcuda
