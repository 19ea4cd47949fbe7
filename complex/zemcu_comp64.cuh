#ifndef ZEMCU_COMP64_CUH
#define ZEMCU_COMP64_CUH

// cucomp64: a complex number of two floats, real part r then imaginary part i (64 bits
// in all), with the arithmetic, comparisons, predicates and elementary functions of
// basic_cucomp.cuh, all host-and-device and computed in float.

#include "basic_cucomp.cuh"

namespace zemcuda::cmp {

using cucomp64 = basic_cucomp<float>;

// Prints the sizes in bits of float, double and std::complex<float>, then a = 1 + 1i,
// b = 1 - 1i, their sum, difference, product and quotient, abs(a) and
// arg(a) in units of pi, to standard output. Host only.
void test_cucomp64_1();

}  // namespace zemcuda::cmp

#endif
