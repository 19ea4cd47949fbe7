#include "zemcumath.cuh"

#include <cstdio>

namespace zemcuda {

template double min<double>(const double&, const double&);
template float min<float>(const float&, const float&);
template double max<double>(const double&, const double&);
template float max<float>(const float&, const float&);

void test_zemcumath1() { std::printf("pi = %1.16f\n", pi); }

}  // namespace zemcuda
