#ifndef ZEMCU_CUVEC_OPS_CUH
#define ZEMCU_CUVEC_OPS_CUH

// The operations shared by every fixed-size vector: component-wise arithmetic, element
// access, the scalar operators and, for floating-point components, dot product, norm,
// normalisation and projection. A vector type V joins by specialising cuvec_traits<V>
// with its component type `scalar` and its component count `size` (2, 3 or 4); its
// components are the fields x, y, z, w, as far as the count goes.
//
// Integer components use 32-bit two's-complement arithmetic: +, -, * and negation wrap
// without overflow checks, division truncates toward zero and INT_MIN / -1 wraps to
// INT_MIN. Floating-point components use plain IEEE arithmetic, divisions are true
// divisions, and sums run in index order.

#include <cmath>
#include <type_traits>

#include "../core/zemcu_hostdevice.cuh"
#include "zemcu_precision_math.cuh"

namespace zemcuda {

// Specialised by each vector type: using scalar = <component type>; static constexpr
// int size = <component count>. Types without a specialisation are not vectors, and
// the generic operators below ignore them.
template <class V>
struct cuvec_traits {};

template <class V>
using cuvec_scalar_t = typename cuvec_traits<V>::scalar;

template <class V>
constexpr int cuvec_size = cuvec_traits<V>::size;

namespace cuvec_detail {

// Integer wrapping goes through the unsigned type, where it is defined behaviour.
template <class T>
ZEMCU_HOSTDEVICE T wrap(std::make_unsigned_t<T> u) {
  return static_cast<T>(u);
}
template <class T>
ZEMCU_HOSTDEVICE std::make_unsigned_t<T> bits(const T& a) {
  return static_cast<std::make_unsigned_t<T>>(a);
}

struct plus {
  template <class T>
  ZEMCU_HOSTDEVICE T operator()(const T& a, const T& b) const {
    if constexpr (std::is_integral_v<T>)
      return wrap<T>(bits(a) + bits(b));
    else
      return a + b;
  }
};

struct minus {
  template <class T>
  ZEMCU_HOSTDEVICE T operator()(const T& a, const T& b) const {
    if constexpr (std::is_integral_v<T>)
      return wrap<T>(bits(a) - bits(b));
    else
      return a - b;
  }
};

struct times {
  template <class T>
  ZEMCU_HOSTDEVICE T operator()(const T& a, const T& b) const {
    if constexpr (std::is_integral_v<T>)
      return wrap<T>(bits(a) * bits(b));
    else
      return a * b;
  }
};

struct negate {
  template <class T>
  ZEMCU_HOSTDEVICE T operator()(const T& a) const {
    if constexpr (std::is_integral_v<T>)
      return wrap<T>(0u - bits(a));
    else
      return -a;
  }
};

struct divides {
  template <class T>
  ZEMCU_HOSTDEVICE T operator()(const T& a, const T& b) const {
    // The one overflowing quotient, INT_MIN / -1, traps on x86: it wraps instead.
    if constexpr (std::is_integral_v<T>)
      if (b == T(-1)) return negate{}(a);
    return a / b;
  }
};

}  // namespace cuvec_detail

// The vector with every component s.
template <class V>
ZEMCU_HOSTDEVICE V cuvec_splat(const cuvec_scalar_t<V>& s) {
  V r;
  r.x = s;
  r.y = s;
  if constexpr (cuvec_size<V> >= 3) r.z = s;
  if constexpr (cuvec_size<V> >= 4) r.w = s;
  return r;
}

// (op(a.x), op(a.y), ...).
template <class V, class Op>
ZEMCU_HOSTDEVICE V cuvec_map(const V& a, Op op) {
  V r;
  r.x = op(a.x);
  r.y = op(a.y);
  if constexpr (cuvec_size<V> >= 3) r.z = op(a.z);
  if constexpr (cuvec_size<V> >= 4) r.w = op(a.w);
  return r;
}

// (op(a.x, b.x), op(a.y, b.y), ...).
template <class V, class Op>
ZEMCU_HOSTDEVICE V cuvec_zip(const V& a, const V& b, Op op) {
  V r;
  r.x = op(a.x, b.x);
  r.y = op(a.y, b.y);
  if constexpr (cuvec_size<V> >= 3) r.z = op(a.z, b.z);
  if constexpr (cuvec_size<V> >= 4) r.w = op(a.w, b.w);
  return r;
}

// Component i for 1 <= i <= size - 1, and x for every other i (0, negative, too large):
// no index leaves the record. V may be const, giving a const reference.
template <class V>
ZEMCU_HOSTDEVICE auto& cuvec_component(V& v, const int& i) {
  constexpr int n = cuvec_size<std::remove_const_t<V>>;
  if constexpr (n >= 4)
    if (i == 3) return v.w;
  if constexpr (n >= 3)
    if (i == 2) return v.z;
  if (i == 1) return v.y;
  return v.x;
}

// Scalar operators of every vector type: a * s, s * a, a / s, s / a (s / each
// component) and -a (sign flipped, so 0 becomes -0 in floating point).
template <class V>
ZEMCU_HOSTDEVICE V operator*(const V& a, const cuvec_scalar_t<V>& s) {
  return cuvec_zip(a, cuvec_splat<V>(s), cuvec_detail::times{});
}
template <class V>
ZEMCU_HOSTDEVICE V operator*(const cuvec_scalar_t<V>& s, const V& a) {
  return cuvec_zip(cuvec_splat<V>(s), a, cuvec_detail::times{});
}
template <class V>
ZEMCU_HOSTDEVICE V operator/(const V& a, const cuvec_scalar_t<V>& s) {
  return cuvec_zip(a, cuvec_splat<V>(s), cuvec_detail::divides{});
}
template <class V>
ZEMCU_HOSTDEVICE V operator/(const cuvec_scalar_t<V>& s, const V& a) {
  return cuvec_zip(cuvec_splat<V>(s), a, cuvec_detail::divides{});
}
template <class V, class = cuvec_scalar_t<V>>
ZEMCU_HOSTDEVICE V operator-(const V& a) {
  return cuvec_map(a, cuvec_detail::negate{});
}

// ((a.x*b.x + a.y*b.y) + a.z*b.z) + a.w*b.w, as far as V has components.
template <class V>
ZEMCU_HOSTDEVICE cuvec_scalar_t<V> cuvec_dot(const V& a, const V& b) {
  cuvec_scalar_t<V> s = a.x * b.x + a.y * b.y;
  if constexpr (cuvec_size<V> >= 3) s = s + a.z * b.z;
  if constexpr (cuvec_size<V> >= 4) s = s + a.w * b.w;
  return s;
}

// sqrt(dot(a, a)) in the component type, unscaled: a sum of squares beyond the type's
// range gives +inf, one below its smallest value gives 0.
template <class V>
ZEMCU_HOSTDEVICE cuvec_scalar_t<V> cuvec_norm(const V& a) {
  return precision_math::sqrt(cuvec_dot(a, a));
}

// a divided component by component by its norm when the norm is greater than 0; the
// zero vector when it is 0 or NaN (or when a is so large that the norm overflows, as
// every component divided by +inf is 0).
template <class V>
ZEMCU_HOSTDEVICE V cuvec_normalize(const V& a) {
  const cuvec_scalar_t<V> n = cuvec_norm(a);
  if (n > 0) return a / n;
  return V();
}

// u * dot(a, u) with u = normalize(b): the component of a along b, and the zero vector
// when b has no positive norm.
template <class V>
ZEMCU_HOSTDEVICE V cuvec_proj(const V& a, const V& b) {
  const V u = cuvec_normalize(b);
  return u * cuvec_dot(a, u);
}

// a.x*b.y - a.y*b.x: the z component of the cross product of a and b lifted into the
// plane z = 0.
template <class V>
ZEMCU_HOSTDEVICE cuvec_scalar_t<V> cuvec_cross2(const V& a, const V& b) {
  return a.x * b.y - a.y * b.x;
}

// a x b = (a.y*b.z - a.z*b.y, a.z*b.x - a.x*b.z, a.x*b.y - a.y*b.x).
template <class V>
ZEMCU_HOSTDEVICE V cuvec_cross3(const V& a, const V& b) {
  V r;
  r.x = a.y * b.z - a.z * b.y;
  r.y = a.z * b.x - a.x * b.z;
  r.z = a.x * b.y - a.y * b.x;
  return r;
}

}  // namespace zemcuda

#endif
