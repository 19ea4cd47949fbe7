// The operators every matrix type has: layout, construction, element access, the
// elementwise and scalar arithmetic, the matrix and matrix-vector products and the
// transpose, over all six types, on the host and in a kernel.

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <type_traits>
#include <vector>

#include "cumat_test_support.cuh"
#include "support/kernel_harness.cuh"

namespace zemcuda::testing {
namespace {

template <class M>
class CumatOps : public ::testing::Test {
 protected:
  using T = elem_of<M>;
  static constexpr int N = order_of<M>;
  // 1, 2, 3, ... in row-major reading order: element (i, j) is 1 + N i + j.
  static M counting() {
    std::vector<T> r;
    for (int k = 0; k < N * N; ++k) r.push_back(T(k + 1));
    return from_rows<M>(r);
  }
};
TYPED_TEST_SUITE(CumatOps, all_cumat_types);

TYPED_TEST(CumatOps, IsAPlainColumnMajorRecord) {
  using M = TypeParam;
  using T = elem_of<M>;
  constexpr int N = order_of<M>;
  static_assert(sizeof(M) == N * N * sizeof(T));
  static_assert(std::is_standard_layout_v<M> && std::is_trivially_copyable_v<M>);
  static_assert(std::is_trivially_destructible_v<M>);
  static_assert(!std::is_convertible_v<const T*, M>, "a pointer must not turn into a matrix unasked");

  const M zero;
  const std::vector<unsigned char> zero_bytes(sizeof(M), 0);
  EXPECT_EQ(std::memcmp(&zero, zero_bytes.data(), sizeof(M)), 0) << "not +0 in every element";

  const M A = this->counting();
  for (int i = 0; i < N; ++i)
    for (int j = 0; j < N; ++j) EXPECT_EQ(A.m[i + N * j], T(1 + N * i + j)) << i << "," << j;

  // The pointer constructor reads storage order as it is.
  const M B(A.m);
  EXPECT_TRUE(same_bits(A, B));
  EXPECT_EQ(A.data(), &A.m[0]);
}

TEST(Cumat3fExample, RowsInColumnsOut) {
  const cumat3f A(1, 2, 3, 4, 5, 6, 7, 8, 9);
  const float stored[] = {1, 4, 7, 2, 5, 8, 3, 6, 9};
  for (int k = 0; k < 9; ++k) EXPECT_EQ(A.m[k], stored[k]) << k;
  EXPECT_EQ(A(0, 2), 3);
  EXPECT_EQ(A[2], 7);
}

TYPED_TEST(CumatOps, ElementAccessNeverLeavesTheRecord) {
  using M = TypeParam;
  constexpr int N = order_of<M>;
  M A = this->counting();
  const M& cA = A;
  for (int k : {0, 1, N * N - 1, N * N, N * N + 5, -1, -N, INT_MIN, INT_MAX}) {
    const int selected = (k >= 1 && k <= N * N - 1) ? k : 0;
    EXPECT_EQ(&A[k], &A.m[selected]) << "index " << k;
    EXPECT_EQ(&cA[k], &A.m[selected]) << "index " << k;
  }
  // (i, j) is the flat index i + N j, not checked row by row and column by column.
  struct pair_case {
    int i, j;
    long long flat;
  };
  const pair_case pairs[] = {{0, 0, 0},
                             {N - 1, N - 1, N * N - 1},
                             {N, 0, N},  // row N: lands in column 1
                             {-1, 1, N - 1},
                             {0, N, N * N},
                             {N + 3, N + 3, (N + 3) * (N + 1)},
                             {INT_MAX, INT_MAX, (long long)INT_MAX * (N + 1)},
                             {INT_MIN, 1, (long long)INT_MIN + N}};
  for (const pair_case& p : pairs) {
    const int selected = (p.flat >= 1 && p.flat <= N * N - 1) ? int(p.flat) : 0;
    EXPECT_EQ(&A(p.i, p.j), &A.m[selected]) << p.i << "," << p.j;
    EXPECT_EQ(&A.at(p.i, p.j), &A.m[selected]) << p.i << "," << p.j;
    EXPECT_EQ(&cA(p.i, p.j), &A.m[selected]) << p.i << "," << p.j;
    EXPECT_EQ(&cA.at(p.i, p.j), &A.m[selected]) << p.i << "," << p.j;
  }
  A[N * N] = 42;  // writes m[0]
  A(N, N) += 1;   // and so does this (flat index N (N + 1))
  EXPECT_EQ(A.m[0], 43);
}

TEST(Cumat2Example, OutOfRangePairs) {
  cumat2 A(1, 2, 3, 4);
  EXPECT_EQ(&A[4], &A.m[0]);
  EXPECT_EQ(&A[-1], &A.m[0]);
  EXPECT_EQ(&A(0, 2), &A.m[0]);
  EXPECT_EQ(&A(5, 5), &A.m[0]);
  EXPECT_EQ(A(2, 0), 2) << "row 0, column 1";
}

TYPED_TEST(CumatOps, ElementwiseAndScalarArithmetic) {
  using M = TypeParam;
  using T = elem_of<M>;
  constexpr int N = order_of<M>;
  const std::vector<M> as = random_mats<M>(31, 50, 100), bs = random_mats<M>(32, 50, 100);
  const T s = T(3);
  for (std::size_t n = 0; n < as.size(); ++n) {
    const M &A = as[n], &B = bs[n];
    const M sum = A + B, diff = A - B, times = A * s, stimes = s * A, quot = A / s, neg = -A;
    for (int k = 0; k < N * N; ++k) {
      EXPECT_TRUE(same_bits(sum.m[k], T(A.m[k] + B.m[k])));
      EXPECT_TRUE(same_bits(diff.m[k], T(A.m[k] - B.m[k])));
      EXPECT_TRUE(same_bits(times.m[k], T(A.m[k] * s)));
      EXPECT_TRUE(same_bits(stimes.m[k], T(s * A.m[k])));
      EXPECT_TRUE(same_bits(quot.m[k], T(A.m[k] / s))) << "not a true division";
      EXPECT_TRUE(same_bits(neg.m[k], T(-A.m[k])));
    }
    M c = A;
    EXPECT_EQ(&(c += B), &c);
    EXPECT_TRUE(same_bits(c, sum));
    c = A;
    EXPECT_EQ(&(c -= B), &c);
    EXPECT_TRUE(same_bits(c, diff));
    c = A;
    EXPECT_EQ(&(c *= s), &c);
    EXPECT_TRUE(same_bits(c, times));
    c = A;
    EXPECT_EQ(&(c /= s), &c);
    EXPECT_TRUE(same_bits(c, quot));
  }
  // Negation flips the sign of zero; division by zero follows IEEE.
  EXPECT_TRUE(std::signbit((-M()).m[0]));
  const M byzero = this->counting() / T(0);
  for (int k = 0; k < N * N; ++k) EXPECT_EQ(byzero.m[k], std::numeric_limits<T>::infinity());
}

TYPED_TEST(CumatOps, ProductsSumOverKInAscendingOrder) {
  using M = TypeParam;
  using T = elem_of<M>;
  using V = vec_of<M>;
  constexpr int N = order_of<M>;
  const std::vector<M> as = random_mats<M>(33, 100, 10), bs = random_mats<M>(34, 100, 10);
  const std::vector<V> vs = random_vecs<V>(35, 100, 10);
  for (std::size_t n = 0; n < as.size(); ++n) {
    const M &A = as[n], &B = bs[n];
    const M C = A * B;
    for (int i = 0; i < N; ++i)
      for (int j = 0; j < N; ++j) {
        T s = el(A, i, 0) * el(B, 0, j);
        for (int k = 1; k < N; ++k) s = s + el(A, i, k) * el(B, k, j);
        EXPECT_TRUE(same_bits(el(C, i, j), s)) << i << "," << j;
      }
    const V Av = A * vs[n], vA = vs[n] * A;
    for (int i = 0; i < N; ++i) {
      T row = el(A, i, 0) * field(vs[n], 0), col = field(vs[n], 0) * el(A, 0, i);
      for (int k = 1; k < N; ++k) {
        row = row + el(A, i, k) * field(vs[n], k);
        col = col + field(vs[n], k) * el(A, k, i);
      }
      EXPECT_TRUE(same_bits(field(Av, i), row)) << i;
      EXPECT_TRUE(same_bits(field(vA, i), col)) << i;
    }
    // A *= B works from copies of both, so A *= A squares A.
    M c = A;
    EXPECT_EQ(&(c *= B), &c);
    EXPECT_TRUE(same_bits(c, C));
    c = A;
    c *= c;
    EXPECT_TRUE(same_bits(c, A * A));
  }
}

TEST(CumatExamples, Products) {
  const cuvec3f v(1, 2, 3);
  EXPECT_TRUE(same_bits(cumat3f_eye() * v, v));
  const cumat3f P(0, 1, 0, 0, 0, 1, 1, 0, 0);
  EXPECT_TRUE(same_bits(P * v, cuvec3f(2, 3, 1)));
  EXPECT_TRUE(same_bits(v * P, cuvec3f(3, 1, 2)));
  cumat2 A(1, 2, 3, 4);
  A *= A;
  EXPECT_TRUE(same_bits(A, cumat2(7, 10, 15, 22)));
}

TYPED_TEST(CumatOps, TransposeSwapsRowsAndColumns) {
  using M = TypeParam;
  constexpr int N = order_of<M>;
  for (const M& A : random_mats<M>(36, 20)) {
    const M At = A.transpose();
    for (int i = 0; i < N; ++i)
      for (int j = 0; j < N; ++j) EXPECT_TRUE(same_bits(el(At, i, j), el(A, j, i)));
    EXPECT_TRUE(same_bits(At.transpose(), A));
  }
  // (A B)^T = B^T A^T, up to the order in which each sum is taken.
  const std::vector<M> as = random_mats<M>(37, 20), bs = random_mats<M>(38, 20);
  for (std::size_t n = 0; n < as.size(); ++n) {
    const M l = (as[n] * bs[n]).transpose(), r = bs[n].transpose() * as[n].transpose();
    for (int k = 0; k < N * N; ++k) EXPECT_NEAR(l.m[k], r.m[k], 2 * N * eps_of<M>);
  }
}

// Every operator of this file on one pair of matrices and one vector.
template <class M>
struct ops_input {
  M a, b;
  vec_of<M> v;
  elem_of<M> s;
};

template <class M>
struct ops_results {
  M sum, diff, prod, scaled, lscaled, quot, neg, squared, transposed;
  vec_of<M> av, va;
};

struct apply_ops {
  template <class M>
  ZEMCU_HOSTDEVICE ops_results<M> operator()(const ops_input<M>& in) const {
    M squared = in.a;
    squared *= squared;
    return {in.a + in.b, in.a - in.b, in.a * in.b, in.a * in.s,          in.s * in.a, in.a / in.s,
            -in.a,       squared,     in.a.transpose(), in.a * in.v, in.v * in.a};
  }
};

TYPED_TEST(CumatOps, KernelGivesTheHostBits) {
  using M = TypeParam;
  using V = vec_of<M>;
  using T = elem_of<M>;
  const std::vector<M> as = random_mats<M>(39, 200, 100), bs = random_mats<M>(40, 200, 100);
  const std::vector<V> vs = random_vecs<V>(41, 200);
  std::vector<ops_input<M>> in;
  for (std::size_t n = 0; n < as.size(); ++n) in.push_back({as[n], bs[n], vs[n], T(n % 7) - T(3)});
  EXPECT_TRUE(host_device_agree(apply_ops{}, in));
}

}  // namespace
}  // namespace zemcuda::testing
