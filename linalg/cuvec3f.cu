#include "cuvec3f.cuh"

namespace zemcuda {

void test_cudavectf_logic1() {}

}  // namespace zemcuda
