#include "zemcu_comp64.cuh"

#include <complex>
#include <cstdio>

#include "cucomp_selftest.cuh"

namespace zemcuda::cmp {

template struct basic_cucomp<float>;

void test_cucomp64_1() {
  std::printf("sizeof float=%ld\n", long(sizeof(float) * 8));
  std::printf("sizeof double=%ld\n", long(sizeof(double) * 8));
  std::printf("sizeof complex64=%ld\n", long(sizeof(std::complex<float>) * 8));
  cucomp_detail::print_selftest_arithmetic<float>();
}

}  // namespace zemcuda::cmp
