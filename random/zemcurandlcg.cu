#include "zemcurandlcg.cuh"

namespace zemcuda::random::lcg {

void test_dprg32() {}

void test_dprg64() {}

}  // namespace zemcuda::random::lcg
