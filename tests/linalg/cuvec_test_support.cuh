#ifndef ZEMCU_TESTS_CUVEC_TEST_SUPPORT_CUH
#define ZEMCU_TESTS_CUVEC_TEST_SUPPORT_CUH

// Shared by the vector tests: the type lists, random vectors from fixed seeds, and
// reading a vector's components through its fields alone.

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <random>
#include <type_traits>
#include <vector>

#include "linalg/cuvec2.cuh"
#include "linalg/cuvec2f.cuh"
#include "linalg/cuvec2i.cuh"
#include "linalg/cuvec3.cuh"
#include "linalg/cuvec3f.cuh"
#include "linalg/cuvec3i.cuh"
#include "linalg/cuvec4.cuh"
#include "linalg/cuvec4f.cuh"
#include "linalg/cuvec4i.cuh"

namespace zemcuda::testing {

using all_cuvec_types =
    ::testing::Types<cuvec2, cuvec2f, cuvec2i, cuvec3, cuvec3f, cuvec3i, cuvec4, cuvec4f, cuvec4i>;
using float_cuvec_types = ::testing::Types<cuvec2, cuvec2f, cuvec3, cuvec3f, cuvec4, cuvec4f>;

template <class V>
using scalar_of = std::remove_reference_t<decltype(V::x)>;

template <class V>
constexpr int size_of = int(sizeof(V) / sizeof(scalar_of<V>));

// Component i (0 <= i < size) read from the named field, independent of operator[].
template <class V>
scalar_of<V> field(const V& v, int i) {
  if constexpr (size_of<V> >= 4)
    if (i == 3) return v.w;
  if constexpr (size_of<V> >= 3)
    if (i == 2) return v.z;
  return i == 1 ? v.y : v.x;
}

template <class V>
V make_vec(const std::vector<scalar_of<V>>& c) {
  V v;
  v.x = c.at(0);
  v.y = c.at(1);
  if constexpr (size_of<V> >= 3) v.z = c.at(2);
  if constexpr (size_of<V> >= 4) v.w = c.at(3);
  return v;
}

template <class V>
V splat(scalar_of<V> s) {
  return make_vec<V>({s, s, s, s});
}

// Floating-point components uniform in [-lim, lim]; int components over the whole
// 32-bit range, or within [-lim, lim] when lim is given.
template <class V>
V random_vec(std::mt19937& rng, double lim = 100.0) {
  using T = scalar_of<V>;
  std::vector<T> c(size_of<V>);
  for (T& e : c) {
    if constexpr (std::is_integral_v<T>) {
      const std::int64_t hi = lim >= 2147483647.0 ? std::numeric_limits<T>::max() : std::int64_t(lim);
      const std::int64_t lo = lim >= 2147483647.0 ? std::numeric_limits<T>::min() : -hi;
      e = T(std::uniform_int_distribution<std::int64_t>(lo, hi)(rng));
    } else {
      e = T(std::uniform_real_distribution<double>(-lim, lim)(rng));
    }
  }
  return make_vec<V>(c);
}

template <class V>
std::vector<V> random_vecs(std::uint32_t seed, int n, double lim = 100.0) {
  std::mt19937 rng(seed);
  std::vector<V> out;
  for (int k = 0; k < n; ++k) out.push_back(random_vec<V>(rng, lim));
  return out;
}

}  // namespace zemcuda::testing

#endif
