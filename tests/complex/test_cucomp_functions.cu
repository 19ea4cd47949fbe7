// The argument, magnitude and elementary functions of both complex types: the fixed
// answers, identities on random inputs with tolerances from the real type, agreement
// with std::complex where the branch conventions coincide and the exact difference
// where they do not, and every operation in a kernel.

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstddef>
#include <limits>
#include <random>
#include <vector>

#include "core/zemcu_constants.cuh"
#include "cucomp_test_support.cuh"
#include "support/kernel_harness.cuh"
#include "linalg/zemcumath.cuh"
#include "support/kernel_harness.cuh"

namespace zemcuda::testing {
namespace {

template <class C>
class CucompFunctions : public ::testing::Test {};
TYPED_TEST_SUITE(CucompFunctions, cucomp_types);

// The polar angle that the type's arg must give: arg of zemcumath in double, argf
// rounded to float in single precision.
template <class T>
T expected_arg(T a, T b) {
  if constexpr (sizeof(T) == 8)
    return zemcuda::arg(a, b);
  else
    return float(argf(a, b));
}

TYPED_TEST(CucompFunctions, ArgLiesInZeroToTwoPi) {
  using C = TypeParam;
  using T = real_of<C>;
  struct {
    C z;
    double expected;
  } const cases[] = {
      {C(1, 0), 0},
      {C(0, 1), std::atan2(1.0, 0.0)},
      {C(-1, 0), std::atan2(0.0, -1.0)},
      {C(0, -1), std::atan2(-1.0, 0.0) + 2 * pi},
      {C(0, 0), 0},
      {C(0, sizeof(T) == 8 ? T(1e-200) : T(1e-30)), 0},  // the squared magnitude underflows
      {C(std::numeric_limits<T>::quiet_NaN(), 1), 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.z.arg(), T(c.expected)) << c.z.r << "," << c.z.i;
    EXPECT_EQ(cmp::arg(c.z), T(c.expected)) << c.z.r << "," << c.z.i;
  }
  EXPECT_EQ(cucomp128(0, 1e-30).arg(), std::atan2(1.0, 0.0)) << "no underflow in double";
  for (const C& z : random_comps<C>(91, 500)) {
    EXPECT_TRUE(same_bits(z.arg(), expected_arg(z.r, z.i)));
    EXPECT_TRUE(same_bits(z.mag(), T(std::sqrt(z.r * z.r + z.i * z.i))));
    EXPECT_TRUE(same_bits(z.abs(), z.mag()) && same_bits(cmp::abs(z), z.mag()));
    EXPECT_TRUE(same_bits(cmp::real(z), z.r) && same_bits(cmp::imag(z), z.i));
    // The branch: equal to std::arg in the upper half-plane, 2 pi more below it.
    const T s = std::arg(to_std(z));
    EXPECT_NEAR(z.arg(), z.i >= 0 ? s : s + T(2 * pi), 4 * eps_of<C> * T(2 * pi));
  }
}

TYPED_TEST(CucompFunctions, LogHasItsCutAlongThePositiveRealAxis) {
  using C = TypeParam;
  using T = real_of<C>;
  const T inf_ = std::numeric_limits<T>::infinity();
  EXPECT_TRUE(same_bits(cmp::log(C(1, 0)), C(0, 0)));
  EXPECT_TRUE(same_bits(cmp::log(C(-1, 0)), C(0, T(std::atan2(0.0, -1.0)))));
  EXPECT_TRUE(same_bits(cmp::log(C(0, 0)), C(-inf_, 0)));
  EXPECT_TRUE(same_bits(cmp::log(C(0, -1)).i, T(std::atan2(-1.0, 0.0) + 2 * pi)));
  // On the negative real axis the sign of zero decides between pi and nearly pi again.
  EXPECT_NEAR(cmp::log(C(-1, T(-0.0))).i, T(pi), 4 * eps_of<C>);
  EXPECT_NEAR(std::log(std::complex<T>(-1, T(-0.0))).imag(), -T(pi), 4 * eps_of<C>);

  for (const C& z : random_comps<C>(92, 500)) {
    const C l = cmp::log(z);
    // The imaginary part is the argument of the parts widened to double, rounded to T:
    // in single precision it need not be the member arg, which works in float.
    EXPECT_TRUE(same_bits(l.r, T(std::log(z.mag()))));
    EXPECT_TRUE(same_bits(l.i, T(zemcuda::arg(double(z.r), double(z.i)))));
    const std::complex<T> s = std::log(to_std(z));
    EXPECT_NEAR(l.r, s.real(), 4 * eps_of<C> * (1 + std::fabs(s.real())));
    EXPECT_NEAR(l.i, z.i >= 0 ? s.imag() : s.imag() + T(2 * pi), 8 * eps_of<C> * T(2 * pi));
    // exp undoes log.
    const C back = cmp::exp(l);
    const T tol = 16 * eps_of<C> * z.mag() * (1 + std::fabs(l.r) + std::fabs(l.i));
    EXPECT_NEAR(back.r, z.r, tol);
    EXPECT_NEAR(back.i, z.i, tol);
  }
}

TEST(Cucomp64Log, TakesTheArgumentInDouble) {
  // Inputs whose float argument (argf) and double argument round to different floats.
  int differ = 0;
  for (const cucomp64& z : random_comps<cucomp64>(93, 2000)) {
    const float wide = float(zemcuda::arg(double(z.r), double(z.i)));
    EXPECT_TRUE(same_bits(cmp::log(z).i, wide));
    differ += !same_bits(z.arg(), wide);
  }
  EXPECT_GT(differ, 0) << "the two arguments never differ here: the check above proves nothing";
}

TYPED_TEST(CucompFunctions, ExpAndTrigonometryAgreeWithStdComplex) {
  using C = TypeParam;
  using T = real_of<C>;
  const T e = eps_of<C>;
  EXPECT_TRUE(same_bits(cmp::exp(C(0, 0)), C(1, 0)));
  for (const C& z : random_comps<C>(94, 500, 3)) {
    const std::complex<T> sz = to_std(z);
    const T ca = std::cosh(z.r), cb = std::cosh(z.i);  // the size of the exponentials involved
    const auto expect_near = [&](const C& got, const std::complex<T>& want, T tol, const char* what) {
      EXPECT_NEAR(got.r, want.real(), tol) << what << " of " << z.r << "," << z.i;
      EXPECT_NEAR(got.i, want.imag(), tol) << what << " of " << z.r << "," << z.i;
    };
    expect_near(cmp::exp(z), std::exp(sz), 4 * e * std::exp(z.r), "exp");
    expect_near(cmp::sin(z), std::sin(sz), 8 * e * cb, "sin");
    expect_near(cmp::cos(z), std::cos(sz), 8 * e * cb, "cos");
    expect_near(cmp::sinh(z), std::sinh(sz), 8 * e * ca, "sinh");
    expect_near(cmp::cosh(z), std::cosh(sz), 8 * e * ca, "cosh");
    // tan and tanh lose what sin and cos lose, relative to the smaller of the two.
    const T tan_tol = 32 * e * cb * std::abs(std::tan(sz)) * (1 / std::abs(std::sin(sz)) + 1 / std::abs(std::cos(sz)));
    expect_near(cmp::tan(z), std::tan(sz), tan_tol, "tan");
    const T tanh_tol =
        32 * e * ca * std::abs(std::tanh(sz)) * (1 / std::abs(std::sinh(sz)) + 1 / std::abs(std::cosh(sz)));
    expect_near(cmp::tanh(z), std::tanh(sz), tanh_tol, "tanh");
    // sin^2 + cos^2 = 1, up to the cancellation of terms of size cosh(b)^2.
    const C s = cmp::sin(z), c = cmp::cos(z), one = s * s + c * c;
    EXPECT_NEAR(one.r, 1, 32 * e * cb * cb);
    EXPECT_NEAR(one.i, 0, 32 * e * cb * cb);
  }
}

TYPED_TEST(CucompFunctions, PowIsExpOfWLogZ) {
  using C = TypeParam;
  using T = real_of<C>;
  const T e = eps_of<C>;
  EXPECT_TRUE(same_bits(cmp::pow(C(0, 0), C(0, 0)), C(0, 0)));
  EXPECT_TRUE(same_bits(cmp::pow(C(0, 0), C(2, 1)), C(0, 0)));
  EXPECT_TRUE(same_bits(cmp::pow(C(std::numeric_limits<T>::quiet_NaN(), 0), C(2, 0)), C(0, 0)));
  const C four = cmp::pow(C(2, 0), C(2, 0)), root = cmp::pow(C(-1, 0), C(T(0.5), 0));
  EXPECT_NEAR(four.r, 4, 16 * e);
  EXPECT_NEAR(four.i, 0, 16 * e);
  EXPECT_NEAR(root.r, 0, 4 * e);
  EXPECT_NEAR(root.i, 1, 4 * e);

  const std::vector<C> zs = random_comps<C>(95, 500, 3), ws = random_comps<C>(96, 500, 2);
  for (std::size_t n = 0; n < zs.size(); ++n) {
    const C &z = zs[n], &w = ws[n];
    const C p = cmp::pow(z, w);
    EXPECT_TRUE(same_bits(p, cmp::exp(cmp::log(z) * w)));
    // Where the branches coincide (upper half-plane, or an integer exponent) the value is
    // std::pow's; below the real axis a square root is the other one.
    const std::complex<T> sz = to_std(z), sw = to_std(w);
    const T l = std::abs(std::log(sz));
    const auto near = [&](const C& got, const std::complex<T>& want, T wl) {
      const T tol = 16 * e * std::abs(want) * (1 + wl * (l + T(2 * pi)));
      EXPECT_NEAR(got.r, want.real(), tol) << z.r << "," << z.i << " ^ " << w.r << "," << w.i;
      EXPECT_NEAR(got.i, want.imag(), tol) << z.r << "," << z.i << " ^ " << w.r << "," << w.i;
    };
    if (z.i >= 0) near(p, std::pow(sz, sw), std::abs(sw));
    const T k = T(int(w.r * 2));
    near(cmp::pow(z, C(k, 0)), std::pow(sz, std::complex<T>(k, 0)), std::fabs(k));
    const std::complex<T> half = std::pow(sz, std::complex<T>(T(0.5), 0));
    near(cmp::pow(z, C(T(0.5), 0)), z.i >= 0 ? half : -half, T(0.5));
  }
}

TYPED_TEST(CucompFunctions, CsgnIsTheUnitNumberInTheDirectionOfZ) {
  using C = TypeParam;
  using T = real_of<C>;
  EXPECT_TRUE(same_bits(cmp::csgn(C(3, 4)), C(T(0.6), T(0.8))));
  EXPECT_TRUE(same_bits(cmp::csgn(C(-2, 0)), C(-1, 0))) << "not the sign of the real part alone";
  EXPECT_TRUE(same_bits(cmp::csgn(C(0, 0)), C(0, 0)));
  EXPECT_TRUE(same_bits(cmp::csgn(C(std::numeric_limits<T>::quiet_NaN(), 1)), C(0, 0)));
  for (const C& z : random_comps<C>(97, 200)) {
    const C u = cmp::csgn(z);
    EXPECT_TRUE(same_bits(u, z / z.mag()));
    EXPECT_NEAR(u.mag(), 1, 4 * eps_of<C>);
  }
}

// Every operation of both files on one pair of numbers and one real.
template <class C>
struct comp_input {
  C z, w;
  real_of<C> x;
};

template <class C>
struct comp_results {
  C ops[14], fns[13];
  real_of<C> reals[5];
  real_of<C> flags;  // the predicates and comparisons as bits, sized so nothing is padding
};

struct apply_comp {
  template <class C>
  ZEMCU_HOSTDEVICE comp_results<C> operator()(const comp_input<C>& in) const {
    using namespace cmp;
    const C &z = in.z, &w = in.w;
    const auto& x = in.x;
    C sq = z, q = z;
    sq *= w;
    q /= w;
    q += x;
    q -= w;
    q *= x;
    q /= x;
    comp_results<C> r{{z + w, z - w, z * w, z / w, z + x, z - x, z * x, z / x, x + z, x - z, x * z, x / z, -z, sq + q},
                      {exp(z), log(z), sin(z), cos(z), tan(z), sinh(z), cosh(z), tanh(z), conj(z), csgn(z),
                       pow(z, w), z.conj(), C(z[0], z[1])},
                      {arg(z), abs(z), z.arg(), z.mag(), real(z) + imag(z)},
                      0};
    const bool bits[] = {z == w,     z != w,     z < w,       z > w,       z <= w,      z >= w,
                         z.isnan(),  z.isinf(),  z.isreal(),  z.isimag(),  z.iszero()};
    for (bool b : bits) r.flags = 2 * r.flags + (b ? 1 : 0);
    return r;
  }
};

TYPED_TEST(CucompFunctions, KernelGivesTheHostBits) {
  using C = TypeParam;
  using T = real_of<C>;
  const std::vector<C> zs = random_comps<C>(98, 300, 5), ws = random_comps<C>(99, 300, 5);
  std::vector<comp_input<C>> in;
  for (std::size_t n = 0; n < zs.size(); ++n) in.push_back({zs[n], n % 5 == 0 ? zs[n] : ws[n], ws[n].i});
  const T nan_ = std::numeric_limits<T>::quiet_NaN(), inf_ = std::numeric_limits<T>::infinity();
  in.push_back({C(0, 0), C(0, 0), 0});
  in.push_back({C(nan_, 1), C(1, inf_), nan_});
  in.push_back({C(0, -1), C(T(0.5), 0), -1});
  EXPECT_TRUE(host_device_agree(apply_comp{}, in, same_values_of<T>{}));
}

}  // namespace
}  // namespace zemcuda::testing
