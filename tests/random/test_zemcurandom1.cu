#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "support/kernel_harness.cuh"
#include "random/random_test_support.cuh"

namespace {

using namespace zemcuda::random;
namespace rt = zemcuda::random::testing;
using rt::states_equal;
using zemcuda::random::xoroshiro::xs64ss_next;

const xs64ss_state global_before_main = global_randstate;

// The state whose next xoroshiro64** output is u (the output function is invertible
// in s[0]; s[1] does not enter it).
xs64ss_state state_giving(std::uint32_t u) {
  auto inverse = [](std::uint32_t a) {
    std::uint32_t x = a;
    for (int i = 0; i < 5; ++i) x *= 2u - a * x;
    return x;
  };
  const std::uint32_t r = u * inverse(5u);
  const std::uint32_t s0 = ((r >> 5) | (r << 27)) * inverse(0x9E3779BBu);
  return xs64ss_state(s0, 0x1234u);
}

std::string printed(const char* format, double v) {
  char text[32];
  std::snprintf(text, sizeof text, format, v);
  return text;
}

TEST(RandomState, DefaultStateIsSeedZeroBeforeMainAndRandSeedReplacesIt) {
  EXPECT_TRUE(states_equal(global_before_main, xs64ss_state(0u)));
  rand_seed(1);
  EXPECT_TRUE(states_equal(global_randstate, xs64ss_state(1u)));
}

TEST(RandomState, NullStateDrawsContinueTheDefaultSequence) {
  for (std::uint32_t seed : {0u, 1u, 77u}) {
    rand_seed(seed);
    xs64ss_state local(seed);
    for (int i = 0; i < 20; ++i) ASSERT_EQ(randui32(nullptr), xs64ss_next(&local));
    EXPECT_EQ(randint(0, 10, nullptr), randint(0, 10, &local));
    EXPECT_EQ(randf(nullptr), randf(&local));
    EXPECT_EQ(rand(nullptr), rand(&local));
    EXPECT_EQ(randnf(nullptr), randnf(&local));
    EXPECT_EQ(randn(nullptr), randn(&local));
    rand_next(nullptr);
    rand_next(&local);
    rand_state_increment(3, nullptr);
    rand_state_increment(3, &local);
    EXPECT_TRUE(states_equal(global_randstate, local));
  }
}

TEST(RandomVariates, FirstValuesFromFixedSeedsAreTheKnownOnes) {
  rand_seed(1);
  for (const char* e : {"0.770", "0.680", "0.439"}) EXPECT_EQ(printed("%1.3f", double(randf(nullptr))), e);
  rand_seed(0);
  for (const char* e : {"0.995", "0.218", "0.501"}) EXPECT_EQ(printed("%1.3f", rand(nullptr)), e);
  rand_seed(1);
  for (int e : {0, 8, 8, 3, 1, 6, 6, 4, 2, 2}) EXPECT_EQ(randint(0, 10, nullptr), e);
}

TEST(RandomVariates, EachDrawAdvancesTheStateByItsNumberOfSteps) {
  struct case_ {
    const char* name;
    void (*draw)(xs64ss_state*);
    int steps;
  };
  const case_ cases[] = {
      {"randui32", [](xs64ss_state* s) { randui32(s); }, 1},
      {"randint", [](xs64ss_state* s) { randint(0, 10, s); }, 1},
      {"randint empty range", [](xs64ss_state* s) { randint(5, 5, s); }, 1},
      {"randf", [](xs64ss_state* s) { randf(s); }, 1},
      {"rand", [](xs64ss_state* s) { rand(s); }, 1},
      {"randnf", [](xs64ss_state* s) { randnf(s); }, 2},
      {"randn", [](xs64ss_state* s) { randn(s); }, 2},
      {"rand_next", [](xs64ss_state* s) { rand_next(s); }, 1},
      {"rand_state_increment(0)", [](xs64ss_state* s) { rand_state_increment(0, s); }, 1},
  };
  for (const case_& c : cases) {
    xs64ss_state drawn(9u), stepped(9u);
    c.draw(&drawn);
    for (int i = 0; i < c.steps; ++i) xs64ss_next(&stepped);
    EXPECT_TRUE(states_equal(drawn, stepped)) << c.name;
  }
}

TEST(RandomVariates, StateIncrementAddsToTheFirstWordThenSteps) {
  for (std::int32_t n : {1, 128, -1, std::numeric_limits<std::int32_t>::min()}) {
    xs64ss_state st(0xFFFFFFF0u, 5u);
    rand_state_increment(n, &st);
    xs64ss_state expected(0xFFFFFFF0u + std::uint32_t(n), 5u);
    xs64ss_next(&expected);
    EXPECT_TRUE(states_equal(st, expected)) << n;
  }
}

TEST(RandomVariates, RandintUsesBitsOneToSixteen) {
  xs64ss_state a(3u), b(3u);
  for (int i = 0; i < 1000; ++i) ASSERT_EQ(randint(0, 65536, &a), std::int32_t((randui32(&b) >> 1) & 0xFFFFu));
  xs64ss_state st(4u);
  std::int32_t largest = 0;
  for (int i = 0; i < 200000; ++i) largest = std::max(largest, randint(0, 100000, &st));
  EXPECT_EQ(largest, 65535);
}

TEST(RandomVariates, RandintRanges) {
  struct case_ {
    std::int32_t lo, hi, smallest, largest;
  };
  constexpr std::int32_t imin = std::numeric_limits<std::int32_t>::min();
  constexpr std::int32_t imax = std::numeric_limits<std::int32_t>::max();
  const case_ cases[] = {
      {5, 6, 5, 5},                    // one value
      {-3, 4, -3, 3},                  // hi exclusive, across zero
      {5, 5, 5, 5},                    // empty range: lo
      {5, -2, 5, 5},                   // reversed range: lo
      {imin, imax, imin, imin + 65535}, // width beyond the int range
      {imax - 2, imax, imax - 2, imax - 1},
  };
  for (const case_& c : cases) {
    xs64ss_state st(11u);
    std::int32_t smallest = imax, largest = imin;
    for (int i = 0; i < 300000; ++i) {
      const std::int32_t v = randint(c.lo, c.hi, &st);
      smallest = std::min(smallest, v);
      largest = std::max(largest, v);
    }
    EXPECT_EQ(smallest, c.smallest) << c.lo << ", " << c.hi;
    EXPECT_EQ(largest, c.largest) << c.lo << ", " << c.hi;
  }
}

TEST(RandomVariates, UniformEdgeValues) {
  struct case_ {
    std::uint32_t u;
    float f;
    double d;
  };
  const case_ cases[] = {
      {0u, 0.0f, 0.0},
      {1u, 0x1p-32f, 0x1p-32},
      {0xFFFFFF7Fu, 1.0f - 0x1p-24f, 0xFFFFFF7Fp-32},
      {0xFFFFFF80u, 1.0f, 0xFFFFFF80p-32},
      {0xFFFFFFFFu, 1.0f, 1.0 - 0x1p-32},
  };
  for (const case_& c : cases) {
    xs64ss_state a = state_giving(c.u), b = state_giving(c.u), raw = state_giving(c.u);
    ASSERT_EQ(randui32(&raw), c.u);
    EXPECT_EQ(randf(&a), c.f) << c.u;
    EXPECT_EQ(rand(&b), c.d) << c.u;
  }
}

TEST(RandomVariates, NormalsAreTheCosineBranchOfBoxMuller) {
  xs64ss_state st(21u), uf(21u), ud(21u);
  for (int i = 0; i < 100; ++i) {
    const float u1 = randf(&uf), u2 = randf(&uf);
    EXPECT_EQ(randnf(&st), cosf(u2 * 6.2831855f) * sqrtf(logf(u1) * -2.0f));
  }
  st = xs64ss_state(22u);
  ud = st;
  for (int i = 0; i < 100; ++i) {
    const double u1 = rand(&ud), u2 = rand(&ud);
    EXPECT_EQ(randn(&st), std::cos(u2 * 6.283185307179587) * std::sqrt(std::log(u1) * -2.0));
  }
  xs64ss_state zero_first = state_giving(0u);
  EXPECT_EQ(randnf(&zero_first), std::numeric_limits<float>::infinity());
}

double chi_square(const std::vector<long>& counts, double expected_each) {
  double chi2 = 0.0;
  for (long c : counts) chi2 += (double(c) - expected_each) * (double(c) - expected_each) / expected_each;
  return chi2;
}

// Bounds: the chi-square mean plus five standard deviations, sqrt(2 df).
double chi_square_bound(std::size_t bins) {
  const double df = double(bins - 1);
  return df + 5.0 * std::sqrt(2.0 * df);
}

constexpr int draws = 1000000;

TEST(RandomStatistics, RandfIsUniformOverBins) {
  for (std::uint32_t seed : {1u, 2u, 3u}) {
    xs64ss_state st(seed);
    std::vector<long> counts(100, 0);
    for (int i = 0; i < draws; ++i) {
      const float x = randf(&st);
      ASSERT_TRUE(x >= 0.0f && x <= 1.0f);
      counts[std::min<std::size_t>(std::size_t(x * 100.0f), 99)]++;
    }
    EXPECT_LT(chi_square(counts, draws / 100.0), chi_square_bound(100)) << seed;
  }
}

TEST(RandomStatistics, RandintIsUniformOverItsRange) {
  const std::int32_t ranges[][2] = {{0, 10}, {-3, 4}, {100, 164}};
  for (const auto& r : ranges) {
    xs64ss_state st{std::uint32_t(r[1])};
    const std::size_t width = std::size_t(r[1] - r[0]);
    std::vector<long> counts(width, 0);
    for (int i = 0; i < draws; ++i) {
      const std::int32_t v = randint(r[0], r[1], &st);
      ASSERT_TRUE(v >= r[0] && v < r[1]);
      counts[std::size_t(v - r[0])]++;
    }
    EXPECT_LT(chi_square(counts, double(draws) / double(width)), chi_square_bound(width)) << r[0] << ", " << r[1];
  }
}

template <class Draw>
void expect_standard_normal(Draw draw, xs64ss_state st) {
  double sum = 0.0, sumsq = 0.0;
  std::vector<long> counts(20, 0);  // equal-probability bins of the normal distribution
  for (int i = 0; i < draws; ++i) {
    const double x = double(draw(&st));
    sum += x;
    sumsq += x * x;
    const double p = 0.5 * std::erfc(-x / std::sqrt(2.0));
    counts[std::min<std::size_t>(std::size_t(p * 20.0), 19)]++;
  }
  const double mean = sum / draws;
  const double variance = sumsq / draws - mean * mean;
  EXPECT_LT(std::abs(mean), 5.0 / std::sqrt(double(draws)));
  EXPECT_LT(std::abs(variance - 1.0), 5.0 * std::sqrt(2.0 / draws));
  EXPECT_LT(chi_square(counts, draws / 20.0), chi_square_bound(20));
}

TEST(RandomStatistics, NormalsHaveMeanZeroVarianceOneAndTheNormalShape) {
  expect_standard_normal([](xs64ss_state* s) { return randnf(s); }, xs64ss_state(5u));
  expect_standard_normal([](xs64ss_state* s) { return randn(s); }, xs64ss_state(6u));
}

struct all_variates {
  std::uint32_t u;
  std::int32_t i;
  float f;
  double d;
  float nf;
  double n;
};
struct draw_all {
  ZEMCU_HOSTDEVICE all_variates operator()(xs64ss_state st) const {
    all_variates v{};
    v.u = randui32(&st);
    v.i = randint(-50, 50, &st);
    v.f = randf(&st);
    v.d = rand(&st);
    v.nf = randnf(&st);
    v.n = randn(&st);
    rand_state_increment(7, &st);
    v.u ^= randui32(&st);
    return v;
  }
};

TEST(RandomVariates, HostAndDeviceAgree) {
  std::vector<xs64ss_state> states;
  for (std::uint32_t i = 0; i < 200; ++i) states.push_back(xs64ss_state(i));
  // The normal draws go through the math library, which may round differently on a GPU.
  const auto same = [](const all_variates& h, const all_variates& d) {
    using zemcuda::testing::same_bits;
    return h.u == d.u && h.i == d.i && same_bits(h.f, d.f) && same_bits(h.d, d.d) &&
           rt::same_draw<rt::randnf_fill>(h.nf, d.nf) && rt::same_draw<rt::randn_fill>(h.n, d.n);
  };
  EXPECT_TRUE(zemcuda::testing::host_device_agree(draw_all{}, states, same));
}

}  // namespace
