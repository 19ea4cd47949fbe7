#include "cuvec3.cuh"

namespace zemcuda {

void test_cudavect_logic1() {}

}  // namespace zemcuda
