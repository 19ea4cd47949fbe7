#ifndef ZEMCU_TESTS_CUMAT_TEST_SUPPORT_CUH
#define ZEMCU_TESTS_CUMAT_TEST_SUPPORT_CUH

// Shared by the matrix tests: the type list, matrices from rows, random and
// well-conditioned matrices from fixed seeds, and reference arithmetic in long double.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "cuvec_test_support.cuh"
#include "support/kernel_harness.cuh"

namespace zemcuda::testing {

using all_cumat_types = ::testing::Types<cumat2, cumat2f, cumat3, cumat3f, cumat4, cumat4f>;

template <class M>
using elem_of = typename M::value_type;

template <class M>
struct order;
template <class T, int N>
struct order<basic_cumat<T, N>> {
  static constexpr int value = N;
};
template <class M>
constexpr int order_of = order<M>::value;

template <class M>
using vec_of = cumat_vector_t<elem_of<M>, order_of<M>>;

template <class M>
constexpr elem_of<M> eps_of = std::numeric_limits<elem_of<M>>::epsilon();

// Element (i, j) read straight from the storage, independent of the access operators.
template <class M>
elem_of<M> el(const M& A, int i, int j) {
  return A.m[i + order_of<M> * j];
}

// The matrix whose rows, read left to right and top to bottom, are r, through the
// element constructor.
template <class M>
M from_rows(const std::vector<elem_of<M>>& r) {
  if constexpr (order_of<M> == 2) return M(r.at(0), r.at(1), r.at(2), r.at(3));
  if constexpr (order_of<M> == 3) return M(r.at(0), r.at(1), r.at(2), r.at(3), r.at(4), r.at(5), r.at(6), r.at(7), r.at(8));
  if constexpr (order_of<M> == 4)
    return M(r.at(0), r.at(1), r.at(2), r.at(3), r.at(4), r.at(5), r.at(6), r.at(7), r.at(8), r.at(9), r.at(10), r.at(11),
             r.at(12), r.at(13), r.at(14), r.at(15));
}

template <class M>
M diagonal(const std::vector<elem_of<M>>& d) {
  M A;
  for (int k = 0; k < order_of<M>; ++k) A.m[k + order_of<M> * k] = d.at(k);
  return A;
}

// Elements uniform in [-lim, lim].
template <class M>
std::vector<M> random_mats(std::uint32_t seed, int n, double lim = 1.0) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> u(-lim, lim);
  std::vector<M> out(n);
  for (M& A : out)
    for (auto& e : A.m) e = elem_of<M>(u(rng));
  return out;
}

// Off-diagonal elements in [-1, 1] and diagonal elements in [2N - 1, 2N + 1] (either
// sign): strictly diagonally dominant, with a condition number below 3.
template <class M>
std::vector<M> well_conditioned_mats(std::uint32_t seed, int n) {
  constexpr int N = order_of<M>;
  std::vector<M> out = random_mats<M>(seed, n);
  std::mt19937 rng(seed + 1);
  for (M& A : out)
    for (int k = 0; k < N; ++k) {
      elem_of<M>& d = A.m[k + N * k];
      d = elem_of<M>((rng() & 1 ? 2 * N : -2 * N) + d);
    }
  return out;
}

// The product A B in long double.
template <class M>
std::vector<long double> exact_product(const M& A, const M& B) {
  constexpr int N = order_of<M>;
  std::vector<long double> c(N * N, 0.0L);
  for (int i = 0; i < N; ++i)
    for (int j = 0; j < N; ++j)
      for (int k = 0; k < N; ++k) c[i + N * j] += (long double)el(A, i, k) * el(B, k, j);
  return c;
}

// The determinant in long double by Gaussian elimination with partial pivoting.
template <class M>
long double exact_det(const M& A) {
  constexpr int N = order_of<M>;
  long double a[N][N];
  for (int i = 0; i < N; ++i)
    for (int j = 0; j < N; ++j) a[i][j] = el(A, i, j);
  long double det = 1;
  for (int c = 0; c < N; ++c) {
    int p = c;
    for (int r = c + 1; r < N; ++r)
      if (std::fabs(a[r][c]) > std::fabs(a[p][c])) p = r;
    if (a[p][c] == 0) return 0;
    if (p != c) {
      for (int j = 0; j < N; ++j) std::swap(a[p][j], a[c][j]);
      det = -det;
    }
    det *= a[c][c];
    for (int r = c + 1; r < N; ++r) {
      const long double f = a[r][c] / a[c][c];
      for (int j = c; j < N; ++j) a[r][j] -= f * a[c][j];
    }
  }
  return det;
}

// The product of the row lengths: Hadamard's bound on |det A|, and the scale of the
// rounding error of a determinant formed from A's elements.
template <class M>
long double hadamard(const M& A) {
  constexpr int N = order_of<M>;
  long double h = 1;
  for (int i = 0; i < N; ++i) {
    long double s = 0;
    for (int j = 0; j < N; ++j) s += (long double)el(A, i, j) * el(A, i, j);
    h *= std::sqrt(s);
  }
  return h;
}

}  // namespace zemcuda::testing

#endif
