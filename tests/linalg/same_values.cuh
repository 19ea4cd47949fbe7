#ifndef ZEMCU_TESTS_SAME_VALUES_CUH
#define ZEMCU_TESTS_SAME_VALUES_CUH

// Host-against-kernel comparison of floating-point results that may hold NaNs.

#include <cmath>
#include <cstddef>
#include <cstring>

namespace zemcuda::testing {

// True when a and b, records of nothing but elements of T, hold the same bits in every
// element, or NaN in both: which NaN an operation with two NaN operands returns depends
// on the order in which the compiler placed them, which may change with inlining.
template <class T, class S>
bool same_values(const S& a, const S& b) {
  static_assert(sizeof(S) % sizeof(T) == 0);
  T x[sizeof(S) / sizeof(T)], y[sizeof(S) / sizeof(T)];
  std::memcpy(x, &a, sizeof(S));
  std::memcpy(y, &b, sizeof(S));
  for (std::size_t k = 0; k < sizeof(S) / sizeof(T); ++k)
    if (!(std::isnan(x[k]) && std::isnan(y[k])) && std::memcmp(&x[k], &y[k], sizeof(T)) != 0) return false;
  return true;
}

}  // namespace zemcuda::testing

#endif
