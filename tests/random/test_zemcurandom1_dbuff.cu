#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "core/zemcu_runtime.cuh"
#include "random/random_test_support.cuh"

namespace {

using namespace zemcuda::random;
namespace rt = zemcuda::random::testing;

// Number of GPU threads, and of derived states, of a fill of n elements.
std::int32_t fill_threads(std::int32_t n) { return 128 * ((n + 131072) / 131072); }

template <class Fill>
class DeviceFill : public ::testing::Test {
 protected:
  using T = typename Fill::value_type;

  // Runs the fill into a device buffer of n + 1 elements that all start unwritten and
  // returns the n + 1 elements afterwards, so that an overrun shows in the last one.
  static std::vector<T> fill(std::int32_t n, xs64ss_state* state, int* result) {
    std::vector<T> host(std::size_t(n) + 1, rt::unwritten<T>());
    T* device = nullptr;
    EXPECT_EQ(cudaMalloc(&device, host.size() * sizeof(T)), cudaSuccess);
    cudaMemcpy(device, host.data(), host.size() * sizeof(T), cudaMemcpyHostToDevice);
    *result = Fill::dbuff(device, n, state);
    cudaMemcpy(host.data(), device, host.size() * sizeof(T), cudaMemcpyDeviceToHost);
    cudaFree(device);
    return host;
  }

  // The documented content: element i is drawn, in increasing i, from derived state
  // i mod T.
  static std::vector<T> simulate(const xs64ss_state& base, std::int32_t n) {
    std::vector<xs64ss_state> states = rt::derived_states(base, fill_threads(n));
    std::vector<T> out(static_cast<std::size_t>(n));
    for (std::int32_t i = 0; i < n; ++i) out[std::size_t(i)] = Fill::draw(&states[std::size_t(i) % states.size()]);
    return out;
  }

  static void expect_simulated(const std::vector<T>& filled, const xs64ss_state& base, std::int32_t n) {
    const std::vector<T> expected = simulate(base, n);
    std::size_t mismatches = 0;
    for (std::size_t i = 0; i < expected.size(); ++i) {
      const ::testing::AssertionResult same = rt::same_draw<Fill>(expected[i], filled[i]);
      if (!same && ++mismatches <= 3) ADD_FAILURE() << "N = " << n << ", element " << i << ": " << same.message();
    }
    EXPECT_EQ(mismatches, 0u) << "N = " << n;
    EXPECT_TRUE(rt::same_draw<Fill>(filled[std::size_t(n)], rt::unwritten<T>())) << "written past N = " << n;
  }
};

TYPED_TEST_SUITE(DeviceFill, rt::all_fills);

TYPED_TEST(DeviceFill, EqualsTheSequentialSimulationAroundTheShapeBoundaries) {
  for (std::int32_t n : {0, 1, 1024, 1025, 131071, 131072, 262145, 1000003}) {
    const xs64ss_state base(std::uint32_t(n) + 17u);
    xs64ss_state state = base;
    int result = 0;
    const auto filled = TestFixture::fill(n, &state, &result);
    EXPECT_EQ(result, 1);
    TestFixture::expect_simulated(filled, base, n);
    EXPECT_TRUE(rt::states_equal(state, rt::incremented(base, fill_threads(n)))) << "N = " << n;
  }
}

TYPED_TEST(DeviceFill, NullStateContinuesTheDefaultStateAndSavedStatesReproduce) {
  rand_seed(8);
  int result = 0;
  const auto first = TestFixture::fill(3000, nullptr, &result);
  TestFixture::expect_simulated(first, xs64ss_state(8u), 3000);
  EXPECT_TRUE(rt::states_equal(global_randstate, rt::incremented(xs64ss_state(8u), 128)));

  const xs64ss_state saved = global_randstate;
  const auto second = TestFixture::fill(3000, nullptr, &result);
  EXPECT_NE(first, second);
  xs64ss_state restored = saved;
  EXPECT_EQ(TestFixture::fill(3000, &restored, &result), second);
}

TEST(DeviceFillShape, LargeFillUses129BlocksAndIntegerRangeHolds) {
  constexpr std::int32_t n = 16777216;
  EXPECT_EQ(fill_threads(n), 16512);
  std::int32_t* device = nullptr;
  ASSERT_EQ(cudaMalloc(&device, std::size_t(n) * sizeof(std::int32_t)), cudaSuccess);
  xs64ss_state state(12u);
  EXPECT_EQ(dbuff_randint(device, n, 0, 10, &state), 1);
  std::vector<std::int32_t> host(static_cast<std::size_t>(n));
  cudaMemcpy(host.data(), device, host.size() * sizeof(std::int32_t), cudaMemcpyDeviceToHost);
  cudaFree(device);
  EXPECT_TRUE(rt::states_equal(state, rt::incremented(xs64ss_state(12u), 16512)));
  std::vector<long> counts(10, 0);
  for (std::int32_t v : host) {
    ASSERT_TRUE(v >= 0 && v < 10) << v;
    counts[std::size_t(v)]++;
  }
  // The last thread's last draw: thread (n - 1) mod T, draw (n - 1) / T.
  std::vector<xs64ss_state> states = rt::derived_states(xs64ss_state(12u), 16512);
  xs64ss_state last = states[(n - 1) % 16512];
  std::int32_t expected = 0;
  for (int d = 0; d <= (n - 1) / 16512; ++d) expected = randint(0, 10, &last);
  EXPECT_EQ(host.back(), expected);
  for (long c : counts) EXPECT_NEAR(double(c), n / 10.0, 6000.0);
}

// Pearson correlation of draw d of thread k with draw d of thread k + 1, over all k of
// the 16,512 threads of a 16,777,216-element fill.
double neighbour_correlation(const std::vector<std::vector<float>>& draws, std::size_t d) {
  double sx = 0, sy = 0, sxx = 0, syy = 0, sxy = 0;
  const double n = double(draws.size() - 1);
  for (std::size_t k = 0; k + 1 < draws.size(); ++k) {
    const double x = draws[k][d], y = draws[k + 1][d];
    sx += x;
    sy += y;
    sxx += x * x;
    syy += y * y;
    sxy += x * y;
  }
  return (sxy / n - sx / n * sy / n) / std::sqrt((sxx / n - sx / n * sx / n) * (syy / n - sy / n * sy / n));
}

TEST(DeviceFillStreams, NeighbouringThreadsCorrelateInTheirFirstDrawAsDocumented) {
  constexpr std::size_t later_draws = 64;
  const std::vector<xs64ss_state> states = rt::derived_states(xs64ss_state(0u), fill_threads(16777216));
  std::vector<std::vector<float>> draws(states.size());
  for (std::size_t k = 0; k < states.size(); ++k) {
    xs64ss_state st = states[k];
    for (std::size_t d = 0; d < later_draws; ++d) draws[k].push_back(randf(&st));
  }
  // docs/random.md states about 0.136 for the first draw and the sampling noise
  // (0.0078 for this many pairs) with a little excess for later draws.
  EXPECT_NEAR(neighbour_correlation(draws, 0), 0.136, 0.02);
  double sum_squares = 0.0;
  for (std::size_t d = 8; d < later_draws; ++d) sum_squares += std::pow(neighbour_correlation(draws, d), 2);
  EXPECT_LT(std::sqrt(sum_squares / double(later_draws - 8)), 0.012);
}

}  // namespace
