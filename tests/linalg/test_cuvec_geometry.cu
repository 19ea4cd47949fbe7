// Dot product, cross product, norm, normalisation and projection of the floating-point
// vector types: the known edge cases, properties on random inputs with tolerances
// from the component type, and the same calls in a kernel.

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <limits>
#include <type_traits>
#include <vector>

#include "cuvec_test_support.cuh"
#include "support/kernel_harness.cuh"

namespace zemcuda::testing {
namespace {

// Each type's free functions under one name, so that one typed test serves all six.
// The parameters are copies: the cuvec4 functions take non-const references.
template <class V>
struct named;
#define ZEMCU_NAMED_FUNCTIONS(V)                                          \
  template <>                                                             \
  struct named<V> {                                                       \
    ZEMCU_HOSTDEVICE static auto dot(V a, V b) { return V##_dot(a, b); }  \
    ZEMCU_HOSTDEVICE static auto norm(V a) { return V##_norm(a); }        \
    ZEMCU_HOSTDEVICE static V normalize(V a) { return V##_normalize(a); } \
    ZEMCU_HOSTDEVICE static V proj(V a, V b) { return V##_proj(a, b); }   \
  }
ZEMCU_NAMED_FUNCTIONS(cuvec2);
ZEMCU_NAMED_FUNCTIONS(cuvec2f);
ZEMCU_NAMED_FUNCTIONS(cuvec3);
ZEMCU_NAMED_FUNCTIONS(cuvec3f);
ZEMCU_NAMED_FUNCTIONS(cuvec4);
ZEMCU_NAMED_FUNCTIONS(cuvec4f);
#undef ZEMCU_NAMED_FUNCTIONS

template <class V>
class CuvecGeometry : public ::testing::Test {
 protected:
  using T = scalar_of<V>;
  static constexpr T eps = std::numeric_limits<T>::epsilon();
  static V unit(int i, T len = 1) {
    std::vector<T> c(4, T(0));
    c[i] = len;
    return make_vec<V>(c);
  }
  static T length(const V& v) {  // reference length, in long double
    long double s = 0;
    for (int i = 0; i < size_of<V>; ++i) s += (long double)field(v, i) * field(v, i);
    return T(std::sqrt(s));
  }
};
TYPED_TEST_SUITE(CuvecGeometry, float_cuvec_types);

TYPED_TEST(CuvecGeometry, DotSumsTheProductsInIndexOrder) {
  using V = TypeParam;
  using T = scalar_of<V>;
  for (const V& a : random_vecs<V>(11, 200)) {
    const V b = a * T(-0.75) + this->unit(0, T(3.5));
    T s = field(a, 0) * field(b, 0);
    for (int i = 1; i < size_of<V>; ++i) s = s + field(a, i) * field(b, i);
    EXPECT_TRUE(same_bits(named<V>::dot(a, b), s));
  }
  if constexpr (size_of<V> >= 3) {
    // (big + 1) - big is 0 in the type's precision, while big - big + 1 would be 1.
    const T big = T(1) / this->eps * 4;
    const V a = this->unit(0, big) + this->unit(1, T(1)) + this->unit(2, -big);
    EXPECT_EQ(named<V>::dot(a, splat<V>(T(1))), T(0));
  }
}

TYPED_TEST(CuvecGeometry, NormIsTheUnscaledEuclideanLength) {
  using V = TypeParam;
  using T = scalar_of<V>;
  EXPECT_EQ(named<V>::norm(this->unit(0) + this->unit(1)), std::sqrt(T(2)));
  EXPECT_EQ(named<V>::norm(this->unit(0, T(-3)) + this->unit(size_of<V> - 1, T(4))), T(5));
  EXPECT_EQ(named<V>::norm(V()), T(0));
  // No scaling: squares beyond the range give +inf, squares below it give 0.
  const T huge = std::sqrt(std::numeric_limits<T>::max()) * 2;
  const T tiny = std::sqrt(std::numeric_limits<T>::denorm_min()) / 2;
  EXPECT_EQ(named<V>::norm(this->unit(1, huge)), std::numeric_limits<T>::infinity());
  EXPECT_EQ(named<V>::norm(this->unit(1, tiny)), T(0));
  for (const V& a : random_vecs<V>(12, 200)) {
    EXPECT_TRUE(same_bits(named<V>::norm(a), std::sqrt(named<V>::dot(a, a))));
    EXPECT_NEAR(named<V>::norm(a), this->length(a), 4 * this->eps * this->length(a));
  }
}

TYPED_TEST(CuvecGeometry, NormalizeDividesByTheNormOrGivesZero) {
  using V = TypeParam;
  using T = scalar_of<V>;
  for (const V& a : random_vecs<V>(13, 200)) {
    const V u = named<V>::normalize(a);
    const T n = named<V>::norm(a);
    for (int i = 0; i < size_of<V>; ++i) EXPECT_TRUE(same_bits(field(u, i), field(a, i) / n)) << i;
    EXPECT_NEAR(this->length(u), T(1), 4 * this->eps);
  }
  const T huge = std::sqrt(std::numeric_limits<T>::max()) * 2;
  const T tiny = std::sqrt(std::numeric_limits<T>::denorm_min()) / 2;
  const V no_direction[] = {V(), this->unit(1, std::numeric_limits<T>::quiet_NaN()),
                            this->unit(0, T(1)) + this->unit(1, std::numeric_limits<T>::quiet_NaN()),
                            this->unit(0, huge), this->unit(0, tiny)};
  for (const V& a : no_direction) EXPECT_TRUE(same_bits(named<V>::normalize(a), V()));
  // Any positive norm is divided by, however small.
  const T small = std::sqrt(std::numeric_limits<T>::min());
  EXPECT_TRUE(same_bits(named<V>::normalize(this->unit(1, small)), this->unit(1)));
}

TYPED_TEST(CuvecGeometry, ProjIsTheComponentAlongB) {
  using V = TypeParam;
  using T = scalar_of<V>;
  constexpr int last = size_of<V> - 1;
  const V a = make_vec<V>({T(1), T(2), T(3), T(4)});
  EXPECT_TRUE(same_bits(named<V>::proj(a, this->unit(last, T(5))), this->unit(last, T(last + 1))));
  EXPECT_TRUE(same_bits(named<V>::proj(a, V()), V()));

  const std::vector<V> as = random_vecs<V>(14, 200), bs = random_vecs<V>(15, 200);
  for (std::size_t k = 0; k < as.size(); ++k) {
    const V p = named<V>::proj(as[k], bs[k]);
    const V u = named<V>::normalize(bs[k]);
    const T tol = 8 * this->eps * this->length(as[k]);
    // p lies along b, and what is left of a is perpendicular to b.
    EXPECT_NEAR(std::fabs(named<V>::dot(p, u)), this->length(p), tol);
    EXPECT_NEAR(named<V>::dot(as[k] - p, u), T(0), tol);
    EXPECT_TRUE(same_bits(named<V>::proj(as[k], bs[k] * T(-2)), p)) << "depends on the length or sign of b";
  }
}

// The free functions of a type applied to one pair, with the cross product where the
// type has one.
template <class V>
struct pair_of {
  V a, b;
};

template <class V>
struct geometry_results {
  scalar_of<V> dot, norm, cross2;
  V normalized, projected, cross3;
};

struct apply_geometry {
  template <class V>
  ZEMCU_HOSTDEVICE geometry_results<V> operator()(const pair_of<V>& p) const {
    geometry_results<V> r{named<V>::dot(p.a, p.b),  named<V>::norm(p.a),      0,
                          named<V>::normalize(p.a), named<V>::proj(p.a, p.b), V()};
    if constexpr (std::is_same_v<V, cuvec2>) r.cross2 = cuvec2_cross(p.a, p.b);
    if constexpr (std::is_same_v<V, cuvec2f>) r.cross2 = cuvec2f_cross(p.a, p.b);
    if constexpr (std::is_same_v<V, cuvec3>) r.cross3 = cuvec3_cross(p.a, p.b);
    if constexpr (std::is_same_v<V, cuvec3f>) r.cross3 = cuvec3f_cross(p.a, p.b);
    return r;
  }
};

TYPED_TEST(CuvecGeometry, KernelGivesTheHostBits) {
  using V = TypeParam;
  using T = scalar_of<V>;
  const std::vector<V> as = random_vecs<V>(16, 300), bs = random_vecs<V>(17, 300, 1e-3);
  std::vector<pair_of<V>> in;
  for (std::size_t k = 0; k < as.size(); ++k) in.push_back({as[k], bs[k]});
  in.push_back({V(), as[0]});
  in.push_back({as[1], V()});
  in.push_back(
      {this->unit(0, std::numeric_limits<T>::max()), this->unit(1, std::numeric_limits<T>::quiet_NaN())});
  EXPECT_TRUE(host_device_agree(apply_geometry{}, in));
}

template <class V>
class Cuvec3CrossProduct : public ::testing::Test {};
using cuvec3_types = ::testing::Types<cuvec3, cuvec3f>;
TYPED_TEST_SUITE(Cuvec3CrossProduct, cuvec3_types);

TYPED_TEST(Cuvec3CrossProduct, IsRightHandedAntisymmetricAndOrthogonal) {
  using V = TypeParam;
  using T = scalar_of<V>;
  const auto cross = [](const V& a, const V& b) {
    if constexpr (std::is_same_v<V, cuvec3>)
      return cuvec3_cross(a, b);
    else
      return cuvec3f_cross(a, b);
  };
  const V ex(1, 0, 0), ey(0, 1, 0), ez(0, 0, 1);
  EXPECT_TRUE(same_bits(cross(ex, ey), ez));
  EXPECT_TRUE(same_bits(cross(ey, ez), ex));
  EXPECT_TRUE(same_bits(cross(ez, ex), ey));
  EXPECT_TRUE(same_bits(cross(ey, ex), V(0, 0, -1)));
  EXPECT_TRUE(same_bits(cross(ex, ex), V()));

  const T eps = std::numeric_limits<T>::epsilon();
  const std::vector<V> as = random_vecs<V>(21, 200), bs = random_vecs<V>(22, 200);
  for (std::size_t k = 0; k < as.size(); ++k) {
    const V c = cross(as[k], bs[k]), d = cross(bs[k], as[k]);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(field(c, i), -field(d, i));
    const T scale = 8 * eps * std::sqrt(T(3)) * 100 * 100 * 100;
    EXPECT_NEAR(cuvec_dot(c, as[k]), T(0), scale);
    EXPECT_NEAR(cuvec_dot(c, bs[k]), T(0), scale);
  }
}

TEST(Cuvec2CrossProduct, IsTheZOfTheLifted3dCrossProduct) {
  EXPECT_EQ(cuvec2f_cross(cuvec2f(1, 0), cuvec2f(0, 1)), 1.0f);
  EXPECT_EQ(cuvec2f_cross(cuvec2f(0, 1), cuvec2f(1, 0)), -1.0f);
  EXPECT_EQ(cuvec2_cross(cuvec2(2, 3), cuvec2(4, 5)), -2.0);
  const std::vector<cuvec2> as = random_vecs<cuvec2>(23, 100), bs = random_vecs<cuvec2>(24, 100);
  for (std::size_t k = 0; k < as.size(); ++k) {
    const cuvec3 c = cuvec3_cross(cuvec3(as[k].x, as[k].y, 0), cuvec3(bs[k].x, bs[k].y, 0));
    EXPECT_TRUE(same_bits(cuvec2_cross(as[k], bs[k]), c.z));
    const cuvec2f af(float(as[k].x), float(as[k].y)), bf(float(bs[k].x), float(bs[k].y));
    const cuvec3f cf = cuvec3f_cross(cuvec3f(af.x, af.y, 0), cuvec3f(bf.x, bf.y, 0));
    EXPECT_TRUE(same_bits(cuvec2f_cross(af, bf), cf.z));
  }
}

TEST(CuvecGeometryEdges, KnownCases) {
  EXPECT_TRUE(same_bits(cuvec3f_normalize(cuvec3f(3, 0, 4)), cuvec3f(0.6f, 0, 0.8f)));
  EXPECT_TRUE(same_bits(cuvec3_normalize(cuvec3(1e20, 0, 0)), cuvec3(1, 0, 0)));
  EXPECT_TRUE(same_bits(cuvec3f_normalize(cuvec3f(1e20f, 0, 0)), cuvec3f()));
  EXPECT_EQ(cuvec3f_norm(cuvec3f(1e20f, 0, 0)), std::numeric_limits<float>::infinity());
  EXPECT_EQ(cuvec3_norm(cuvec3(1, 1, 0)), std::sqrt(2.0));
  EXPECT_EQ(cuvec3f_norm(cuvec3f(1, 1, 0)), 1.41421356f);
  EXPECT_TRUE(same_bits(cuvec3f_proj(cuvec3f(1, 2, 3), cuvec3f(0, 0, 5)), cuvec3f(0, 0, 3)));
  EXPECT_TRUE(same_bits(cuvec3f_proj(cuvec3f(1, 2, 3), cuvec3f()), cuvec3f()));
}

TEST(Cuvec4Functions, TakeNonConstReferences) {
  static_assert(std::is_invocable_v<decltype(&cuvec4f_dot), cuvec4f&, cuvec4f&>);
  static_assert(!std::is_invocable_v<decltype(&cuvec4f_dot), const cuvec4f&, const cuvec4f&>);
  static_assert(!std::is_invocable_v<decltype(&cuvec4_norm), const cuvec4&>);
  cuvec4 a(1, 2, 3, 4), b(0, 0, 0, 2);
  const cuvec4 a0 = a, b0 = b;
  EXPECT_EQ(cuvec4_dot(a, b), 8.0);
  EXPECT_EQ(cuvec4_norm(a), std::sqrt(30.0));
  EXPECT_TRUE(same_bits(cuvec4_proj(a, b), cuvec4(0, 0, 0, 4)));
  EXPECT_TRUE(same_bits(cuvec4_normalize(b), cuvec4(0, 0, 0, 1)));
  EXPECT_TRUE(same_bits(a, a0) && same_bits(b, b0)) << "an argument was modified";
}

}  // namespace
}  // namespace zemcuda::testing
