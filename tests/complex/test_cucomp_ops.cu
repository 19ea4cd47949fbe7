// The operators and members of both complex types: layout, construction, element
// access, arithmetic with complex and real operands, comparisons and predicates, and
// the self-tests' printed lines.

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <complex>
#include <cstddef>
#include <string>
#include <type_traits>
#include <vector>

#include "cucomp_test_support.cuh"
#include "support/kernel_harness.cuh"

namespace zemcuda::testing {
namespace {

template <class C>
class CucompOps : public ::testing::Test {};
TYPED_TEST_SUITE(CucompOps, cucomp_types);

template <class C>
::testing::AssertionResult parts_are(const C& z, real_of<C> r, real_of<C> i) {
  if (same_bits(z.r, r) && same_bits(z.i, i)) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "(" << z.r << ", " << z.i << ") is not (" << r << ", " << i << ")"
                                       << (z.r == r && z.i == i ? " (sign of zero)" : "");
}

TYPED_TEST(CucompOps, IsAPlainPairOfRealAndImaginaryParts) {
  using C = TypeParam;
  using T = real_of<C>;
  static_assert(sizeof(C) == 2 * sizeof(T));
  static_assert(std::is_standard_layout_v<C> && std::is_trivially_copyable_v<C>);
  static_assert(std::is_trivially_destructible_v<C>);
  static_assert(offsetof(C, r) == 0 && offsetof(C, i) == sizeof(T));
  static_assert(!std::is_convertible_v<cucomp64, cucomp128> && !std::is_convertible_v<cucomp128, cucomp64>,
                "the two precisions must not mix");

  EXPECT_TRUE(parts_are(C(), 0, 0));
  EXPECT_TRUE(parts_are(C(T(2.5)), T(2.5), 0));
  EXPECT_TRUE(parts_are(C(T(1), T(-3)), 1, -3));
  const C a(T(4), T(5));
  C b(a);
  EXPECT_TRUE(parts_are(b, 4, 5));
  EXPECT_EQ(&(b = T(7)), &b);
  EXPECT_TRUE(parts_are(b, 7, 0)) << "assigning a real clears the imaginary part";
  EXPECT_EQ(&(b = a), &b);
  EXPECT_TRUE(parts_are(b, 4, 5));
}

TYPED_TEST(CucompOps, IndexZeroIsTheRealPartAndEveryOtherTheImaginary) {
  using C = TypeParam;
  C z(1, 2);
  const C& cz = z;
  EXPECT_EQ(&cz[0], &z.r);
  for (int k : {1, 2, -1, INT_MIN, INT_MAX}) EXPECT_EQ(&cz[k], &z.i) << k;
  for (int k : {0, 1, 7, -1}) {
    int index = k;  // the mutable form takes a modifiable index
    z[index] = 9;
    EXPECT_EQ(k == 0 ? z.r : z.i, 9) << k;
    z = C(1, 2);
  }
}

TYPED_TEST(CucompOps, ArithmeticExamples) {
  using C = TypeParam;
  using T = real_of<C>;
  const C a(1, 1), b(1, -1);
  EXPECT_TRUE(parts_are(a + b, 2, 0));
  EXPECT_TRUE(parts_are(a - b, 0, 2));
  EXPECT_TRUE(parts_are(a * b, 2, 0));
  EXPECT_TRUE(parts_are(a / b, 0, 1));
  EXPECT_TRUE(parts_are(T(1) / C(0, 1), 0, -1));
  EXPECT_TRUE(parts_are(T(2) - C(1, 3), 1, -3));
  EXPECT_TRUE(parts_are(T(2) - C(1, 0), 1, T(-0.0))) << "x - z negates the imaginary part";
  EXPECT_TRUE(parts_are(C(1, 2) + T(3), 4, 2));
  EXPECT_TRUE(parts_are(T(3) + C(1, 2), 4, 2));
  EXPECT_TRUE(parts_are(C(1, 2) - T(3), -2, 2));
  EXPECT_TRUE(parts_are(C(1, 2) * T(3), 3, 6));
  EXPECT_TRUE(parts_are(T(3) * C(1, 2), 3, 6));
  EXPECT_TRUE(parts_are(C(3, 6) / T(3), 1, 2));
  EXPECT_TRUE(parts_are(-C(0, 0), T(-0.0), T(-0.0)));
  EXPECT_TRUE(parts_are(conj(C(1, 2)), 1, -2));
  EXPECT_TRUE(parts_are(C(1, 2).conj(), 1, -2));

  // No scaling: c c + d d overflows for large divisors and the quotient is NaN, where
  // std::complex scales and gives 1; a zero divisor gives NaN parts.
  const T big = std::sqrt(std::numeric_limits<T>::max()) * 4;
  const C q = C(big, big) / C(big, big);
  EXPECT_TRUE(std::isnan(q.r) && std::isnan(q.i));
  EXPECT_EQ(std::complex<T>(big, big) / std::complex<T>(big, big), std::complex<T>(1, 0));
  EXPECT_TRUE((C(1, 1) / C(0, 0)).isnan());
  EXPECT_TRUE((T(1) / C(0, 0)).isnan());
}

TYPED_TEST(CucompOps, ArithmeticOnRandomOperands) {
  using C = TypeParam;
  using T = real_of<C>;
  const std::vector<C> zs = random_comps<C>(81, 500), ws = random_comps<C>(82, 500);
  for (std::size_t n = 0; n < zs.size(); ++n) {
    const C &z = zs[n], &w = ws[n];
    const T x = w.r;
    const std::complex<T> sz = to_std(z), sw = to_std(w);
    EXPECT_TRUE(same_bits(z + w, from_std(sz + sw)));
    EXPECT_TRUE(same_bits(z - w, from_std(sz - sw)));
    // (a c - b d) + (b c + d a)i: the products and sums std::complex forms for finite parts.
    EXPECT_TRUE(same_bits(z * w, from_std(sz * sw)));
    const std::complex<T> sq = sz / sw;
    const C q = z / w;
    EXPECT_NEAR(q.r, sq.real(), 4 * eps_of<C> * std::abs(sq));
    EXPECT_NEAR(q.i, sq.imag(), 4 * eps_of<C> * std::abs(sq));
    const C xq = x / z;
    const std::complex<T> sxq = x / sz;
    EXPECT_NEAR(xq.r, sxq.real(), 4 * eps_of<C> * std::abs(sxq));
    EXPECT_NEAR(xq.i, sxq.imag(), 4 * eps_of<C> * std::abs(sxq));
    EXPECT_TRUE(same_bits(z * x, from_std(sz * x)));
    EXPECT_TRUE(same_bits(x * z, from_std(x * sz)));
    EXPECT_TRUE(same_bits(z / x, from_std(sz / x)));

    // The compound forms work from a copy: z *= z squares z, z /= z is exactly 1.
    C c = z;
    EXPECT_EQ(&(c += w), &c);
    EXPECT_TRUE(same_bits(c, z + w));
    c = z;
    EXPECT_EQ(&(c -= w), &c);
    EXPECT_TRUE(same_bits(c, z - w));
    c = z;
    EXPECT_EQ(&(c *= w), &c);
    EXPECT_TRUE(same_bits(c, z * w));
    c = z;
    EXPECT_EQ(&(c /= w), &c);
    EXPECT_TRUE(same_bits(c, z / w));
    c = z;
    c *= c;
    EXPECT_TRUE(same_bits(c, z * z));
    c = z;
    c /= c;
    EXPECT_TRUE(parts_are(c, 1, 0));
    c = z;
    EXPECT_EQ(&(c += x), &c);
    EXPECT_TRUE(parts_are(c, z.r + x, z.i)) << "+= x changes only the real part";
    c = z;
    EXPECT_EQ(&(c -= x), &c);
    EXPECT_TRUE(parts_are(c, z.r - x, z.i));
    c = z;
    EXPECT_EQ(&(c *= x), &c);
    EXPECT_TRUE(parts_are(c, z.r * x, z.i * x));
    c = z;
    EXPECT_EQ(&(c /= x), &c);
    EXPECT_TRUE(parts_are(c, z.r / x, z.i / x));
  }
}

TYPED_TEST(CucompOps, ComparisonsAreExactAndLexicographic) {
  using C = TypeParam;
  using T = real_of<C>;
  const T n = std::numeric_limits<T>::quiet_NaN();
  struct {
    C z, w;
    bool eq, lt, gt;
  } const cases[] = {
      {C(1, 5), C(2, 0), false, true, false},  // the real parts decide
      {C(1, 2), C(1, 3), false, true, false},  {C(1, 2), C(1, 2), true, false, false},
      {C(3, 0), C(2, 9), false, false, true},  {C(T(0.0), 1), C(T(-0.0), 1), true, false, false},
      {C(n, 1), C(1, 1), false, false, false}, {C(1, 1), C(n, 1), false, false, false},
      {C(1, n), C(1, n), false, false, false}, {C(1, n), C(2, 0), false, true, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.z == c.w, c.eq) << c.z.r << "," << c.z.i << " vs " << c.w.r << "," << c.w.i;
    EXPECT_EQ(c.z != c.w, !c.eq);
    EXPECT_EQ(c.z < c.w, c.lt);
    EXPECT_EQ(c.z > c.w, c.gt);
    EXPECT_EQ(c.z <= c.w, c.eq || c.lt);
    EXPECT_EQ(c.z >= c.w, c.eq || c.gt);
  }
  // No tolerance: 0.1 + 0.2 misses 0.3 in double, and meets it in float.
  EXPECT_EQ(C(T(0.1) + T(0.2)) == C(T(0.3)), sizeof(T) == 4);
}

TYPED_TEST(CucompOps, Predicates) {
  using C = TypeParam;
  using T = real_of<C>;
  const T n = std::numeric_limits<T>::quiet_NaN(), i = std::numeric_limits<T>::infinity();
  const T big = std::numeric_limits<T>::max();
  struct {
    C z;
    bool isnan, isinf, isreal, isimag, iszero;
  } const cases[] = {
      {C(0, 0), false, false, true, true, true},   {C(T(-0.0), 0), false, false, true, true, true},
      {C(5, 0), false, false, true, false, false}, {C(0, 5), false, false, false, true, false},
      {C(i, 1), false, true, false, false, false}, {C(1, -i), false, true, false, false, false},
      {C(n, 1), true, false, false, false, false}, {C(1, n), true, false, false, false, false},
      {C(big, -big), false, false, false, false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.z.isnan(), c.isnan) << c.z.r << "," << c.z.i;
    EXPECT_EQ(c.z.isinf(), c.isinf) << c.z.r << "," << c.z.i;
    EXPECT_EQ(c.z.isreal(), c.isreal) << c.z.r << "," << c.z.i;
    EXPECT_EQ(c.z.isimag(), c.isimag) << c.z.r << "," << c.z.i;
    EXPECT_EQ(c.z.iszero(), c.iszero) << c.z.r << "," << c.z.i;
  }
}

TEST(CucompSelftests, PrintTheirLines) {
  const std::string values =
      "a=1.0000 + 1.0000i\n"
      "b=1.0000 + -1.0000i\n"
      "c=a+b: c=2.0000 + 0.0000i\n"
      "c=a-b: c=0.0000 + 2.0000i\n"
      "c=a*b: c=2.0000 + 0.0000i\n"
      "c=a/b: c=0.0000 + 1.0000i\n"
      "abs(a)=1.4142\n"
      "arg(a)=0.2500 pi\n";
  ::testing::internal::CaptureStdout();
  cmp::test_cucomp128_1();
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            "sizeof float=32\nsizeof double=64\nsizeof complex=128\nsizeof cucomp128=128\n" + values);
  ::testing::internal::CaptureStdout();
  cmp::test_cucomp64_1();
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "sizeof float=32\nsizeof double=64\nsizeof complex64=64\n" + values);
}

}  // namespace
}  // namespace zemcuda::testing
