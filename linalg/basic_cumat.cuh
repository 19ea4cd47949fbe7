#ifndef ZEMCU_BASIC_CUMAT_CUH
#define ZEMCU_BASIC_CUMAT_CUH

// The record behind the square matrices: basic_cumat<T, N> holds exactly the N x N
// elements m of type T in column-major order, element (i, j) (row i, column j, both
// from 0) at m[i + N*j], and nothing else, so it is copied as a plain value. The named
// types (cumat3f = basic_cumat<float, 3>, ...) are aliases of it, declared with their
// free functions in the header of the vector of the same size and precision.
//
// Default construction gives the zero matrix; the element constructor takes the N*N
// elements in row-major reading order; the pointer constructor copies N*N elements in
// storage order. Element access never leaves the record: A[k] is m[k] for
// 1 <= k <= N*N - 1 and m[0] for every other k, and A(i, j) and A.at(i, j) are
// A[i + N*j], so a pair outside the matrix whose flat index falls inside lands on
// another element. Arithmetic is plain IEEE arithmetic in T; sums run in index order.

#include <cstddef>
#include <type_traits>
#include <utility>

#include "../core/zemcu_constants.cuh"
#include "basic_cuvec.cuh"
#include "zemcu_precision_math.cuh"

namespace zemcuda {

template <class T, int N>
struct basic_cumat;

namespace cumat_detail {

template <class T, int N>
struct column;
template <class T>
struct column<T, 2> {
  using type = basic_cuvec2<T>;
};
template <class T>
struct column<T, 3> {
  using type = basic_cuvec3<T>;
};
template <class T>
struct column<T, 4> {
  using type = basic_cuvec4<T>;
};

// The storage index that a flat index k selects among N*N elements: k itself when
// 1 <= k <= N*N - 1, otherwise 0. Taken as a wide integer, so that i + N*j cannot
// overflow on the way.
template <int N>
ZEMCU_HOSTDEVICE int storage_index(const long long& k) {
  return (k >= 1 && k < N * N) ? int(k) : 0;
}

}  // namespace cumat_detail

// The vector type an N x N matrix of T multiplies: basic_cuvec2<T>, 3 or 4.
template <class T, int N>
using cumat_vector_t = typename cumat_detail::column<T, N>::type;

template <class T, int N>
struct basic_cumat {
  static_assert(N >= 2 && N <= 4, "matrices are 2x2, 3x3 or 4x4");
  using value_type = T;

  T m[N * N];

  ZEMCU_HOSTDEVICE basic_cumat() : m{} {}
  template <int K = N, std::enable_if_t<K == 2, int> = 0>
  ZEMCU_HOSTDEVICE basic_cumat(const T& a00, const T& a01, const T& a10, const T& a11) : m{a00, a10, a01, a11} {}
  template <int K = N, std::enable_if_t<K == 3, int> = 0>
  ZEMCU_HOSTDEVICE basic_cumat(const T& a00, const T& a01, const T& a02, const T& a10, const T& a11, const T& a12,
                               const T& a20, const T& a21, const T& a22)
      : m{a00, a10, a20, a01, a11, a21, a02, a12, a22} {}
  template <int K = N, std::enable_if_t<K == 4, int> = 0>
  ZEMCU_HOSTDEVICE basic_cumat(const T& a00, const T& a01, const T& a02, const T& a03, const T& a10, const T& a11,
                               const T& a12, const T& a13, const T& a20, const T& a21, const T& a22, const T& a23,
                               const T& a30, const T& a31, const T& a32, const T& a33)
      : m{a00, a10, a20, a30, a01, a11, a21, a31, a02, a12, a22, a32, a03, a13, a23, a33} {}
  // Explicit, so that neither a pointer nor a literal 0 turns into a matrix unasked.
  ZEMCU_HOSTDEVICE explicit basic_cumat(const T* p) {
    for (int k = 0; k < N * N; ++k) m[k] = p[k];
  }
  ~basic_cumat() = default;

