// The operators every vector type has: layout, construction, element access and the
// component-wise and scalar arithmetic, over all nine types, on the host and in a kernel.

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "core/zemcu_constants.cuh"
#include "cuvec_test_support.cuh"
#include "support/kernel_harness.cuh"

namespace zemcuda::testing {
namespace {

template <class V>
class CuvecOps : public ::testing::Test {};
TYPED_TEST_SUITE(CuvecOps, all_cuvec_types);

TYPED_TEST(CuvecOps, IsAPlainRecordOfItsComponents) {
  using V = TypeParam;
  using T = scalar_of<V>;
  constexpr int n = size_of<V>;
  static_assert(sizeof(V) == n * sizeof(T));
  static_assert(std::is_standard_layout_v<V> && std::is_trivially_copyable_v<V>);
  static_assert(std::is_trivially_destructible_v<V>);
  static_assert(offsetof(V, x) == 0 && offsetof(V, y) == sizeof(T));
  if constexpr (n >= 3) static_assert(offsetof(V, z) == 2 * sizeof(T));
  if constexpr (n >= 4) static_assert(offsetof(V, w) == 3 * sizeof(T));

  // An array of vectors is an array of components x0, y0, ..., x1, y1, ...
  const std::vector<V> vs = random_vecs<V>(1, 3);
  std::vector<T> flat(3 * n);
  std::memcpy(flat.data(), vs.data(), sizeof(V) * vs.size());
  for (int k = 0; k < 3; ++k)
    for (int i = 0; i < n; ++i) EXPECT_TRUE(same_bits(flat[k * n + i], field(vs[k], i)));
}

TYPED_TEST(CuvecOps, ConstructorsGiveZeroAndComponentsInOrder) {
  using V = TypeParam;
  using T = scalar_of<V>;
  const V zero;
  const std::vector<unsigned char> zero_bytes(sizeof(V), 0);
  EXPECT_EQ(std::memcmp(&zero, zero_bytes.data(), sizeof(V)), 0) << "not +0 in every component";

  V v;
  if constexpr (size_of<V> == 2) v = V(T(1), T(2));
  if constexpr (size_of<V> == 3) v = V(T(1), T(2), T(3));
  if constexpr (size_of<V> == 4) v = V(T(1), T(2), T(3), T(4));
  for (int i = 0; i < size_of<V>; ++i) EXPECT_EQ(field(v, i), T(i + 1));
}

TYPED_TEST(CuvecOps, ElementAccessFallsBackToXOutside1ToNMinus1) {
  using V = TypeParam;
  using T = scalar_of<V>;
  constexpr int n = size_of<V>;
  V v = make_vec<V>({T(1), T(2), T(3), T(4)});
  const V& cv = v;
  for (int i : {0, 1, 2, 3, 4, 5, 100, -1, -2, INT_MIN, INT_MAX}) {
    const int selected = (i >= 1 && i <= n - 1) ? i : 0;
    EXPECT_EQ(cv[i], T(selected + 1)) << "index " << i;
    EXPECT_EQ(&v[i], &cv[i]) << "index " << i;
  }
  EXPECT_EQ(&v[0], &v.x);

  v[n + 2] = T(9);  // writes x
  v[-7] += T(1);    // and so does this
  EXPECT_EQ(v.x, T(10));
  EXPECT_EQ(v.y, T(2));
  v[n - 1] = T(7);
  EXPECT_EQ(field(v, n - 1), T(7));
}

// The component-wise result the type's arithmetic must give: IEEE for floating point,
// computed exactly in 64 bits and reduced modulo 2^32 for int (truncating division).
template <class T>
T expected_op(char op, T a, T b) {
  if constexpr (std::is_integral_v<T>) {
    const std::int64_t A = a, B = b;
    const std::int64_t r = op == '+' ? A + B : op == '-' ? A - B : op == '*' ? A * B : A / B;
    return T(std::uint32_t(std::uint64_t(r)));
  } else {
    return op == '+' ? a + b : op == '-' ? a - b : op == '*' ? a * b : a / b;
  }
}

template <class V>
V expected_zip(char op, const V& a, const V& b) {
  std::vector<scalar_of<V>> r;
  for (int i = 0; i < size_of<V>; ++i) r.push_back(expected_op(op, field(a, i), field(b, i)));
  return make_vec<V>(r);
}

// -a: 0 - a for int (wrapping), the sign bit flipped for floating point.
template <class V>
V expected_neg(const V& a) {
  using T = scalar_of<V>;
  std::vector<T> r;
  for (int i = 0; i < size_of<V>; ++i) {
    if constexpr (std::is_integral_v<T>)
      r.push_back(expected_op('-', T(0), field(a, i)));
    else
      r.push_back(std::copysign(field(a, i), std::signbit(field(a, i)) ? T(1) : T(-1)));
  }
  return make_vec<V>(r);
}

// Int divisors and all components of int vectors are drawn over the whole 32-bit range
// (overflow included), with zero divisors replaced by -1 (the INT_MIN / -1 case). i is
// an element index, inside and outside the vector.
template <class V>
struct operands {
  V a, b;
  scalar_of<V> s;
  int i;
};

template <class V>
std::vector<operands<V>> random_operands(std::uint32_t seed, int n) {
  using T = scalar_of<V>;
  constexpr double lim = std::is_integral_v<T> ? 4e9 : 100.0;
  std::mt19937 rng(seed);
  std::vector<operands<V>> out;
  for (int k = 0; k < n; ++k) {
    operands<V> o{random_vec<V>(rng, lim), random_vec<V>(rng, lim), field(random_vec<V>(rng, lim), 0),
                  std::uniform_int_distribution<int>(-6, 6)(rng)};
    if constexpr (std::is_integral_v<T>) {
      if (o.s == 0) o.s = -1;
      std::vector<T> c;
      for (int i = 0; i < size_of<V>; ++i) c.push_back(field(o.b, i) == 0 ? T(-1) : field(o.b, i));
      o.b = make_vec<V>(c);
    }
    out.push_back(o);
  }
  // Edge operands: the int extremes, signed zeros.
  const T big = std::numeric_limits<T>::max(), low = std::numeric_limits<T>::lowest();
  out.push_back({splat<V>(low), splat<V>(T(-1)), T(-1), INT_MIN + 1});
  out.push_back({splat<V>(big), splat<V>(big), big, INT_MAX});
  out.push_back({splat<V>(T(0)), splat<V>(T(-1)), T(-1), 1});
  return out;
}

TYPED_TEST(CuvecOps, VectorOperatorsWorkComponentByComponent) {
  using V = TypeParam;
  for (const auto& o : random_operands<V>(2, 300)) {
    EXPECT_TRUE(same_bits(o.a + o.b, expected_zip('+', o.a, o.b)));
    EXPECT_TRUE(same_bits(o.a - o.b, expected_zip('-', o.a, o.b)));
    EXPECT_TRUE(same_bits(o.a * o.b, expected_zip('*', o.a, o.b)));
    EXPECT_TRUE(same_bits(o.a / o.b, expected_zip('/', o.a, o.b)));
  }
}

TYPED_TEST(CuvecOps, ScalarOperatorsApplyTheScalarToEachComponent) {
  using V = TypeParam;
  for (const auto& o : random_operands<V>(3, 300)) {
    const V s = splat<V>(o.s);
    EXPECT_TRUE(same_bits(o.a * o.s, expected_zip('*', o.a, s)));
    EXPECT_TRUE(same_bits(o.s * o.a, expected_zip('*', s, o.a)));
    // a / s is a true division, not a product with 1 / s.
    EXPECT_TRUE(same_bits(o.a / o.s, expected_zip('/', o.a, s)));
    EXPECT_TRUE(same_bits(o.s / o.b, expected_zip('/', s, o.b)));
    EXPECT_TRUE(same_bits(-o.a, expected_neg(o.a)));
  }
}

TYPED_TEST(CuvecOps, CompoundOperatorsUpdateInPlaceAndReturnTheVector) {
  using V = TypeParam;
  for (const auto& o : random_operands<V>(4, 100)) {
    V v = o.a;
    EXPECT_EQ(&(v += o.b), &v);
    EXPECT_TRUE(same_bits(v, o.a + o.b));
    v = o.a;
    EXPECT_EQ(&(v -= o.b), &v);
    EXPECT_TRUE(same_bits(v, o.a - o.b));
    v = o.a;
    EXPECT_EQ(&(v *= o.s), &v);
    EXPECT_TRUE(same_bits(v, o.a * o.s));
    v = o.a;
    EXPECT_EQ(&(v /= o.s), &v);
    EXPECT_TRUE(same_bits(v, o.a / o.s));
  }
}

template <class V>
struct all_results {
  V sum, diff, prod, quot, times_s, s_times, div_s, s_div, neg, compound, element;
};

struct apply_all_operators {
  template <class V>
  ZEMCU_HOSTDEVICE all_results<V> operator()(const operands<V>& o) const {
    V c = o.a;
    c += o.b;
    c -= o.a;
    c *= o.s;
    c /= o.s;
    V e = o.a;
    e[o.i] = o.b[-o.i];
    return {o.a + o.b, o.a - o.b, o.a * o.b, o.a / o.b, o.a * o.s, o.s * o.a,
            o.a / o.s, o.s / o.b, -o.a,      c,         e};
  }
};

TYPED_TEST(CuvecOps, KernelGivesTheHostBits) {
  const auto in = random_operands<TypeParam>(5, 500);
  EXPECT_TRUE(host_device_agree(apply_all_operators{}, in));
}

TEST(CuvecIntOps, DivideTruncatingAndWrapOnOverflow) {
  EXPECT_TRUE(same_bits(cuvec3i(-7, 7, 8) / 2, cuvec3i(-3, 3, 4)));
  EXPECT_TRUE(same_bits(2 / cuvec2i(3, -1), cuvec2i(0, -2)));
  EXPECT_TRUE(same_bits(cuvec4i(-7, 7, -8, 9) / cuvec4i(2, -2, 3, 10), cuvec4i(-3, -3, -2, 0)));
  EXPECT_TRUE(same_bits(cuvec2i(INT_MAX, INT_MIN) + cuvec2i(1, -1), cuvec2i(INT_MIN, INT_MAX)));
  EXPECT_TRUE(same_bits(cuvec2i(65536, INT_MIN) * 65536, cuvec2i(0, 0)));
  EXPECT_TRUE(same_bits(-cuvec3i(INT_MIN, INT_MAX, 0), cuvec3i(INT_MIN, -INT_MAX, 0)));
  EXPECT_TRUE(same_bits(cuvec3i(INT_MIN, 6, -6) / -1, cuvec3i(INT_MIN, -6, 6)));
  EXPECT_TRUE(same_bits(INT_MIN / cuvec2i(-1, 2), cuvec2i(INT_MIN, INT_MIN / 2)));
}

TEST(CuvecFloatOps, NegationFlipsTheSignAndDivisionFollowsIeee) {
  const cuvec3f neg = -cuvec3f();
  EXPECT_TRUE(std::signbit(neg.x) && std::signbit(neg.y) && std::signbit(neg.z));
  const cuvec4 negd = -cuvec4(0, -0.0, 1, -2);
  EXPECT_TRUE(std::signbit(negd.x) && !std::signbit(negd.y) && negd.z == -1 && negd.w == 2);

  EXPECT_TRUE(same_bits(2.0f / cuvec3f(1, 2, 4), cuvec3f(2, 1, 0.5f)));
  EXPECT_TRUE(same_bits(cuvec3f(1, 2, 4) / 2.0f, cuvec3f(0.5f, 1, 2)));
  const cuvec3f by_zero = cuvec3f(1, -1, 0) / 0.0f;
  EXPECT_EQ(by_zero.x, finf);
  EXPECT_EQ(by_zero.y, -finf);
  EXPECT_TRUE(std::isnan(by_zero.z));
  const cuvec2 zero_div = 1.0 / cuvec2(0.0, -0.0);
  EXPECT_EQ(zero_div.x, inf);
  EXPECT_EQ(zero_div.y, -inf);
}

TEST(CuvecEntryPoints, DoNothingAndPrintNothing) {
  ::testing::internal::CaptureStdout();
  test_cuvec2_1();
  test_cuvec2f_1();
  test_cudavect_logic1();
  test_cudavectf_logic1();
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
}

}  // namespace
}  // namespace zemcuda::testing
