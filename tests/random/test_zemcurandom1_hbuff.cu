#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <vector>

#include "core/zemcu_cputhreading.cuh"
#include "random/random_test_support.cuh"
#include "random/zemcurandom1_hbuff_control.cuh"

namespace {

using namespace zemcuda::random;
namespace rt = zemcuda::random::testing;

template <class Fill>
class HostFill : public ::testing::Test {
 public:
  using T = typename Fill::value_type;

  void TearDown() override {
    hbuff_plan_for_hardware_threads(0);
    hbuff_refuse_thread_starts(0);
  }

  // Workers of a fill of n elements when the platform reports h hardware threads
  // (h = 0: this machine's report).
  static std::int32_t workers(std::int32_t n, int h) {
    return h > 0 ? zemcuda::util::zemcpu_cputhreading_threadplan(n, h) : zemcuda::util::zemcpu_cputhreading_threadplan(n);
  }

  // Runs the fill with the worker plan of h hardware threads into a buffer of n + 1
  // elements that start unwritten; returns all n + 1 afterwards.
  static std::vector<T> fill(std::int32_t n, int h, xs64ss_state* state, int* result) {
    std::vector<T> buffer(std::size_t(n) + 1, rt::unwritten<T>());
    hbuff_plan_for_hardware_threads(h);
    *result = Fill::hbuff(buffer.data(), n, state);
    return buffer;
  }

  // The documented content, and in *state the caller's state afterwards: one worker
  // draws everything from the caller's state; P workers draw their contiguous shares
  // from derived states and the caller's state is incremented by P.
  static std::vector<T> simulate(xs64ss_state* state, std::int32_t n, std::int32_t P) {
    std::vector<T> out(static_cast<std::size_t>(n));
    if (P == 1) {
      for (T& v : out) v = Fill::draw(state);
      return out;
    }
    std::vector<xs64ss_state> states = rt::derived_states(*state, P);
    *state = rt::incremented(*state, P);
    const std::int64_t chunk = n / P;
    for (std::int32_t k = 0; k < P; ++k) {
      const std::int64_t end = k == P - 1 ? n : (k + 1) * chunk;
      for (std::int64_t i = k * chunk; i < end; ++i) out[std::size_t(i)] = Fill::draw(&states[std::size_t(k)]);
    }
    return out;
  }

  static void expect_simulated(std::int32_t n, int h, std::uint32_t seed) {
    const std::int32_t P = workers(n, h);
    xs64ss_state state(seed), expected_state(seed);
    int result = 0;
    const std::vector<T> filled = fill(n, h, &state, &result);
    const std::vector<T> expected = simulate(&expected_state, n, P);
    EXPECT_EQ(result, 1);
    std::size_t mismatches = 0;
    for (std::size_t i = 0; i < expected.size(); ++i)
      if (!rt::same_draw<Fill>(expected[i], filled[i]) && ++mismatches <= 3)
        ADD_FAILURE() << "N = " << n << ", P = " << P << ": element " << i << " differs";
    EXPECT_EQ(mismatches, 0u) << "N = " << n << ", P = " << P;
    EXPECT_TRUE(rt::same_draw<Fill>(filled[std::size_t(n)], rt::unwritten<T>())) << "written past N = " << n;
    EXPECT_TRUE(rt::states_equal(state, expected_state)) << "N = " << n << ", P = " << P;
  }
};

TYPED_TEST_SUITE(HostFill, rt::all_fills);

TYPED_TEST(HostFill, EqualsThePerWorkerSimulation) {
  struct case_ {
    std::int32_t n;
    int hardware_threads;  // the worker count follows in the comment
  };
  const case_ cases[] = {
      {0, 10},        {1, 10},        {1024, 10},     {1025, 10},     // 1: the calling thread
      {2048, 10},                                                     // 2
      {5000, 10},                                                     // 4
      {131071, 10},   {131072, 64},                                   // 8
      {131072, 5},                                                    // 3
      {1000003, 7},   {1000003, 8},   {1000003, 9},                   // 5, 6, 7
      {1000003, 0},                                                   // this machine's plan
  };
  for (const case_& c : cases) TestFixture::expect_simulated(c.n, c.hardware_threads, std::uint32_t(c.n) + 5u);
}

TYPED_TEST(HostFill, RefusedWorkerStartsStillFillEverything) {
  for (int refused : {1, 3, 8, 100}) {
    hbuff_refuse_thread_starts(refused);
    TestFixture::expect_simulated(100000, 10, 31u);  // 8 workers
  }
}

TYPED_TEST(HostFill, NegativeCountIsRefusedWithoutSideEffects) {
  using T = typename TestFixture::T;
  for (std::int32_t n : {-1, -5000, std::numeric_limits<std::int32_t>::min()}) {
    std::vector<T> buffer(4, rt::unwritten<T>());
    xs64ss_state state(6u);
    EXPECT_EQ(TypeParam::hbuff(buffer.data(), n, &state), -1);
    EXPECT_TRUE(rt::states_equal(state, xs64ss_state(6u)));
    for (const T& v : buffer) EXPECT_TRUE(rt::same_draw<TypeParam>(v, rt::unwritten<T>()));
  }
}

TYPED_TEST(HostFill, NullStateDrawsFromTheDefaultState) {
  rand_seed(13);
  std::vector<typename TestFixture::T> buffer(500);
  EXPECT_EQ(TypeParam::hbuff(buffer.data(), 500, nullptr), 1);
  xs64ss_state local(13u);
  for (const auto& v : buffer) ASSERT_TRUE(rt::same_draw<TypeParam>(TypeParam::draw(&local), v));
  EXPECT_TRUE(rt::states_equal(global_randstate, local));
}

TEST(HostFillLarge, SixteenMillionFloatsOverSevenWorkersLeaveNoElementUnwritten) {
  // 16,777,216 = 7 x 2,396,745 + 1: the last worker takes the remainder.
  HostFill<rt::randf_fill>::expect_simulated(16777216, 9, 2u);
}

}  // namespace
