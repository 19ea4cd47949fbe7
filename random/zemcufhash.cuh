#ifndef ZEMCUFHASH_CUH
#define ZEMCUFHASH_CUH

// Stateless float hashes: one, three or four float coordinates to a repeatable
// pseudo-random float in [0, 1), on the host and in GPU kernels, without generator
// state. Meant for attaching noise to points of space (and time); not a generator of
// independent variates and not a cryptographic hash.
//
// fhash1d_su(x), with a = fmodf(|x|, 10000) and m(v) = fmodf(v, 10000):
//   b = m((K1 + a) a + K2),  c = m((K3 + b) b),  d = m((K4 + c) c),  result d / 10000
// fhash3d_su and fhash4d_su chain it from the last coordinate to the first:
//   h = fhash1d_su(last);  h = fhash1d_su((1000 h) h + previous coordinate);  ...
//
//   constant       value      float bits
//   K1             3678.453   0x4565E73F
//   K2             7890.453   0x45F693A0
//   K3             8927.214   0x460B7CDB
//   K4             3656.234   0x456483BE
//   modulus        10000      0x461C4000
//   chain factor   1000       0x447A0000
//
// Every step is one single-precision operation rounded in the order written; the
// values bind exactly. Consequences of the formula:
// - x enters only through fmodf(|x|, 10000): the hash is even in x and has period
//   10000 wherever x + 10000 is exact.
// - The products reach about 10^8, where floats are 8 or 16 apart, so d is usually a
//   whole number and the results lie on a coarse grid of multiples of 0.0001.
// - An infinite or NaN coordinate gives NaN.
// - The result is never negative and never 1.0: the largest float below 10000, divided
//   by 10000, rounds to a float below 1.
//
// Host and device give the same bits for the same input. GPU compilers fuse a product
// followed by a sum into one multiply-add with a single rounding, which the later
// remainders would amplify into a different value; the device code therefore forms
// these products with round-to-nearest multiplications that are never fused, giving
// the roundings that host code built without contraction (the library's host flags,
// or any x86-64 code without FMA instructions) computes. fmodf is exact and the final
// division correctly rounded on both sides.

#include <cmath>

#include "../core/zemcu_hostdevice.cuh"

namespace zemcuda::random::fhash {

namespace fhash_detail {

// a x b rounded on its own, never merged with a following addition.
ZEMCU_HOSTDEVICE inline float mul_unfused(float a, float b) {
#if defined(__CUDA_ARCH__)
  return __fmul_rn(a, b);
#else
  return a * b;
#endif
}

// (1000 h) h + coordinate: the chaining step of the many-coordinate hashes.
ZEMCU_HOSTDEVICE inline float chain(float h, float coordinate) { return mul_unfused(1000.0f * h, h) + coordinate; }

}  // namespace fhash_detail

// The hash of one coordinate, in [0, 1); NaN for an infinite or NaN x.
ZEMCU_HOSTDEVICE inline float fhash1d_su(float x) {
  constexpr float K1 = 3678.453f;
  constexpr float K2 = 7890.453f;
  constexpr float K3 = 8927.214f;
  constexpr float K4 = 3656.234f;
  constexpr float modulus = 10000.0f;
  const float a = ::fmodf(::fabsf(x), modulus);
  const float b = ::fmodf(fhash_detail::mul_unfused(K1 + a, a) + K2, modulus);
  const float c = ::fmodf((K3 + b) * b, modulus);
  const float d = ::fmodf((K4 + c) * c, modulus);
  return d / modulus;
}

// The hash of (x, y, z), chained from z to x.
ZEMCU_HOSTDEVICE inline float fhash3d_su(float x, float y, float z) {
  float h = fhash1d_su(z);
  h = fhash1d_su(fhash_detail::chain(h, y));
  return fhash1d_su(fhash_detail::chain(h, x));
}

// The hash of (x, y, z, w), chained from w to x.
ZEMCU_HOSTDEVICE inline float fhash4d_su(float x, float y, float z, float w) {
  float h = fhash1d_su(w);
  h = fhash1d_su(fhash_detail::chain(h, z));
  h = fhash1d_su(fhash_detail::chain(h, y));
  return fhash1d_su(fhash_detail::chain(h, x));
}

}  // namespace zemcuda::random::fhash

#endif
