#ifndef ZEMCU_COMP128_CUH
#define ZEMCU_COMP128_CUH

// cucomp128: a complex number of two doubles, real part r then imaginary part i (128 bits
// in all), with the arithmetic, comparisons, predicates and elementary functions of
// basic_cucomp.cuh, all host-and-device and computed in double.

#include "basic_cucomp.cuh"

namespace zemcuda::cmp {

using cucomp128 = basic_cucomp<double>;

// Prints the sizes in bits of float, double, std::complex<double> and cucomp128, then
// a = 1 + 1i, b = 1 - 1i, their sum, difference, product and quotient, abs(a) and
// arg(a) in units of pi, to standard output. Host only.
void test_cucomp128_1();

}  // namespace zemcuda::cmp

#endif
