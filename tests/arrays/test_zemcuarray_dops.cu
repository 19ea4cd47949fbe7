#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "arrays/zemcuarray_dops.cuh"
#include "device_copy.cuh"
#include "support/kernel_harness.cuh"

namespace {

using zemcuda::testing::device_copy;
using zemcuda::testing::same_bits;

// Values over many binades, so that summing in another grouping changes the bits.
// A plain LCG keeps the millions of values of the largest cases cheap to make.
template <class T>
std::vector<T> spread_values(int n, std::uint32_t seed) {
  std::vector<T> x(std::size_t(n > 0 ? n : 0));
  std::uint32_t s = seed;
  for (T& v : x) {
    s = s * 1664525u + 1013904223u;
    const double mantissa = double(std::int32_t(s)) / 2147483648.0;
    v = T(std::ldexp(mantissa, int((s >> 7) % 25) - 12));
  }
  return x;
}

// The two-stage reductions as defined, on the host: P partial results, slot g taking
// the elements g, g + P, ... in ascending order, combined in slot order.
template <class T>
T reference_sum(const std::vector<T>& x, int P) {
  std::vector<T> partial(P, T(0));
  for (std::size_t i = 0; i < x.size(); ++i) partial[i % P] = partial[i % P] + x[i];
  T total = T(0);
  for (const T& p : partial) total = total + p;
  return total;
}

template <class T>
std::pair<T, T> reference_minmax(const std::vector<T>& x, int P) {
  std::vector<T> lo(x.begin(), x.begin() + P), hi(lo);  // every slot has a first element
  for (std::size_t i = P; i < x.size(); ++i) {
    if (x[i] > hi[i % P]) hi[i % P] = x[i];
    if (x[i] < lo[i % P]) lo[i % P] = x[i];
  }
  T smallest = lo[0], largest = hi[0];
  for (int p = 1; p < P; ++p) {
    if (hi[p] > largest) largest = hi[p];
    if (lo[p] < smallest) smallest = lo[p];
  }
  return {smallest, largest};
}

// Total thread counts of the two reductions at the boundaries of their shape rules.
struct shape_case {
  int n, sum_threads, minmax_threads;
};
const shape_case shape_cases[] = {
    {1, 1, 1},
    {25, 1, 1},
    {26, 1, 25},                 // min/max: 25 blocks of 1, thread 0 takes 0 and 25
    {100, 1, 50},                // sum: still one thread
    {101, 30, 50},               // sum: q = 10, 10 blocks of 3
    {2621439, 5110, 8075},       // sqrtf(262143) truncates to 511
    {2621440, 5120, 8075},       // sum reaches 10 x 512
    {6553599, 5120, 12775},
    {6553600, 5120, 12800},      // min/max reaches 25 x 512
};

template <class T>
class DbuffReduction : public ::testing::Test {};
using float_types = ::testing::Types<float, double>;
TYPED_TEST_SUITE(DbuffReduction, float_types);

TYPED_TEST(DbuffReduction, MatchesTheTwoStageDefinitionBitForBitAtEveryShapeBoundary) {
  using T = TypeParam;
  for (const shape_case& c : shape_cases) {
    const std::vector<T> x = spread_values<T>(c.n, std::uint32_t(c.n));
    const device_copy<T> d(x);
    const T sum = zemcuda::dbuff_sum(d.ptr, c.n);
    EXPECT_TRUE(same_bits(sum, reference_sum(x, c.sum_threads))) << "N = " << c.n << ": " << sum;
    if (c.sum_threads > 1) {  // the grouping is visible: one partial result gives other bits
      EXPECT_FALSE(same_bits(sum, reference_sum(x, 1))) << "N = " << c.n;
    }
    T lo = T(7), hi = T(7);
    zemcuda::dbuff_minmax(d.ptr, c.n, &lo, &hi);
    const auto expected = reference_minmax(x, c.minmax_threads);
    EXPECT_EQ(lo, expected.first) << "N = " << c.n;
    EXPECT_EQ(hi, expected.second) << "N = " << c.n;
    EXPECT_EQ(lo, *std::min_element(x.begin(), x.end()));
    EXPECT_EQ(hi, *std::max_element(x.begin(), x.end()));
  }
}

TEST(DbuffSum, OnesAndIntsSumExactly) {
  const int n = 1000003;
  const device_copy<float> ones(std::vector<float>(n, 1.0f));
  EXPECT_EQ(zemcuda::dbuff_sum(ones.ptr, n), float(n));
  std::vector<int> k(n);
  for (int i = 0; i < n; ++i) k[i] = i % 1000 - 500;
  const device_copy<int> ints(k);
  EXPECT_EQ(zemcuda::dbuff_sum(ints.ptr, n), reference_sum(k, 1));
}

// Integer sums wrap modulo 2^32 in the kernel's running sums and in the host's
// combination alike; the reference adds the same values as uint32.
TEST(DbuffSum, IntSumsWrapInTwosComplement) {
  constexpr int max = std::numeric_limits<int>::max();
  constexpr int min = std::numeric_limits<int>::min();
  struct row {
    const char* what;
    std::vector<int> values;
  };
  const row rows[] = {
      {"two INT_MAX on one thread", {max, max}},
      {"INT_MIN and -1 on one thread", {min, -1}},
      {"INT_MAX + 1 + INT_MIN back to zero", {max, 1, min, 0}},
      {"INT_MAX in every element: thread sums and the host stage wrap", std::vector<int>(5000, max)},
      {"INT_MIN in every element", std::vector<int>(2621440, min)},
  };
  for (const row& r : rows) {
    std::uint32_t expected = 0;
    for (const int v : r.values) expected += std::uint32_t(v);
    const device_copy<int> d(r.values);
    EXPECT_EQ(zemcuda::dbuff_sum(d.ptr, int(r.values.size())), int(expected)) << r.what;
  }
}

TEST(DbuffMinmax, NanCountsOnlyAsAThreadsFirstElementAndFromSlotZero) {
  // N = 27: 25 threads of one block each; thread 0 takes elements 0 and 25, thread 1
  // takes 1 and 26, the others one element. Element i holds i + 1.
  struct row {
    int n, nan_at;
    float lo, hi;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const row rows[] = {
      {27, 0, nan, nan},  // slot 0 is NaN, and the host starts from slot 0
      {27, 25, 1, 27},    // a later element of thread 0: ignored
      {27, 3, 1, 27},     // slot 3 is NaN, but the host takes NaN only from slot 0
      {27, 1, 1, 26},     // slot 1 is NaN from its first element, so element 26 is lost
      {27, 26, 1, 26},
      {20, 0, nan, nan},  // one thread: NaN first
      {20, 5, 1, 20},     // one thread: NaN later, ignored
  };
  for (const row& r : rows) {
    std::vector<float> x(r.n);
    for (int i = 0; i < r.n; ++i) x[i] = float(i + 1);
    x[r.nan_at] = nan;
    const device_copy<float> d(x);
    float lo = 0, hi = 0;
    zemcuda::dbuff_minmax(d.ptr, r.n, &lo, &hi);
    EXPECT_TRUE(same_bits(lo, r.lo) && same_bits(hi, r.hi))
        << "N = " << r.n << ", NaN at " << r.nan_at << ": " << lo << " " << hi;
  }
}

TEST(DbuffMinmax, WritesOnlyTheOutputsItIsGiven) {
  const device_copy<double> d({4, -2, 4, 9, 9});
  double lo = 0, hi = 0;
  zemcuda::dbuff_minmax(d.ptr, 5, &lo, static_cast<double*>(nullptr));
  EXPECT_EQ(lo, -2);
  zemcuda::dbuff_minmax(d.ptr, 5, static_cast<double*>(nullptr), &hi);
  EXPECT_EQ(hi, 9);
  const device_copy<int> same(std::vector<int>(40, 3));
  int a = 0, b = 0;
  zemcuda::dbuff_minmax(same.ptr, 40, &a, &b);
  EXPECT_EQ(a, 3);
  EXPECT_EQ(b, 3);
}

TEST(DbuffSetall, AnyValidShapeCoversTheWholeBuffer) {
  const int n = 10007;
  struct shape {
    int blocks, threads;
  };
  for (const shape s : {shape{1, 1}, shape{3, 7}, shape{zemcuda::zemcu_defnblocks, zemcuda::zemcu_defnthreads}}) {
    const device_copy<double> d(std::vector<double>(n + 1, -1.0));
    zemcuda::dbuff_setall(d.ptr, n, 2.5, s.blocks, s.threads);
    std::vector<double> expected(n, 2.5);
    expected.push_back(-1.0);  // one past the end stays
    EXPECT_EQ(d.read(n + 1), expected) << s.blocks << " x " << s.threads;
  }
  const device_copy<int> k(std::vector<int>(50, 0));
  zemcuda::dbuff_setall(k.ptr, 50, 7);  // the library's default shape
  EXPECT_EQ(k.read(50), std::vector<int>(50, 7));
}

}  // namespace
