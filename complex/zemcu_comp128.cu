#include "zemcu_comp128.cuh"

#include <complex>
#include <cstdio>

#include "cucomp_selftest.cuh"

namespace zemcuda::cmp {

template struct basic_cucomp<double>;

void test_cucomp128_1() {
  std::printf("sizeof float=%ld\n", long(sizeof(float) * 8));
  std::printf("sizeof double=%ld\n", long(sizeof(double) * 8));
  std::printf("sizeof complex=%ld\n", long(sizeof(std::complex<double>) * 8));
  std::printf("sizeof cucomp128=%ld\n", long(sizeof(cucomp128) * 8));
  cucomp_detail::print_selftest_arithmetic<double>();
}

}  // namespace zemcuda::cmp
