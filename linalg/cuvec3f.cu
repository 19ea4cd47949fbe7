#include "cuvec3f.cuh"

namespace zemcuda {

template struct basic_cumat<float, 3>;

void test_cudavectf_logic1() {}

}  // namespace zemcuda
