#ifndef ZEMCU_TESTS_CUCOMP_TEST_SUPPORT_CUH
#define ZEMCU_TESTS_CUCOMP_TEST_SUPPORT_CUH

// Shared by the complex-number tests: the type list, conversions to and from
// std::complex, and random numbers from fixed seeds.

#include <gtest/gtest.h>

#include <complex>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "complex/zemcu_comp128.cuh"
#include "complex/zemcu_comp64.cuh"

namespace zemcuda::testing {

using cmp::cucomp128;
using cmp::cucomp64;

using cucomp_types = ::testing::Types<cucomp128, cucomp64>;

template <class C>
using real_of = typename C::value_type;

template <class C>
constexpr real_of<C> eps_of = std::numeric_limits<real_of<C>>::epsilon();

template <class C>
std::complex<real_of<C>> to_std(const C& z) {
  return {z.r, z.i};
}
template <class T>
cmp::basic_cucomp<T> from_std(const std::complex<T>& z) {
  return {z.real(), z.imag()};
}

// Real and imaginary parts uniform in [-lim, lim].
template <class C>
std::vector<C> random_comps(std::uint32_t seed, int n, double lim = 10.0) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> u(-lim, lim);
  std::vector<C> out;
  for (int k = 0; k < n; ++k) {
    const double a = u(rng);
    out.push_back(C(real_of<C>(a), real_of<C>(u(rng))));
  }
  return out;
}

}  // namespace zemcuda::testing

#endif