  ZEMCU_HOSTDEVICE T& operator[](const int& k) { return m[cumat_detail::storage_index<N>(k)]; }
  ZEMCU_HOSTDEVICE const T& operator[](const int& k) const { return m[cumat_detail::storage_index<N>(k)]; }
  ZEMCU_HOSTDEVICE T& operator()(const int& i, const int& j) {
    return m[cumat_detail::storage_index<N>(i + N * static_cast<long long>(j))];
  }
  ZEMCU_HOSTDEVICE const T& operator()(const int& i, const int& j) const {
    return m[cumat_detail::storage_index<N>(i + N * static_cast<long long>(j))];
  }
  ZEMCU_HOSTDEVICE T& at(const int& i, const int& j) { return (*this)(i, j); }
  ZEMCU_HOSTDEVICE const T& at(const int& i, const int& j) const { return (*this)(i, j); }
  ZEMCU_HOSTDEVICE T* data() { return m; }
  ZEMCU_HOSTDEVICE const T* data() const { return m; }

  ZEMCU_HOSTDEVICE basic_cumat operator+(const basic_cumat& B) const;
  ZEMCU_HOSTDEVICE basic_cumat operator-(const basic_cumat& B) const;
  // The matrix product: C(i, j) = sum over k ascending of A(i, k) * B(k, j).
  ZEMCU_HOSTDEVICE basic_cumat operator*(const basic_cumat& B) const;

  ZEMCU_HOSTDEVICE basic_cumat& operator+=(const basic_cumat& B) { return *this = *this + B; }
  ZEMCU_HOSTDEVICE basic_cumat& operator-=(const basic_cumat& B) { return *this = *this - B; }
  ZEMCU_HOSTDEVICE basic_cumat& operator*=(const T& s);
  ZEMCU_HOSTDEVICE basic_cumat& operator/=(const T& s);
  // The product is formed from copies of both operands before any element changes, so
  // A *= A squares A.
  ZEMCU_HOSTDEVICE basic_cumat& operator*=(const basic_cumat& B) { return *this = *this * B; }

