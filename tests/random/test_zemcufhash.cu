#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "random/zemcufhash.cuh"
#include "support/kernel_harness.cuh"

namespace {

using namespace zemcuda::random::fhash;

// An independent single-precision evaluation: every operation is done in double,
// where sums, products and remainders of floats are exact or rounded once more
// harmlessly, and then rounded to float, so no step can be fused or kept wider.
float to_float(double v) { return static_cast<float>(v); }
float ref_add(float a, float b) { return to_float(double(a) + double(b)); }
float ref_mul(float a, float b) { return to_float(double(a) * double(b)); }
float ref_mod(float a) { return to_float(std::fmod(double(a), 10000.0)); }

float ref_fhash1d(float x) {
  const float K1 = to_float(3678.453), K2 = to_float(7890.453), K3 = to_float(8927.214), K4 = to_float(3656.234);
  const float a = ref_mod(std::fabs(x));
  const float b = ref_mod(ref_add(ref_mul(ref_add(K1, a), a), K2));
  const float c = ref_mod(ref_mul(ref_add(K3, b), b));
  const float d = ref_mod(ref_mul(ref_add(K4, c), c));
  return to_float(double(d) / 10000.0);
}
float ref_chain(float h, float coordinate) { return ref_add(ref_mul(ref_mul(1000.0f, h), h), coordinate); }
float ref_fhash3d(float x, float y, float z) {
  float h = ref_fhash1d(z);
  h = ref_fhash1d(ref_chain(h, y));
  return ref_fhash1d(ref_chain(h, x));
}
float ref_fhash4d(float x, float y, float z, float w) {
  float h = ref_fhash1d(w);
  h = ref_fhash1d(ref_chain(h, z));
  h = ref_fhash1d(ref_chain(h, y));
  return ref_fhash1d(ref_chain(h, x));
}

std::uint32_t bits(float v) {
  std::uint32_t b;
  std::memcpy(&b, &v, sizeof b);
  return b;
}

// Coordinates of many magnitudes: a grid with fractional steps, random floats up to
// 10^6, tiny ones and huge ones.
std::vector<float> sample_coordinates(unsigned seed, int count) {
  std::vector<float> xs;
  for (int k = -2000; k <= 2000; ++k) xs.push_back(float(k) * 7.25f);
  std::mt19937 engine(seed);
  std::uniform_real_distribution<float> wide(-1.0e6f, 1.0e6f);
  std::uniform_real_distribution<float> exponent(-30.0f, 30.0f);
  for (int i = 0; i < count; ++i) {
    xs.push_back(wide(engine));
    xs.push_back(std::pow(10.0f, exponent(engine)) * (i % 2 == 0 ? 1.0f : -1.0f));
  }
  return xs;
}

// Values computed with numpy in float32, operation by operation.
TEST(Fhash, KnownValues) {
  struct one {
    float x;
    std::uint32_t bits;
  };
  const one ones[] = {{0.0f, 0x3f24a8c1}, {1.5f, 0x3f08b439}, {-123.25f, 0x3f786c22}, {9999.5f, 0x3d12a305}};
  for (const one& c : ones) EXPECT_EQ(bits(fhash1d_su(c.x)), c.bits) << c.x;
  EXPECT_EQ(bits(fhash3d_su(1.0f, 2.0f, 3.0f)), 0x3f0dab9fu);
  EXPECT_EQ(bits(fhash3d_su(0.5f, -1.25f, 100.0f)), 0x3f23c9efu);
  EXPECT_EQ(bits(fhash3d_su(-7.0f, 8.0e5f, 0.001f)), 0x3e874539u);
  EXPECT_EQ(bits(fhash4d_su(1.0f, 2.0f, 3.0f, 4.0f)), 0x3f523a2au);
  EXPECT_EQ(bits(fhash4d_su(0.5f, -1.25f, 100.0f, -2.5e4f)), 0x3f617c1cu);
}

TEST(Fhash, AgreesWithAnIndependentSinglePrecisionEvaluation) {
  const std::vector<float> xs = sample_coordinates(7u, 20000);
  for (std::size_t i = 0; i < xs.size(); ++i) {
    const float x = xs[i], y = xs[(i * 7 + 3) % xs.size()], z = xs[(i * 13 + 5) % xs.size()];
    const float w = xs[(i * 31 + 1) % xs.size()];
    ASSERT_EQ(bits(fhash1d_su(x)), bits(ref_fhash1d(x))) << x;
    ASSERT_EQ(bits(fhash3d_su(x, y, z)), bits(ref_fhash3d(x, y, z))) << x << " " << y << " " << z;
    ASSERT_EQ(bits(fhash4d_su(x, y, z, w)), bits(ref_fhash4d(x, y, z, w))) << x << " " << y << " " << z << " " << w;
  }
}

TEST(Fhash, EvenInXWithPeriod10000) {
  for (const float x : sample_coordinates(11u, 5000)) ASSERT_EQ(bits(fhash1d_su(-x)), bits(fhash1d_su(x))) << x;
  EXPECT_EQ(bits(fhash1d_su(10000.0f)), bits(fhash1d_su(0.0f)));
  EXPECT_EQ(bits(fhash1d_su(-0.0f)), bits(fhash1d_su(0.0f)));
  // Quarters below 2^20 are exact, and so are their sums with 10000.
  std::mt19937 engine(13u);
  for (int i = 0; i < 20000; ++i) {
    const float x = float(engine() % 4000000u) * 0.25f;
    ASSERT_EQ(bits(fhash1d_su(x + 10000.0f)), bits(fhash1d_su(x))) << x;
  }
}

TEST(Fhash, InfiniteOrNanCoordinatesGiveNan) {
  const float bad[] = {std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
                       std::numeric_limits<float>::quiet_NaN()};
  for (const float b : bad) {
    EXPECT_TRUE(std::isnan(fhash1d_su(b))) << b;
    EXPECT_TRUE(std::isnan(fhash3d_su(b, 1.0f, 2.0f))) << b;
    EXPECT_TRUE(std::isnan(fhash3d_su(1.0f, b, 2.0f))) << b;
    EXPECT_TRUE(std::isnan(fhash3d_su(1.0f, 2.0f, b))) << b;
    EXPECT_TRUE(std::isnan(fhash4d_su(1.0f, 2.0f, 3.0f, b))) << b;
    EXPECT_TRUE(std::isnan(fhash4d_su(b, 2.0f, 3.0f, 4.0f))) << b;
  }
}

// Never negative, never 1.0, and mostly on the grid of multiples of 0.0001.
TEST(Fhash, ValuesLieInTheHalfOpenUnitIntervalOnACoarseGrid) {
  const std::vector<float> xs = sample_coordinates(17u, 50000);
  int on_grid = 0;
  for (std::size_t i = 0; i < xs.size(); ++i) {
    const float values[] = {fhash1d_su(xs[i]), fhash3d_su(xs[i], xs[(i + 1) % xs.size()], 0.5f),
                            fhash4d_su(xs[i], 1.0f, xs[(i + 2) % xs.size()], -3.0f)};
    for (const float h : values) {
      ASSERT_GE(h, 0.0f) << xs[i];
      ASSERT_LT(h, 1.0f) << xs[i];
    }
    const double scaled = double(values[0]) * 10000.0;
    if (std::fabs(scaled - std::round(scaled)) < 1e-3) ++on_grid;
  }
  EXPECT_GT(on_grid, int(xs.size() * 9 / 10));
}

struct three_hashes {
  float h1, h3, h4;
};

struct hash_all {
  ZEMCU_HOSTDEVICE three_hashes operator()(float x) const {
    return {fhash1d_su(x), fhash3d_su(x, 0.5f * x, 3.0f - x), fhash4d_su(x, -x, 2.0f * x, x + 1.0f)};
  }
};

TEST(Fhash, HostAndKernelGiveTheSameBits) {
  const std::vector<float> xs = sample_coordinates(19u, 5000);
  EXPECT_TRUE(zemcuda::testing::host_device_agree(hash_all{}, xs));
}

}  // namespace
