// Determinants, inverses, rotations and Hodge duals of the matrix types: the written
// operation orders, each size's singularity test, identities on random inputs with
// tolerances from the element type, and the same calls in a kernel.

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <limits>
#include <type_traits>
#include <vector>

#include "core/zemcu_constants.cuh"
#include "cumat_test_support.cuh"
#include "support/kernel_harness.cuh"

namespace zemcuda::testing {
namespace {

// det() and inverse() are not const members: these take copies.
template <class M>
ZEMCU_HOSTDEVICE elem_of<M> det_of(M A) {
  return A.det();
}
template <class M>
ZEMCU_HOSTDEVICE M inverse_of(M A) {
  return A.inverse();
}

// The product of the rows' sums of absolute values: it bounds the sum of the absolute
// values of the terms of the determinant's expansion.
template <class M>
long double term_bound(const std::vector<long double>& a) {
  constexpr int N = order_of<M>;
  long double p = 1;
  for (int i = 0; i < N; ++i) {
    long double s = 0;
    for (int j = 0; j < N; ++j) s += std::fabs(a[i + N * j]);
    p *= s;
  }
  return p;
}
template <class M>
long double term_bound(const M& A) {
  return term_bound<M>(std::vector<long double>(std::begin(A.m), std::end(A.m)));
}

template <class M>
class CumatGeometry : public ::testing::Test {};
TYPED_TEST_SUITE(CumatGeometry, all_cumat_types);

TYPED_TEST(CumatGeometry, DetIsTheFullExpansion) {
  using M = TypeParam;
  using T = elem_of<M>;
  constexpr int N = order_of<M>;
  EXPECT_EQ(det_of(cumat_eye<T, N>()), T(1));
  for (const M& A : random_mats<M>(51, 300)) {
    const T d = det_of(A);
    // The terms in the order written for 2 x 2 and 3 x 3.
    if constexpr (N == 2) EXPECT_TRUE(same_bits(d, T(el(A, 0, 0) * el(A, 1, 1) - el(A, 0, 1) * el(A, 1, 0))));
    if constexpr (N == 3) {
      const auto a = [&](int i, int j) { return el(A, i, j); };
      const T w = a(0, 0) * a(1, 1) * a(2, 2) + a(0, 1) * a(1, 2) * a(2, 0) + a(0, 2) * a(1, 0) * a(2, 1) -
                  a(2, 0) * a(1, 1) * a(0, 2) - a(2, 1) * a(1, 2) * a(0, 0) - a(2, 2) * a(1, 0) * a(0, 1);
      EXPECT_TRUE(same_bits(d, w));
    }
    EXPECT_NEAR(d, exact_det(A), 32 * eps_of<M> * term_bound(A));
    EXPECT_NEAR(det_of(A.transpose()), d, 64 * eps_of<M> * term_bound(A));
  }
  // det(A B) = det(A) det(B), the error growing with the elements of A B.
  const std::vector<M> as = random_mats<M>(52, 300), bs = random_mats<M>(53, 300);
  for (std::size_t n = 0; n < as.size(); ++n) {
    const T lhs = det_of(M(as[n] * bs[n])), rhs = det_of(as[n]) * det_of(bs[n]);
    std::vector<long double> ab = exact_product(as[n], bs[n]);
    for (long double& e : ab) e = std::fabs(e);
    EXPECT_NEAR(lhs, rhs, 64 * N * eps_of<M> * term_bound<M>(ab)) << "pair " << n;
  }
}

TYPED_TEST(CumatGeometry, InverseTimesMatrixIsNearTheIdentity) {
  using M = TypeParam;
  using T = elem_of<M>;
  constexpr int N = order_of<M>;
  const M I = cumat_eye<T, N>();
  for (const M& A : well_conditioned_mats<M>(54, 300)) {
    const M X = inverse_of(A);
    const M left = X * A, right = A * X;
    for (int k = 0; k < N * N; ++k) {
      EXPECT_NEAR(left.m[k], I.m[k], 16 * N * eps_of<M>) << k;
      EXPECT_NEAR(right.m[k], I.m[k], 16 * N * eps_of<M>) << k;
    }
  }
}

// The adjugate: element (i, j) of the inverse is (-1)^(i+j) minor(j, i), scaled by a true
// division per element for 2 x 2 and by r = 1/det, computed once in the element type, for
// 3 x 3 and 4 x 4. Minors of 3 x 3 matrices as written: the products of the remaining
// rows (in ascending order) across, minus down.
TYPED_TEST(CumatGeometry, InverseScalesTheAdjugate) {
  using M = TypeParam;
  using T = elem_of<M>;
  constexpr int N = order_of<M>;
  for (const M& A : random_mats<M>(55, 200)) {
    const M X = inverse_of(A);
    const T d = det_of(A), r = T(1) / d;
    for (int i = 0; i < N; ++i)
      for (int j = 0; j < N; ++j) {
        int rows[N - 1], cols[N - 1];
        for (int k = 0, n = 0; k < N; ++k)
          if (k != j) rows[n++] = k;
        for (int k = 0, n = 0; k < N; ++k)
          if (k != i) cols[n++] = k;
        T minor;
        if constexpr (N == 2) minor = el(A, rows[0], cols[0]);
        if constexpr (N == 3)
          minor = el(A, rows[0], cols[0]) * el(A, rows[1], cols[1]) - el(A, rows[0], cols[1]) * el(A, rows[1], cols[0]);
        if constexpr (N == 4) {
          basic_cumat<T, 3> S;
          for (int a = 0; a < 3; ++a)
            for (int b = 0; b < 3; ++b) S.m[a + 3 * b] = el(A, rows[a], cols[b]);
          minor = det_of(S);
        }
        const T cofactor = (i + j) % 2 == 0 ? minor : -minor;
        const T expected = N == 2 ? T(cofactor / d) : T(cofactor * r);
        EXPECT_TRUE(same_bits(el(X, i, j), expected)) << i << "," << j;
      }
  }
}

template <class M>
void expect_every_element(const M& A, elem_of<M> v, const char* what) {
  for (int k = 0; k < order_of<M> * order_of<M>; ++k) {
    if (std::isnan(v))
      EXPECT_TRUE(std::isnan(A.m[k])) << what << " element " << k;
    else
      EXPECT_EQ(A.m[k], v) << what << " element " << k;
  }
}

TEST(CumatInverse, SingularityTestBySizeAndPrecision) {
  constexpr double dinf = std::numeric_limits<double>::infinity(), dnan = std::numeric_limits<double>::quiet_NaN();
  constexpr float finf_ = std::numeric_limits<float>::infinity(), fnan_ = std::numeric_limits<float>::quiet_NaN();
  // 2 x 2 and 3 x 3: only a determinant of exactly 0, however small the others are; a
  // NaN determinant carries on into every element.
  expect_every_element(inverse_of(cumat2(1, 2, 2, 4)), dinf, "cumat2 rank 1");
  expect_every_element(inverse_of(cumat2f(1, 2, 2, 4)), finf_, "cumat2f rank 1");
  expect_every_element(inverse_of(cumat3f(1, 2, 3, 4, 5, 6, 7, 8, 9)), finf_, "cumat3f rank 2");
  expect_every_element(inverse_of(cumat3()), dinf, "cumat3 zero");
  expect_every_element(inverse_of(cumat2(dnan, 0, 0, 1)), dnan, "cumat2 NaN");
  expect_every_element(inverse_of(diagonal<cumat3>({dnan, 1, 1})), dnan, "cumat3 NaN");
  expect_every_element(inverse_of(diagonal<cumat3f>({1, fnan_, 1})), fnan_, "cumat3f NaN");
  const cumat3 tiny = inverse_of(diagonal<cumat3>({1e-9, 1, 1}));
  EXPECT_NEAR(el(tiny, 0, 0), 1e9, 1e9 * 1e-15);
  EXPECT_NEAR(el(tiny, 1, 1), 1, 1e-15);
  EXPECT_EQ(el(inverse_of(diagonal<cumat3>({1e-300, 1, 1})), 0, 0), 1 / 1e-300);

  // 4 x 4: |det| <= 1e-7 in double, and NaN, are singular.
  expect_every_element(inverse_of(diagonal<cumat4>({1e-7, 1, 1, 1})), dinf, "cumat4 det 1e-7");
  expect_every_element(inverse_of(diagonal<cumat4>({-1e-7, 1, 1, 1})), dinf, "cumat4 det -1e-7");
  expect_every_element(inverse_of(diagonal<cumat4>({1, 1, 1e-4, 1e-4})), dinf, "cumat4 det 1e-8");
  expect_every_element(inverse_of(diagonal<cumat4>({1, dnan, 1, 1})), dinf, "cumat4 NaN");
  expect_every_element(inverse_of(diagonal<cumat4f>({1, 1, fnan_, 1})), finf_, "cumat4f NaN");
  const double above = std::nextafter(1e-7, 1.0);
  EXPECT_EQ(el(inverse_of(diagonal<cumat4>({above, 1, 1, 1})), 0, 0), 1 / above);
  // The float nearest 1e-7 widens to 1.0000000116860974e-07, above the double 1e-7.
  ASSERT_GT(double(1e-7f), 1e-7);
  const cumat4f f = inverse_of(diagonal<cumat4f>({1e-7f, 1, 1, 1}));
  EXPECT_EQ(el(f, 0, 0), 1.0f / 1e-7f);
  EXPECT_EQ(el(f, 1, 1), 1e-7f * (1.0f / 1e-7f));
  EXPECT_EQ(el(inverse_of(diagonal<cumat4f>({-1e-7f, 1, 1, 1})), 0, 0), 1.0f / -1e-7f);
  const cumat4 two = inverse_of(diagonal<cumat4>({2, 1, 1, 1})), half = diagonal<cumat4>({0.5, 1, 1, 1});
  for (int k = 0; k < 16; ++k) EXPECT_EQ(two.m[k], half.m[k]) << k;
}

TEST(CumatInverse, Example2x2) {
  cumat2 A(1, 2, 3, 4);
  EXPECT_EQ(A.det(), -2);
  EXPECT_TRUE(same_bits(A.inverse(), cumat2(-2, 1, 1.5, -0.5)));
}

template <class M>
class Cumat2Rotation : public ::testing::Test {};
using cumat2_types = ::testing::Types<cumat2, cumat2f>;
TYPED_TEST_SUITE(Cumat2Rotation, cumat2_types);

template <class T>
ZEMCU_HOSTDEVICE basic_cumat<T, 2> rot2(const T& t) {
  if constexpr (std::is_same_v<T, double>)
    return cumat2_rot_from_angle(t);
  else
    return cumat2f_rot_from_angle(t);
}

TYPED_TEST(Cumat2Rotation, TurnsCounterClockwise) {
  using M = TypeParam;
  using T = elem_of<M>;
  using V = vec_of<M>;
  const V e = rot2(T(pi / 2)) * V(1, 0);
  EXPECT_NEAR(e.x, 0, 2 * eps_of<M>);
  EXPECT_NEAR(e.y, 1, 2 * eps_of<M>);

  std::mt19937 rng(56);
  std::uniform_real_distribution<double> angle(-10, 10);
  const std::vector<V> vs = random_vecs<V>(57, 200, 1);
  for (const V& v : vs) {
    const T t = T(angle(rng));
    const M R = rot2(t);
    // Sine and cosine of the element type.
    EXPECT_TRUE(same_bits(el(R, 0, 0), T(std::cos(t))));
    EXPECT_TRUE(same_bits(el(R, 1, 1), T(std::cos(t))));
    EXPECT_TRUE(same_bits(el(R, 1, 0), T(std::sin(t))));
    EXPECT_TRUE(same_bits(el(R, 0, 1), T(-std::sin(t))));
    EXPECT_NEAR(det_of(R), 1, 4 * eps_of<M>);
    const V w = R * v;
    const T vv = cuvec_dot(v, v);
    EXPECT_NEAR(cuvec_cross2(v, w), std::sin(t) * vv, 8 * eps_of<M>) << "angle " << t;
    EXPECT_NEAR(cuvec_dot(v, w), std::cos(t) * vv, 8 * eps_of<M>) << "angle " << t;
  }
}

template <class M>
class Cumat3Geometry : public ::testing::Test {};
using cumat3_types = ::testing::Types<cumat3, cumat3f>;
TYPED_TEST_SUITE(Cumat3Geometry, cumat3_types);

TYPED_TEST(Cumat3Geometry, HodgeDualIsTheNegativeCrossProductMatrix) {
  using M = TypeParam;
  using T = elem_of<M>;
  using V = vec_of<M>;
  EXPECT_TRUE(same_bits(hodge_dual(V(1, 2, 3)), M(0, 3, -2, -3, 0, 1, 2, -1, 0)));
  EXPECT_TRUE(same_bits(hodge_dual(M(0, 3, -2, -3, 0, 1, 2, -1, 0)), V(1, 2, 3)));
  const std::vector<V> vs = random_vecs<V>(58, 200), ws = random_vecs<V>(59, 200);
  for (std::size_t n = 0; n < vs.size(); ++n) {
    const M H = hodge_dual(vs[n]);
    EXPECT_TRUE(same_bits(hodge_dual(H), vs[n]));
    const V hw = H * ws[n], cross = cuvec_cross3(ws[n], vs[n]);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(field(hw, i), field(cross, i)) << i;
  }
  // Of any matrix it takes the vector of the antisymmetric part; symmetric ones give 0.
  for (const M& A : random_mats<M>(60, 100)) {
    const V a = hodge_dual(A);
    EXPECT_TRUE(same_bits(a, V(T(0.5) * (A(1, 2) - A(2, 1)), T(0.5) * (A(2, 0) - A(0, 2)), T(0.5) * (A(0, 1) - A(1, 0)))));
    EXPECT_TRUE(same_bits(hodge_dual(M(A + A.transpose())), V()));
  }
  EXPECT_TRUE(same_bits(cumat3_eye(), diagonal<cumat3>({1, 1, 1})));
  EXPECT_TRUE(same_bits(cumat3f_eye(), diagonal<cumat3f>({1, 1, 1})));
  EXPECT_TRUE(same_bits(cumat3_zeros(), cumat3()));
  EXPECT_TRUE(same_bits(cumat3f_zeros(), cumat3f()));
}

TEST(Cumat3fRotation, QuarterTurnAboutZ) {
  const cumat3f R = rotmat_from_axisangle(cuvec3f(0, 0, 5), pif / 2);
  const float c = std::cos(pif / 2);  // the float cosine, about -4.37e-8
  EXPECT_EQ(el(R, 0, 1), 1);
  EXPECT_EQ(el(R, 1, 0), -1);
  EXPECT_EQ(el(R, 2, 2), 1);
  EXPECT_EQ(el(R, 0, 0), c);
  EXPECT_EQ(el(R, 1, 1), c);
  for (int k : {2, 5, 6, 7}) EXPECT_EQ(R.m[k], 0) << k;
  const cuvec3f v = R * cuvec3f(1, 0, 0);
  EXPECT_NEAR(v.x, 0, 1e-7);
  EXPECT_EQ(v.y, -1);
  EXPECT_EQ(v.z, 0);
}

TYPED_TEST(Cumat3Geometry, RotationFromAxisAndAngle) {
  using M = TypeParam;
  using T = elem_of<M>;
  using V = vec_of<M>;
  const M I = cumat_eye<T, 3>();
  for (T t : {T(0), T(1), T(pi), T(-2.5), T(100)})
    for (int k = 0; k < 9; ++k) EXPECT_EQ(rotmat_from_axisangle(V(), t).m[k], I.m[k]) << "angle " << t;

  std::mt19937 rng(61);
  std::uniform_real_distribution<double> angle(-4, 4);
  const std::vector<V> axes = random_vecs<V>(62, 300, 10), vs = random_vecs<V>(63, 300, 1);
  const T tol = 16 * eps_of<M>;
  for (std::size_t n = 0; n < axes.size(); ++n) {
    const T t = T(angle(rng));
    const M R = rotmat_from_axisangle(axes[n], t);
    const M RtR = R.transpose() * R;
    for (int k = 0; k < 9; ++k) EXPECT_NEAR(RtR.m[k], I.m[k], tol) << "orthogonal";
    EXPECT_NEAR(det_of(R), 1, tol);
    const V u = cuvec_normalize(axes[n]);
    const V fixed = R * u;
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(field(fixed, i), field(u, i), tol) << "axis moves";
    // R v turns v by -t about u (right-hand rule), v R by +t.
    const V p = vs[n] - cuvec_proj(vs[n], u);
    const T pp = cuvec_dot(p, p);
    EXPECT_NEAR(cuvec_dot(cuvec_cross3(p, R * p), u), -std::sin(t) * pp, tol) << "angle " << t;
    EXPECT_NEAR(cuvec_dot(cuvec_cross3(p, p * R), u), std::sin(t) * pp, tol) << "angle " << t;
    EXPECT_NEAR(cuvec_dot(p, R * p), std::cos(t) * pp, tol) << "angle " << t;
  }
}

// det, inverse and the geometric functions of one matrix.
template <class M>
struct geometry_results {
  elem_of<M> det;
  M inverse, special;
  vec_of<M> dual;
};

struct apply_geometry {
  template <class M>
  ZEMCU_HOSTDEVICE geometry_results<M> operator()(const M& A) const {
    using T = elem_of<M>;
    geometry_results<M> r{det_of(A), inverse_of(A), M(), vec_of<M>()};
    if constexpr (order_of<M> == 2) r.special = rot2(A.m[0]);
    if constexpr (order_of<M> == 3) {
      const vec_of<M> axis(A.m[0], A.m[1], A.m[2]);
      r.special = rotmat_from_axisangle(axis, A.m[3]) + hodge_dual(axis);
      r.dual = hodge_dual(A);
      if constexpr (std::is_same_v<T, double>) r.special += cumat3_eye() + cumat3_zeros();
      if constexpr (std::is_same_v<T, float>) r.special += cumat3f_eye() + cumat3f_zeros();
    }
    return r;
  }
};

TYPED_TEST(CumatGeometry, KernelGivesTheHostBits) {
  using M = TypeParam;
  using T = elem_of<M>;
  std::vector<M> in = random_mats<M>(64, 300, 3);
  const std::vector<M> good = well_conditioned_mats<M>(65, 50);
  in.insert(in.end(), good.begin(), good.end());
  in.push_back(M());
  in.push_back(diagonal<M>({T(1e-7), 1, 1, 1}));
  in.push_back(diagonal<M>({std::numeric_limits<T>::quiet_NaN(), 1, 1, 1}));
  EXPECT_TRUE(host_device_agree(apply_geometry{}, in, same_values_of<T>{}));
}

}  // namespace
}  // namespace zemcuda::testing