  ZEMCU_HOSTDEVICE basic_cumat transpose() const;
  // The determinant (see cumat_det). Not const, though it changes nothing.
  ZEMCU_HOSTDEVICE T det();
  // The inverse, or the matrix of +inf elements when singular (see cumat_inverse). Not
  // const, though it changes nothing.
  ZEMCU_HOSTDEVICE basic_cumat inverse();
};

namespace cumat_detail {

template <class T, int N>
ZEMCU_HOSTDEVICE const T& element(const basic_cumat<T, N>& A, const int& k) {
  return A.m[k];
}
template <class T>
ZEMCU_HOSTDEVICE const T& element(const T& s, const int&) {
  return s;
}

// The matrix of op(a[k], b[k]) for every element k, a scalar operand standing for
// every element.
template <class T, int N, class A, class B, class Op>
ZEMCU_HOSTDEVICE basic_cumat<T, N> zip(const A& a, const B& b, Op op) {
  basic_cumat<T, N> r;
  for (int k = 0; k < N * N; ++k) r.m[k] = op(element(a, k), element(b, k));
  return r;
}

template <class T, int N>
ZEMCU_HOSTDEVICE basic_cumat<T, N> filled(const T& s) {
  basic_cumat<T, N> r;
  for (int k = 0; k < N * N; ++k) r.m[k] = s;
  return r;
}

// Element (R, C) of A without row SR and column SC.
template <int SR, int SC, int R, int C, class T, int N>
ZEMCU_HOSTDEVICE const T& sub(const basic_cumat<T, N>& A) {
  return A.m[(R < SR ? R : R + 1) + N * (C < SC ? C : C + 1)];
}

// The 3 x 3 determinant from its elements in row-major order, the six triple products
// added and subtracted in this order.
template <class T>
ZEMCU_HOSTDEVICE T det3(const T& a00, const T& a01, const T& a02, const T& a10, const T& a11, const T& a12,
                        const T& a20, const T& a21, const T& a22) {
  return a00 * a11 * a22 + a01 * a12 * a20 + a02 * a10 * a21 - a20 * a11 * a02 - a21 * a12 * a00 - a22 * a10 * a01;
}

// The determinant of A without row SR and column SC.
template <int SR, int SC, class T>
ZEMCU_HOSTDEVICE T minor_det(const basic_cumat<T, 2>& A) {
  return sub<SR, SC, 0, 0>(A);
}
template <int SR, int SC, class T>
ZEMCU_HOSTDEVICE T minor_det(const basic_cumat<T, 3>& A) {
  return sub<SR, SC, 0, 0>(A) * sub<SR, SC, 1, 1>(A) - sub<SR, SC, 0, 1>(A) * sub<SR, SC, 1, 0>(A);
}
template <int SR, int SC, class T>
ZEMCU_HOSTDEVICE T minor_det(const basic_cumat<T, 4>& A) {
  return det3(sub<SR, SC, 0, 0>(A), sub<SR, SC, 0, 1>(A), sub<SR, SC, 0, 2>(A), sub<SR, SC, 1, 0>(A),
              sub<SR, SC, 1, 1>(A), sub<SR, SC, 1, 2>(A), sub<SR, SC, 2, 0>(A), sub<SR, SC, 2, 1>(A),
              sub<SR, SC, 2, 2>(A));
}

// Element (i, j) of the adjugate, stored at K = i + N*j: (-1)^(i+j) minor(j, i).
template <int K, class T, int N>
ZEMCU_HOSTDEVICE T adjugate_element(const basic_cumat<T, N>& A) {
  constexpr int i = K % N, j = K / N;
  const T c = minor_det<j, i>(A);
  if constexpr ((i + j) % 2 == 0)
    return c;
  else
    return -c;
}

// Every element is formed before the result is returned: no loop, no pivoting.
template <class T, int N, std::size_t... K>
ZEMCU_HOSTDEVICE basic_cumat<T, N> adjugate(const basic_cumat<T, N>& A, std::index_sequence<K...>) {
  basic_cumat<T, N> r;
  ((r.m[K] = adjugate_element<int(K)>(A)), ...);
  return r;
}

// 2 x 2 and 3 x 3: only a determinant of exactly 0 (a NaN one is not singular). 4 x 4:
// every determinant not beyond +-1e-7, NaN included, compared in double.
template <int N, class T>
ZEMCU_HOSTDEVICE bool singular(const T& det) {
  if constexpr (N < 4)
    return det == 0;
  else
    return !(double(det) > 1e-7 || double(det) < -1e-7);
}

}  // namespace cumat_detail

template <class T, int N>
ZEMCU_HOSTDEVICE basic_cumat<T, N> basic_cumat<T, N>::operator+(const basic_cumat& B) const {
  return cumat_detail::zip<T, N>(*this, B, cuvec_detail::plus{});
}
template <class T, int N>
ZEMCU_HOSTDEVICE basic_cumat<T, N> basic_cumat<T, N>::operator-(const basic_cumat& B) const {
  return cumat_detail::zip<T, N>(*this, B, cuvec_detail::minus{});
}
template <class T, int N>
ZEMCU_HOSTDEVICE basic_cumat<T, N> basic_cumat<T, N>::operator*(const basic_cumat& B) const {
  basic_cumat r;
  for (int j = 0; j < N; ++j)
    for (int i = 0; i < N; ++i) {
      T s = m[i] * B.m[N * j];
      for (int k = 1; k < N; ++k) s = s + m[i + N * k] * B.m[k + N * j];
      r.m[i + N * j] = s;
    }
  return r;
}

// Each element times s, s * A, A / s (a true division per element) and -A.
template <class T, int N>
ZEMCU_HOSTDEVICE basic_cumat<T, N> operator*(const basic_cumat<T, N>& A,
                                             const typename basic_cumat<T, N>::value_type& s) {
  return cumat_detail::zip<T, N>(A, s, cuvec_detail::times{});
}
template <class T, int N>
ZEMCU_HOSTDEVICE basic_cumat<T, N> operator*(const typename basic_cumat<T, N>::value_type& s,
                                             const basic_cumat<T, N>& A) {
  return cumat_detail::zip<T, N>(s, A, cuvec_detail::times{});
}
template <class T, int N>
ZEMCU_HOSTDEVICE basic_cumat<T, N> operator/(const basic_cumat<T, N>& A,
                                             const typename basic_cumat<T, N>::value_type& s) {
  return cumat_detail::zip<T, N>(A, s, cuvec_detail::divides{});
}
template <class T, int N>
ZEMCU_HOSTDEVICE basic_cumat<T, N> operator-(const basic_cumat<T, N>& A) {
  basic_cumat<T, N> r;
  for (int k = 0; k < N * N; ++k) r.m[k] = -A.m[k];
  return r;
}

template <class T, int N>
ZEMCU_HOSTDEVICE basic_cumat<T, N>& basic_cumat<T, N>::operator*=(const T& s) {
  return *this = *this * s;
}
template <class T, int N>
ZEMCU_HOSTDEVICE basic_cumat<T, N>& basic_cumat<T, N>::operator/=(const T& s) {
  return *this = *this / s;
}

// M * v with v a column vector: r(i) = sum over j ascending of M(i, j) * v(j).
template <class T, int N>
ZEMCU_HOSTDEVICE cumat_vector_t<T, N> operator*(const basic_cumat<T, N>& M,
                                                const typename cumat_detail::column<T, N>::type& v) {
  cumat_vector_t<T, N> r;
  for (int i = 0; i < N; ++i) {
    T s = M.m[i] * v.x;
    for (int j = 1; j < N; ++j) s = s + M.m[i + N * j] * cuvec_component(v, j);
    cuvec_component(r, i) = s;
  }
  return r;
}

// v * M with v a row vector: r(j) = sum over i ascending of v(i) * M(i, j).
template <class T, int N>
ZEMCU_HOSTDEVICE cumat_vector_t<T, N> operator*(const typename cumat_detail::column<T, N>::type& v,
                                                const basic_cumat<T, N>& M) {
  cumat_vector_t<T, N> r;
  for (int j = 0; j < N; ++j) {
    T s = v.x * M.m[N * j];
    for (int i = 1; i < N; ++i) s = s + cuvec_component(v, i) * M.m[i + N * j];
    cuvec_component(r, j) = s;
  }
  return r;
}

template <class T, int N>
ZEMCU_HOSTDEVICE basic_cumat<T, N> basic_cumat<T, N>::transpose() const {
  basic_cumat r;
  for (int j = 0; j < N; ++j)
    for (int i = 0; i < N; ++i) r.m[i + N * j] = m[j + N * i];
  return r;
}

// 2 x 2: M00*M11 - M01*M10.
template <class T>
ZEMCU_HOSTDEVICE T cumat_det(const basic_cumat<T, 2>& A) {
  return A.m[0] * A.m[3] - A.m[2] * A.m[1];
}

// 3 x 3: M00*M11*M22 + M01*M12*M20 + M02*M10*M21 - M20*M11*M02 - M21*M12*M00
// - M22*M10*M01, the terms taken in this order.
template <class T>
ZEMCU_HOSTDEVICE T cumat_det(const basic_cumat<T, 3>& A) {
  return cumat_detail::det3(A.m[0], A.m[3], A.m[6], A.m[1], A.m[4], A.m[7], A.m[2], A.m[5], A.m[8]);
}

// 4 x 4: the signed products M0a*M1b*M2c*M3d over the 24 column permutations (a, b, c, d)
// in lexicographic order, summed term by term; no elimination, no pivoting.
template <class T>
ZEMCU_HOSTDEVICE T cumat_det(const basic_cumat<T, 4>& A) {
  const T &a00 = A.m[0], &a10 = A.m[1], &a20 = A.m[2], &a30 = A.m[3];
  const T &a01 = A.m[4], &a11 = A.m[5], &a21 = A.m[6], &a31 = A.m[7];
  const T &a02 = A.m[8], &a12 = A.m[9], &a22 = A.m[10], &a32 = A.m[11];
  const T &a03 = A.m[12], &a13 = A.m[13], &a23 = A.m[14], &a33 = A.m[15];
  return a00 * a11 * a22 * a33 - a00 * a11 * a23 * a32 - a00 * a12 * a21 * a33 + a00 * a12 * a23 * a31 +
         a00 * a13 * a21 * a32 - a00 * a13 * a22 * a31 - a01 * a10 * a22 * a33 + a01 * a10 * a23 * a32 +
         a01 * a12 * a20 * a33 - a01 * a12 * a23 * a30 - a01 * a13 * a20 * a32 + a01 * a13 * a22 * a30 +
         a02 * a10 * a21 * a33 - a02 * a10 * a23 * a31 - a02 * a11 * a20 * a33 + a02 * a11 * a23 * a30 +
         a02 * a13 * a20 * a31 - a02 * a13 * a21 * a30 - a03 * a10 * a21 * a32 + a03 * a10 * a22 * a31 +
         a03 * a11 * a20 * a32 - a03 * a11 * a22 * a30 - a03 * a12 * a20 * a31 + a03 * a12 * a21 * a30;
}

// The inverse by the adjugate: element (i, j) is (-1)^(i+j) minor(j, i) / det. The 2 x 2
// inverse divides each element by det; the 3 x 3 and 4 x 4 ones multiply each by
// r = 1 / det, computed once in T. A singular matrix gives every element +inf: 2 x 2 and
// 3 x 3 when det is exactly 0 (a NaN det goes on to NaN elements), 4 x 4 when det, in
// double, is not beyond +-1e-7 (NaN included). Nothing reports the condition.
template <class T, int N>
ZEMCU_HOSTDEVICE basic_cumat<T, N> cumat_inverse(const basic_cumat<T, N>& A) {
  const T d = cumat_det(A);
  if (cumat_detail::singular<N>(d)) return cumat_detail::filled<T, N>(static_cast<T>(inf));
  const basic_cumat<T, N> adj = cumat_detail::adjugate(A, std::make_index_sequence<N * N>{});
  if constexpr (N == 2) {
    return adj / d;
  } else {
    const T r = T(1) / d;
    return adj * r;
  }
}

template <class T, int N>
ZEMCU_HOSTDEVICE T basic_cumat<T, N>::det() {
  return cumat_det(*this);
}
template <class T, int N>
ZEMCU_HOSTDEVICE basic_cumat<T, N> basic_cumat<T, N>::inverse() {
  return cumat_inverse(*this);
}

template <class T, int N>
ZEMCU_HOSTDEVICE basic_cumat<T, N> cumat_eye() {
  basic_cumat<T, N> r;
  for (int k = 0; k < N; ++k) r.m[k + N * k] = T(1);
  return r;
}

// Rows (cos t, -sin t) and (sin t, cos t), sine and cosine in T: R * v turns v
// counter-clockwise by t radians.
template <class T>
ZEMCU_HOSTDEVICE basic_cumat<T, 2> cumat_rot_from_angle(const T& t) {
  const T c = precision_math::cos(t), s = precision_math::sin(t);
  return basic_cumat<T, 2>(c, -s, s, c);
}

// H(i, j) = sum over k of eps(i, j, k) v(k): rows (0, z, -y), (-z, 0, x), (y, -x, 0). H * w
// is w x v, so H is the negative of the usual cross-product matrix of v.
template <class T>
ZEMCU_HOSTDEVICE basic_cumat<T, 3> cumat_hodge_dual(const basic_cuvec3<T>& v) {
  return basic_cumat<T, 3>(T(0), v.z, -v.y, -v.z, T(0), v.x, v.y, -v.x, T(0));
}

// The vector of the antisymmetric part of M: 0.5 (M(1,2) - M(2,1), M(2,0) - M(0,2),
// M(0,1) - M(1,0)), so that it undoes cumat_hodge_dual of a vector.
template <class T>
ZEMCU_HOSTDEVICE basic_cuvec3<T> cumat_hodge_dual(const basic_cumat<T, 3>& M) {
  const T half = T(0.5);
  return basic_cuvec3<T>(half * (M(1, 2) - M(2, 1)), half * (M(2, 0) - M(0, 2)), half * (M(0, 1) - M(1, 0)));
}

// R = I + sin t H + (1 - cos t) H^2 with H = cumat_hodge_dual(normalize(axis)), built as
// R = 0 + H sin t - H^2 cos t + (H^2 + I). As H is the negative cross-product matrix,
// R * v turns v by -t about the axis (right-hand rule) and v * R by +t. An axis without
// positive norm gives the identity. Sine, cosine and normalisation in T.
template <class T>
ZEMCU_HOSTDEVICE basic_cumat<T, 3> cumat_rotation_axisangle(const basic_cuvec3<T>& axis, const T& t) {
  basic_cumat<T, 3> R;
  basic_cumat<T, 3> H = cumat_hodge_dual(cuvec_normalize(axis));
  R = R + H * precision_math::sin(t);
  H = H * H;
  R = R - H * precision_math::cos(t);
  R = R + (H + cumat_eye<T, 3>());
  return R;
}

}  // namespace zemcuda

#endif
