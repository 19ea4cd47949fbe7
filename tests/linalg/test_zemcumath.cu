// The scalar helpers: absolute values, remainders, floor division, NaN-ignoring min and
// max, the polar angle and azimuth/elevation, as tables of the cases that matter and as
// properties on random inputs, on the host and in a kernel; and the self-test's line.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "core/zemcu_constants.cuh"
#include "linalg/zemcumath.cuh"
#include "support/kernel_harness.cuh"

namespace zemcuda::testing {
namespace {

template <class T>
T with_bits(std::uint64_t b) {
  using U = std::conditional_t<sizeof(T) == 8, std::uint64_t, std::uint32_t>;
  const U u = U(b);
  T x;
  std::memcpy(&x, &u, sizeof x);
  return x;
}

// Two NaNs that differ in sign and payload, so that which one comes back is visible.
template <class T>
T nan_a() {
  return sizeof(T) == 8 ? with_bits<T>(0x7FF8000000000001ull) : with_bits<T>(0x7FC00001u);
}
template <class T>
T nan_b() {
  return sizeof(T) == 8 ? with_bits<T>(0xFFF8000000000002ull) : with_bits<T>(0xFFC00002u);
}

TEST(ZemcumathAbs, KeepsMinusZeroAndNanAsTheyAre) {
  struct {
    double a, expected;
  } const doubles[] = {{-2.5, 2.5}, {2.5, 2.5}, {-0.0, -0.0}, {0.0, 0.0}, {-inf, inf}, {nan_b<double>(), nan_b<double>()}};
  for (const auto& c : doubles) EXPECT_TRUE(same_bits(dabs(c.a), c.expected)) << c.a;
  struct {
    float a, expected;
  } const floats[] = {{-2.5f, 2.5f}, {-0.0f, -0.0f}, {-finf, finf}, {nan_b<float>(), nan_b<float>()}};
  for (const auto& c : floats) EXPECT_TRUE(same_bits(zemcuda::fabs(c.a), c.expected)) << c.a;
  // The C library's fabs, which clears the sign bit, is still there under its own name.
  EXPECT_FALSE(std::signbit(std::fabs(-0.0)));
}

TEST(ZemcumathMod, FloatingPointRemainderGetsTheModulusAddedWhenNegative) {
  struct {
    double x, n, expected;
  } const doubles[] = {
      {-7.5, 2, 0.5},   {7.5, 2, 1.5},   {-1e-20, 1, 1},    // the tiny negative remainder rounds up to n
      {-7.5, -2, -3.5}, {7.5, -2, 1.5},  {-0.0, 1, -0.0},   {1, 0, nan}, {inf, 1, nan}, {1, inf, 1},
  };
  for (const auto& c : doubles) {
    const double r = mod(c.x, c.n);
    if (std::isnan(c.expected))
      EXPECT_TRUE(std::isnan(r)) << c.x << " mod " << c.n;
    else
      EXPECT_TRUE(same_bits(r, c.expected)) << c.x << " mod " << c.n << " gave " << r;
  }
  EXPECT_EQ(mod(-7.5f, 2.0f), 0.5f);
  EXPECT_EQ(mod(-1e-10f, 1.0f), 1.0f);
  EXPECT_TRUE(std::isnan(mod(3.0f, 0.0f)));

  std::mt19937 rng(71);
  std::uniform_real_distribution<double> ux(-1e3, 1e3), un(1e-3, 100);
  for (int k = 0; k < 500; ++k) {
    const double x = ux(rng), n = un(rng);
    const double r = mod(x, n);
    EXPECT_TRUE(r >= 0 && r <= n) << x << " mod " << n;
    const double f = std::fmod(x, n);
    EXPECT_TRUE(same_bits(r, f < 0 ? f + n : f));
    const float xf = float(x), nf = float(n), rf = mod(xf, nf), ff = std::fmod(xf, nf);
    EXPECT_TRUE(same_bits(rf, ff < 0 ? float(ff + nf) : ff)) << "in float";
  }
}

template <class I>
class ZemcumathInteger : public ::testing::Test {};
using integer_types = ::testing::Types<std::int32_t, std::int64_t>;
TYPED_TEST_SUITE(ZemcumathInteger, integer_types);

TYPED_TEST(ZemcumathInteger, ModNeverTrapsAndWrapsTheOverflowingSum) {
  using I = TypeParam;
  constexpr I lo = std::numeric_limits<I>::min(), hi = std::numeric_limits<I>::max();
  struct {
    I x, n, expected;
  } const cases[] = {
      {-7, 3, 2},   {7, 3, 1},   {7, -3, 1},  {-7, -3, -4}, {0, 5, 0},   {-3, 3, 0},
      {5, 0, 0},    {lo, 0, 0},  {lo, -1, 0}, {hi, -1, 0},  {lo, lo, 0}, {hi, lo, hi},
      {-1, lo, hi},  // -1 + lo leaves the type and wraps
      {lo, hi, hi - 1},
  };
  for (const auto& c : cases) EXPECT_EQ(mod(c.x, c.n), c.expected) << c.x << " mod " << c.n;

  std::mt19937_64 rng(72);
  std::uniform_int_distribution<I> any(lo, hi);
  for (int k = 0; k < 2000; ++k) {
    const I x = any(rng);
    I n = any(rng) >> (rng() % (8 * sizeof(I)));  // moduli of every size
    if (n <= 0) n = n == lo ? hi : I(-n);
    if (n == 0) n = 1;
    const I r = mod(x, n);
    EXPECT_TRUE(r >= 0 && r < n) << x << " mod " << n;
    EXPECT_EQ(((__int128)x - r) % n, 0) << x << " mod " << n;
  }
}

TEST(ZemcumathIntegerWide, The64BitFormsWorkIn64Bits) {
  const std::int64_t big = (std::int64_t(1) << 32) + 5;
  EXPECT_EQ(mod(std::int64_t(-1), big), big - 1);
  EXPECT_EQ(truediv(std::int64_t(3) * big + 2, std::int64_t(3)), big);
  EXPECT_EQ(truediv(-(std::int64_t(1) << 40) - 1, std::int64_t(1) << 20), -(std::int64_t(1) << 20) - 1);
}

TYPED_TEST(ZemcumathInteger, TruedivRoundsTowardNegativeInfinity) {
  using I = TypeParam;
  constexpr I lo = std::numeric_limits<I>::min(), hi = std::numeric_limits<I>::max();
  struct {
    I a, b, expected;
  } const cases[] = {
      {7, 2, 3},      {-7, 2, -4},     {7, -2, -4}, {-7, -2, 3},       {-6, 3, -2},  {0, -3, 0},
      {5, 0, 0},      {lo, 0, 0},      {-1, 3, -1}, {1, -3, -1},       {lo, 1, lo},  {hi, -1, I(-hi)},
      {lo, -1, lo},  // the quotient 2^(bits-1) leaves the type and wraps
      {lo, 2, I(lo / 2)}, {lo + 1, 2, I(lo / 2)}, {hi, lo, -1}, {lo, hi, -2},
  };
  for (const auto& c : cases) EXPECT_EQ(truediv(c.a, c.b), c.expected) << c.a << " / " << c.b;

  std::mt19937_64 rng(73);
  std::uniform_int_distribution<I> any(lo, hi);
  for (int k = 0; k < 2000; ++k) {
    const I a = any(rng);
    const I b = any(rng) >> (rng() % (8 * sizeof(I)));
    if (b == 0 || (a == lo && b == -1)) continue;
    const __int128 rest = (__int128)a - (__int128)truediv(a, b) * b;
    if (b > 0)
      EXPECT_TRUE(rest >= 0 && rest < b) << a << " / " << b;
    else
      EXPECT_TRUE(rest <= 0 && rest > b) << a << " / " << b;
  }
}

template <class T>
class ZemcumathMinmax : public ::testing::Test {};
using floating_types = ::testing::Types<double, float>;
TYPED_TEST_SUITE(ZemcumathMinmax, floating_types);

TYPED_TEST(ZemcumathMinmax, IgnoreASingleNanAndBreakTiesByPosition) {
  using T = TypeParam;
  const T na = nan_a<T>(), nb = nan_b<T>(), i = std::numeric_limits<T>::infinity();
  struct {
    T a, b, min, max;
  } const cases[] = {
      {1, 3, 1, 3},     {3, 1, 1, 3},     {na, 3, 3, 3},  {3, na, 3, 3},     {na, nb, nb, nb}, {nb, na, na, na},
      {T(0), T(-0.0), T(0), T(-0.0)},  // a tie: min gives a, max gives b
      {T(-0.0), T(0), T(-0.0), T(0)},   {-i, na, -i, -i}, {i, -i, -i, i},
  };
  for (const auto& c : cases) {
    EXPECT_TRUE(same_bits(zemcuda::min(c.a, c.b), c.min)) << c.a << ", " << c.b;
    EXPECT_TRUE(same_bits(zemcuda::max(c.a, c.b), c.max)) << c.a << ", " << c.b;
  }
}

TEST(ZemcumathArg, PolarAngleInZeroToTwoPi) {
  const double two_pi = 2 * pi;  // one unit in the last place above the double nearest 2 pi
  struct {
    double x, y, expected;
  } const cases[] = {
      {1, 0, 0},
      {0, 1, std::atan2(1.0, 0.0)},
      {-1, 0, std::atan2(0.0, -1.0)},
      {0, -1, std::atan2(-1.0, 0.0) + two_pi},
      {-1, -0.0, std::atan2(-0.0, -1.0) + two_pi},  // the sign of zero picks the branch
      {0, 0, 0},
      {-0.0, -0.0, 0},
      {0, 1e-200, 0},                            // the squared length underflows
      {1, -1e-300, two_pi},                      // the tiny negative angle rounds away
      {nan, 1, 0},
      {inf, 1, 0},
      {1, inf, std::atan2(inf, 1.0)},
  };
  for (const auto& c : cases) EXPECT_TRUE(same_bits(arg(c.x, c.y), c.expected)) << c.x << ", " << c.y;
  // The library's pi shows in the last bit: the double nearest 2 pi would give less.
  EXPECT_EQ(two_pi, 6.283185307179587);
  EXPECT_NE(arg(0, -1), std::atan2(-1.0, 0.0) + 2 * 3.141592653589793);

  struct {
    float x, y;
    double expected;
  } const floats[] = {
      {1, 0, 0},
      {0, 1, double(std::atan2(1.0f, 0.0f))},
      {0, -1, double(std::atan2(-1.0f, 0.0f)) + two_pi},
      {0, 1e-30f, 0},  // underflows in float, not in double
      {1e20f, 1e20f, double(std::atan2(1e20f, 1e20f))},
      {1, -1e-30f, two_pi},
      {fnan, 0, 0},
  };
  for (const auto& c : floats) EXPECT_TRUE(same_bits(argf(c.x, c.y), c.expected)) << c.x << ", " << c.y;
  EXPECT_EQ(arg(0, 1e-30), std::atan2(1.0, 0.0));

  std::mt19937 rng(74);
  std::uniform_real_distribution<double> u(-1e3, 1e3);
  for (int k = 0; k < 500; ++k) {
    const double x = u(rng), y = u(rng), r = std::hypot(x, y);
    const double a = arg(x, y);
    EXPECT_TRUE(a >= 0 && a <= two_pi);
    EXPECT_NEAR(r * std::cos(a), x, 1e-13 * r);
    EXPECT_NEAR(r * std::sin(a), y, 1e-13 * r);
    const double af = argf(float(x), float(y));
    EXPECT_TRUE(af >= 0 && af <= two_pi);
    EXPECT_NEAR(af, arg(double(float(x)), double(float(y))), 1e-6);
  }
}

template <class T>
struct azel_case {
  T x, y, z, az, el;
};

template <class T>
void expect_azel(const azel_case<T>& c, const T& az, const T& el) {
  EXPECT_TRUE(same_bits(az, c.az)) << c.x << ", " << c.y << ", " << c.z << ": az " << az;
  EXPECT_TRUE(same_bits(el, c.el)) << c.x << ", " << c.y << ", " << c.z << ": el " << el;
}

TEST(ZemcumathAzel, AzimuthAndElevationWithFixedAnswersOnTheAxis) {
  const azel_case<double> cases[] = {
      {1, 0, 0, 0, 0},
      {0, 1, 1, std::atan2(1.0, 0.0), std::atan(1.0)},
      {-1, -1, -std::sqrt(2.0), arg(-1, -1), std::atan(-std::sqrt(2.0) / std::sqrt(2.0))},
      {0, 0, 2, 0, pi / 2},
      {0, 0, -2, 0, -pi / 2},
      {0, 0, -0.0, 0, 0},
      {0, 0, 0, 0, 0},
      {1e-200, 0, 0, 0, 0},      // r underflows
      {1e-200, 0, 1, 0, pi / 2},  // h underflows: on the axis
      {0, 0, nan, 0, 0},
      {nan, 0, 1, 0, 0},
  };
  for (const azel_case<double>& c : cases) {
    double az = -9, el = -9;
    get_azel(c.x, c.y, c.z, az, el);
    expect_azel(c, az, el);
    // The pointer form writes what is not null, on every path.
    double paz = -9, pel = -9;
    get_azel(c.x, c.y, c.z, &paz, &pel);
    EXPECT_TRUE(same_bits(paz, az) && same_bits(pel, el));
    paz = -9;
    pel = -9;
    get_azel(c.x, c.y, c.z, nullptr, &pel);
    EXPECT_TRUE(same_bits(pel, el));
    get_azel(c.x, c.y, c.z, &paz, nullptr);
    EXPECT_TRUE(same_bits(paz, az));
    get_azel(c.x, c.y, c.z, nullptr, nullptr);
  }
  // The float form: the same rules in single precision.
  const azel_case<float> floats[] = {
      {0, 0, 1, 0, pif / 2},         {0, 0, -1, 0, -pif / 2},   {1, 0, 1, 0, std::atan(1.0f)},
      {1e-30f, 0, 0, 0, 0},          {1e-30f, 0, 1, 0, pif / 2}, {0, -1, 0, float(argf(0, -1)), 0},
      {fnan, 0, 0, 0, 0},
  };
  for (const azel_case<float>& c : floats) {
    float az = -9, el = -9;
    get_azelf(c.x, c.y, c.z, az, el);
    expect_azel(c, az, el);
  }
  EXPECT_EQ(pif / 2, 1.5707964f);

  std::mt19937 rng(75);
  std::uniform_real_distribution<double> u(-10, 10);
  for (int k = 0; k < 500; ++k) {
    const double x = u(rng), y = u(rng), z = u(rng), r = std::sqrt(x * x + y * y + z * z);
    double az, el;
    get_azel(x, y, z, az, el);
    EXPECT_TRUE(el > -pi / 2 && el < pi / 2);
    EXPECT_NEAR(r * std::cos(el) * std::cos(az), x, 1e-13 * r);
    EXPECT_NEAR(r * std::cos(el) * std::sin(az), y, 1e-13 * r);
    EXPECT_NEAR(r * std::sin(el), z, 1e-13 * r);
    float azf, elf;
    get_azelf(float(x), float(y), float(z), azf, elf);
    EXPECT_NEAR(azf, az, 1e-5);
    EXPECT_NEAR(elf, el, 1e-5);
  }
}

// Every helper on one set of operands.
struct math_input {
  double a, b, c;
  float fa, fb, fc;
  std::int32_t i, j;
  std::int64_t k, l;
};

struct math_results {
  double dabs, dmod, dmin, dmax, arg, argf, az, el, paz;
  float fabs, fmod, fmin, fmax, azf, elf;
  std::int32_t imod, idiv;
  std::int64_t lmod, ldiv;
};

struct apply_math {
  ZEMCU_HOSTDEVICE math_results operator()(const math_input& in) const {
    math_results r{};
    r.dabs = dabs(in.a);
    r.dmod = mod(in.a, in.b);
    r.dmin = zemcuda::min(in.a, in.b);
    r.dmax = zemcuda::max(in.a, in.b);
    r.arg = arg(in.a, in.b);
    r.argf = argf(in.fa, in.fb);
    get_azel(in.a, in.b, in.c, r.az, r.el);
    get_azel(in.a, in.b, in.c, &r.paz, nullptr);
    r.fabs = zemcuda::fabs(in.fa);
    r.fmod = mod(in.fa, in.fb);
    r.fmin = zemcuda::min(in.fa, in.fb);
    r.fmax = zemcuda::max(in.fa, in.fb);
    get_azelf(in.fa, in.fb, in.fc, r.azf, r.elf);
    r.imod = mod(in.i, in.j);
    r.idiv = truediv(in.i, in.j);
    r.lmod = mod(in.k, in.l);
    r.ldiv = truediv(in.k, in.l);
    return r;
  }
};

TEST(ZemcumathKernel, GivesTheHostBits) {
  std::mt19937_64 rng(76);
  std::uniform_real_distribution<double> u(-5, 5);
  std::vector<math_input> in;
  for (int n = 0; n < 400; ++n) {
    const double a = u(rng), b = n % 17 == 0 ? 0.0 : u(rng), c = u(rng);
    in.push_back({a, b, c, float(a), float(b), float(c), std::int32_t(rng()), std::int32_t(rng() >> (n % 32)),
                  std::int64_t(rng()), std::int64_t(rng() >> (n % 64))});
  }
  in.push_back({0, 0, 0, 0, 0, 0, INT32_MIN, -1, INT64_MIN, -1});
  in.push_back({nan, nan, nan, fnan, fnan, fnan, 5, 0, 5, 0});
  EXPECT_TRUE(host_device_agree(apply_math{}, in));
}

TEST(ZemcumathSelftest, PrintsTheLibraryPi) {
  ::testing::internal::CaptureStdout();
  test_zemcumath1();
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "pi = 3.1415926535897936\n");
}

}  // namespace
}  // namespace zemcuda::testing
