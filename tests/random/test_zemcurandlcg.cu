#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "random/zemcurandlcg.cuh"
#include "support/kernel_harness.cuh"

namespace {

using namespace zemcuda::random::lcg;

constexpr std::int64_t m32 = std::int64_t(1) << 29;
constexpr std::int64_t m64 = 4294967295;

// The step computed in exact 64-bit arithmetic with a non-negative remainder, for
// seeds whose exact product fits: what the wrapping 32-bit step must equal modulo 2^29.
std::int32_t exact_next32(std::int64_t seed) { return std::int32_t(((seed * 25137 + 1) % m32 + m32) % m32); }

std::int64_t exact_next64(std::int64_t seed) {
  const __int128 t = __int128(seed) * 1201633 + 1;
  return std::int64_t(((t % m64) + m64) % m64);
}

std::int32_t next32(std::int32_t seed) {
  dpr32_nextseed(&seed);
  return seed;
}

std::int64_t next64(std::int64_t seed) {
  dpr64_nextseed(&seed);
  return seed;
}

// x with a x = 1 modulo m, by the extended Euclidean algorithm (a and m coprime).
std::int64_t inverse_mod(std::int64_t a, std::int64_t m) {
  std::int64_t r0 = m, r1 = a % m, t0 = 0, t1 = 1;
  while (r1 != 0) {
    const std::int64_t q = r0 / r1;
    std::int64_t r = r0 - q * r1;
    r0 = r1;
    r1 = r;
    const std::int64_t t = t0 - q * t1;
    t0 = t1;
    t1 = t;
  }
  return (t0 % m + m) % m;
}

// The seed whose next state is target, for each generator.
std::int32_t seed32_before(std::int64_t target) {
  return std::int32_t(std::int64_t((__int128(target - 1 + m32) * inverse_mod(25137, m32)) % m32));
}
std::int64_t seed64_before(std::int64_t target) {
  return std::int64_t((__int128(target - 1 + m64) * inverse_mod(1201633, m64)) % m64);
}

TEST(Dpr32, StepIsTheAffineMapModulo2To29ForEverySeed) {
  const std::int32_t extremes[] = {
      0, 1, -1, 15, 536870911, 536870912, -536870912, 2147483647, std::numeric_limits<std::int32_t>::min()};
  for (const std::int32_t s : extremes) EXPECT_EQ(next32(s), exact_next32(s)) << s;
  std::mt19937 engine(29u);
  for (int i = 0; i < 100000; ++i) {
    const auto s = std::int32_t(engine());
    const std::int32_t n = next32(s);
    ASSERT_EQ(n, exact_next32(s)) << s;
    ASSERT_GE(n, 0);
    ASSERT_LT(n, m32);
  }
  EXPECT_EQ(next32(1), 25138);
  EXPECT_EQ(next32(-1), m32 - 25136) << "a negative remainder moves into [0, 2^29)";
  std::int32_t* none = nullptr;
  dpr32_nextseed(none);  // does nothing, and does not crash
}

// Hull-Dobell: x -> a x + c modulo m has the full period m exactly when c and m are
// coprime, a - 1 is divisible by every prime factor of m, and by 4 when 4 divides m.
// The multiplier and the increment are read off the generator itself.
TEST(Dpr32, FullPeriodFollowsFromTheModulusStructure) {
  const std::int64_t c = next32(0);
  const std::int64_t a = (next32(1) - c + m32) % m32;
  EXPECT_EQ(c, 1);
  EXPECT_EQ(a, 25137);
  EXPECT_EQ(c % 2, 1) << "the increment is coprime to 2^29";
  EXPECT_EQ((a - 1) % 2, 0) << "a - 1 divisible by the prime factor 2";
  EXPECT_EQ((a - 1) % 4, 0) << "a - 1 divisible by 4, since 4 divides 2^29";
  // The generator is that affine map everywhere, so the theorem applies to it.
  std::mt19937 engine(5u);
  for (int i = 0; i < 1000; ++i) {
    const std::int64_t x = engine() % m32;
    ASSERT_EQ(next32(std::int32_t(x)), (a * x + c) % m32);
  }
  // And the last low bit of the state alternates: bit k repeats with period 2^(k+1).
  std::int32_t s = 12345;
  for (int i = 0; i < 64; ++i) {
    const std::int32_t before = s;
    dpr32_nextseed(&s);
    ASSERT_NE(before & 1, s & 1);
  }
}

TEST(Dpr32, UniformFloatsFromTheNewStateIncludingTheEdges) {
  std::int32_t* none = nullptr;
  for (int i = 0; i < 3; ++i) EXPECT_EQ(dpr32_randf(none), 25138.0f / 536870912.0f) << "null: always the same";
  EXPECT_NEAR(dpr32_randf(none), 4.68e-5, 1e-7);

  struct edge {
    std::int64_t state;
    float value;
  };
  const edge edges[] = {
      {0, 0.0f},        {1, 0x1p-29f}, {m32 - 17, std::nextafter(1.0f, 0.0f)},  // rounds down to 2^29 - 32
      {m32 - 16, 1.0f},                                                         // the tie rounds to even, 2^29
      {m32 - 1, 1.0f},
  };
  for (const edge& e : edges) {
    std::int32_t seed = seed32_before(e.state);
    ASSERT_EQ(next32(seed), e.state);
    EXPECT_EQ(dpr32_randf(&seed), e.value) << e.state;
    EXPECT_EQ(seed, e.state) << "the new state is stored";
  }
}

TEST(Dpr32, NormalsTakeTwoStepsAndAreInfiniteOnlyForTheZeroState) {
  std::int32_t* none = nullptr;
  const float first = dpr32_randnf(none);
  EXPECT_EQ(dpr32_randnf(none), first);
  std::int32_t one = 1;
  const float u1 = dpr32_randf(&one);
  const float u2 = dpr32_randf(&one);
  EXPECT_EQ(first, std::cos(u2 * 6.2831855f) * std::sqrt(std::log(u1) * -2.0f));

  std::int32_t seed = -77;
  std::int32_t stepped = -77;
  dpr32_randnf(&seed);
  dpr32_nextseed(&stepped);
  dpr32_nextseed(&stepped);
  EXPECT_EQ(seed, stepped);

  std::int32_t to_zero = seed32_before(0);
  EXPECT_TRUE(std::isinf(dpr32_randnf(&to_zero)));
}

// Moments of 200,000 normals and uniforms from one seed, within 5 standard errors.
TEST(Dpr32, MomentsOfLongStreams) {
  const int n = 200000;
  std::int32_t s = 2024;
  double sum = 0, sumsq = 0, usum = 0;
  for (int i = 0; i < n; ++i) {
    const double z = dpr32_randnf(&s);
    sum += z;
    sumsq += z * z;
    usum += dpr32_randf(&s);
  }
  EXPECT_NEAR(sum / n, 0.0, 5.0 / std::sqrt(n));
  EXPECT_NEAR(sumsq / n, 1.0, 5.0 * std::sqrt(2.0 / n));
  EXPECT_NEAR(usum / n, 0.5, 5.0 * std::sqrt(1.0 / 12.0 / n));
}

TEST(Dpr64, StepIsTheAffineMapModulo2To32Minus1) {
  EXPECT_EQ(next64(0), 1);
  EXPECT_EQ(next64(1), 1201634);
  EXPECT_EQ(next64(-1), m64 - 1201632);
  std::mt19937_64 engine(64u);
  for (int i = 0; i < 100000; ++i) {
    const std::int64_t s = std::int64_t(engine() % std::uint64_t(m64));
    ASSERT_EQ(next64(s), exact_next64(s)) << s;
    ASSERT_EQ(next64(-s), exact_next64(-s)) << -s;
  }
  // Seeds so large that the product wraps still land in the state range.
  for (const std::int64_t s :
       {std::numeric_limits<std::int64_t>::max(), std::numeric_limits<std::int64_t>::min(), std::int64_t(1) << 40}) {
    const std::int64_t n = next64(s);
    EXPECT_GE(n, 0);
    EXPECT_LT(n, m64);
  }
  std::int64_t* none = nullptr;
  dpr64_nextseed(none);
}

TEST(Dpr64, DoublesAndFloatsFromTheNewStateIncludingTheEdges) {
  std::int64_t* none = nullptr;
  EXPECT_EQ(dpr64_randd(none), 1.0 / 4294967294.0);
  EXPECT_EQ(dpr64_randd(none), 1.0 / 4294967294.0);
  EXPECT_EQ(dpr64_randf(none), 0x1p-32f);

  struct edge {
    std::int64_t state;
    double d;
    float f;
  };
  const edge edges[] = {
      {0, 0.0, 0.0f},
      {m64 - 1, 1.0, 1.0f},
      {(std::int64_t(1) << 32) - 128, double((std::int64_t(1) << 32) - 128) / 4294967294.0, 1.0f},
      {(std::int64_t(1) << 32) - 129, double((std::int64_t(1) << 32) - 129) / 4294967294.0, std::nextafter(1.0f, 0.0f)},
  };
  for (const edge& e : edges) {
    std::int64_t for_double = seed64_before(e.state);
    std::int64_t for_float = for_double;
    ASSERT_EQ(next64(for_double), e.state);
    EXPECT_EQ(dpr64_randd(&for_double), e.d) << e.state;
    EXPECT_EQ(dpr64_randf(&for_float), e.f) << e.state;
    EXPECT_EQ(for_double, e.state);
    EXPECT_EQ(for_float, e.state);
  }
}

// The modulus 3 5 17 257 65537 leaves every seed a period dividing 3 x 2^15.
TEST(Dpr64, PeriodIsAtMost98304) {
  std::int64_t s = 0;
  int steps = 0;
  do {
    dpr64_nextseed(&s);
    ++steps;
  } while (s != 0 && steps <= 98304);
  EXPECT_EQ(steps, 98304) << "seed 0";
  std::mt19937_64 engine(3u);
  for (int k = 0; k < 4; ++k) {
    const std::int64_t start = std::int64_t(engine() % std::uint64_t(m64));
    std::int64_t x = start;
    for (int i = 0; i < 98304; ++i) dpr64_nextseed(&x);
    EXPECT_EQ(x, start);
  }
}

TEST(LcgSelfTests, PrintNothing) {
  ::testing::internal::CaptureStdout();
  test_dprg32();
  test_dprg64();
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
}

struct lcg_draws {
  float f32, n32, f64;
  double d64;
  std::int32_t seed32;
  std::int64_t seed64;
};

struct draw_all {
  ZEMCU_HOSTDEVICE lcg_draws operator()(std::int64_t seed) const {
    lcg_draws r{};
    std::int32_t s32 = std::int32_t(seed);
    std::int64_t s64 = seed;
    r.f32 = dpr32_randf(&s32);
    r.n32 = dpr32_randnf(&s32);
    r.seed32 = s32;
    r.f64 = dpr64_randf(&s64);
    r.d64 = dpr64_randd(&s64);
    r.seed64 = s64;
    return r;
  }
};

TEST(LcgKernels, HostAndDeviceAgree) {
  std::vector<std::int64_t> seeds = {0, 1, -1, 15, m32 - 1, m64 - 1, std::numeric_limits<std::int32_t>::min()};
  std::mt19937_64 engine(11u);
  for (int i = 0; i < 500; ++i) seeds.push_back(std::int64_t(engine()));
  // The normal draw goes through the math library, which may round differently on a GPU.
  const auto same = [](const lcg_draws& h, const lcg_draws& d) {
    const float tolerance = 4 * std::numeric_limits<float>::epsilon() * std::max(1.0f, std::fabs(h.n32));
    return h.f32 == d.f32 && h.seed32 == d.seed32 && h.f64 == d.f64 && h.d64 == d.d64 && h.seed64 == d.seed64 &&
           std::fabs(h.n32 - d.n32) <= tolerance;
  };
  EXPECT_TRUE(zemcuda::testing::host_device_agree(draw_all{}, seeds, same));
}

}  // namespace
