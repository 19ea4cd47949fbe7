#ifndef ZEMCU_TESTS_RANDOM_TEST_SUPPORT_CUH
#define ZEMCU_TESTS_RANDOM_TEST_SUPPORT_CUH

// Shared pieces of the random-number tests: the five fills described as one table of
// traits (element type, draw, device fill, host fill), the per-thread state derivation
// the fills document, and state comparison.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "random/zemcurandom1.cuh"
#include "random/zemcurandom1_dbuff.cuh"
#include "random/zemcurandom1_hbuff.cuh"

namespace zemcuda::random::testing {

inline bool same_state(const xs64ss_state& a, const xs64ss_state& b) {
  return a.s[0] == b.s[0] && a.s[1] == b.s[1];
}

inline ::testing::AssertionResult states_equal(const xs64ss_state& a, const xs64ss_state& b) {
  if (same_state(a, b)) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "{" << a.s[0] << ", " << a.s[1] << "} != {" << b.s[0] << ", " << b.s[1]
                                       << "}";
}

// count states: entry k is base given rand_state_increment(k).
inline std::vector<xs64ss_state> derived_states(const xs64ss_state& base, std::int32_t count) {
  std::vector<xs64ss_state> states(std::size_t(count), base);
  for (std::int32_t k = 0; k < count; ++k) rand_state_increment(k, &states[std::size_t(k)]);
  return states;
}

// base after rand_state_increment(n).
inline xs64ss_state incremented(xs64ss_state base, std::int32_t n) {
  rand_state_increment(n, &base);
  return base;
}

// Distance in units in the last place between two finite values of one sign.
template <class T>
std::int64_t ulp_distance(T a, T b) {
  using bits = std::conditional_t<sizeof(T) == 4, std::int32_t, std::int64_t>;
  bits ia = 0, ib = 0;
  std::memcpy(&ia, &a, sizeof a);
  std::memcpy(&ib, &b, sizeof b);
  return ia > ib ? std::int64_t(ia) - std::int64_t(ib) : std::int64_t(ib) - std::int64_t(ia);
}

// The normal draws may differ between host and device math libraries in the last
// bits; integer and uniform draws must match exactly.
template <class Fill>
::testing::AssertionResult same_draw(typename Fill::value_type expected, typename Fill::value_type actual) {
  const bool ok = Fill::exact ? std::memcmp(&expected, &actual, sizeof expected) == 0
                              : (std::signbit(double(expected)) == std::signbit(double(actual)) &&
                                 ulp_distance(expected, actual) <= 4);
  if (ok) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "expected " << expected << ", got " << actual;
}

struct randf_fill {
  using value_type = float;
  static constexpr bool exact = true;
  static value_type draw(xs64ss_state* s) { return randf(s); }
  static int dbuff(value_type* b, std::int32_t n, xs64ss_state* s) { return dbuff_randf(b, n, s); }
  static int hbuff(value_type* b, std::int32_t n, xs64ss_state* s) { return hbuff_randf(b, n, s); }
};

struct rand_fill {
  using value_type = double;
  static constexpr bool exact = true;
  static value_type draw(xs64ss_state* s) { return rand(s); }
  static int dbuff(value_type* b, std::int32_t n, xs64ss_state* s) { return dbuff_rand(b, n, s); }
  static int hbuff(value_type* b, std::int32_t n, xs64ss_state* s) { return hbuff_rand(b, n, s); }
};

struct randnf_fill {
  using value_type = float;
  static constexpr bool exact = false;
  static value_type draw(xs64ss_state* s) { return randnf(s); }
  static int dbuff(value_type* b, std::int32_t n, xs64ss_state* s) { return dbuff_randnf(b, n, s); }
  static int hbuff(value_type* b, std::int32_t n, xs64ss_state* s) { return hbuff_randnf(b, n, s); }
};

struct randn_fill {
  using value_type = double;
  static constexpr bool exact = false;
  static value_type draw(xs64ss_state* s) { return randn(s); }
  static int dbuff(value_type* b, std::int32_t n, xs64ss_state* s) { return dbuff_randn(b, n, s); }
  static int hbuff(value_type* b, std::int32_t n, xs64ss_state* s) { return hbuff_randn(b, n, s); }
};

// A range that does not divide 65536 and starts below zero.
struct randint_fill {
  using value_type = std::int32_t;
  static constexpr bool exact = true;
  static constexpr std::int32_t lo = -7, hi = 1000;
  static value_type draw(xs64ss_state* s) { return randint(lo, hi, s); }
  static int dbuff(value_type* b, std::int32_t n, xs64ss_state* s) { return dbuff_randint(b, n, lo, hi, s); }
  static int hbuff(value_type* b, std::int32_t n, xs64ss_state* s) { return hbuff_randint(b, n, lo, hi, s); }
};

using all_fills = ::testing::Types<randf_fill, rand_fill, randnf_fill, randn_fill, randint_fill>;

// A value no draw of these fills produces, to show elements left unwritten.
template <class T>
constexpr T unwritten() {
  return std::numeric_limits<T>::is_integer ? std::numeric_limits<T>::min() : T(-1000);
}

}  // namespace zemcuda::random::testing

#endif
