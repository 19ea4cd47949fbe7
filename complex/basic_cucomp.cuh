#ifndef ZEMCU_BASIC_CUCOMP_CUH
#define ZEMCU_BASIC_CUCOMP_CUH

// The record behind the complex numbers: basic_cucomp<T> holds the real part r and the
// imaginary part i, both of type T, and nothing else, so an array of them is an array
// of (real, imaginary) pairs. cucomp128 = basic_cucomp<double> and cucomp64 =
// basic_cucomp<float>; the two never convert into each other, and each mixes only with
// its own real type.
//
// Every formula is evaluated in T in the order written below, with the C math functions
// of T's precision; there is no scaling against overflow and no special case beyond
// the guarded zero magnitudes of arg, pow and csgn, so division by zero, overflow and
// invalid operations give IEEE infinities and NaNs. The argument is the polar angle of
// zemcumath.cuh, in [0, 2 pi]: the branch cut of log runs along the positive real axis.

#include <cfloat>

#include "../core/zemcu_hostdevice.cuh"
#include "../linalg/zemcu_precision_math.cuh"
#include "../linalg/zemcumath.cuh"

namespace zemcuda::cmp {

namespace cucomp_detail {

ZEMCU_HOSTDEVICE inline double largest(const double&) { return DBL_MAX; }
ZEMCU_HOSTDEVICE inline float largest(const float&) { return FLT_MAX; }

}  // namespace cucomp_detail

template <class T>
struct basic_cucomp {
  using value_type = T;

  T r, i;

  ZEMCU_HOSTDEVICE basic_cucomp() : r(0), i(0) {}
  ZEMCU_HOSTDEVICE basic_cucomp(const T& x) : r(x), i(0) {}
  ZEMCU_HOSTDEVICE basic_cucomp(const T& a, const T& b) : r(a), i(b) {}
  basic_cucomp(const basic_cucomp&) = default;
  ~basic_cucomp() = default;

  basic_cucomp& operator=(const basic_cucomp&) = default;
  ZEMCU_HOSTDEVICE basic_cucomp& operator=(const T& x) {
    r = x;
    i = 0;
    return *this;
  }

  // Index 0 selects the real part, every other index the imaginary part. The mutable
  // form takes its index by non-const reference, so z[0] on a modifiable z reads
  // through the const form.
  ZEMCU_HOSTDEVICE T& operator[](int& k) { return k == 0 ? r : i; }
  ZEMCU_HOSTDEVICE const T& operator[](const int& k) const { return k == 0 ? r : i; }

  ZEMCU_HOSTDEVICE basic_cucomp operator+(const basic_cucomp& w) const { return {r + w.r, i + w.i}; }
  ZEMCU_HOSTDEVICE basic_cucomp operator-(const basic_cucomp& w) const { return {r - w.r, i - w.i}; }
  // (a c - b d) + (b c + d a) i.
  ZEMCU_HOSTDEVICE basic_cucomp operator*(const basic_cucomp& w) const {
    return {r * w.r - i * w.i, i * w.r + w.i * r};
  }
  // With n = c c + d d: (c a + d b) / n + ((b c - d a) / n) i, unscaled.
  ZEMCU_HOSTDEVICE basic_cucomp operator/(const basic_cucomp& w) const {
    const T n = w.r * w.r + w.i * w.i;
    return {(w.r * r + w.i * i) / n, (i * w.r - w.i * r) / n};
  }

  // Exact and lexicographic: the real parts decide unless they are equal. A NaN part
  // makes ==, <, >, <= and >= false (and != true).
  ZEMCU_HOSTDEVICE bool operator==(const basic_cucomp& w) const { return r == w.r && i == w.i; }
  ZEMCU_HOSTDEVICE bool operator!=(const basic_cucomp& w) const { return !(*this == w); }
  ZEMCU_HOSTDEVICE bool operator>(const basic_cucomp& w) const { return r > w.r || (r == w.r && i > w.i); }
  ZEMCU_HOSTDEVICE bool operator<(const basic_cucomp& w) const { return r < w.r || (r == w.r && i < w.i); }
  ZEMCU_HOSTDEVICE bool operator>=(const basic_cucomp& w) const { return *this == w || *this > w; }
  ZEMCU_HOSTDEVICE bool operator<=(const basic_cucomp& w) const { return *this == w || *this < w; }

  ZEMCU_HOSTDEVICE bool isnan() const { return r != r || i != i; }
  // Either part beyond the largest finite value of T.
  ZEMCU_HOSTDEVICE bool isinf() const {
    const T big = cucomp_detail::largest(r);
    return r > big || r < -big || i > big || i < -big;
  }
  // -0 counts as 0, so 0 + 0i is real, imaginary and zero at once.
  ZEMCU_HOSTDEVICE bool isreal() const { return i == 0; }
  ZEMCU_HOSTDEVICE bool isimag() const { return r == 0; }
  ZEMCU_HOSTDEVICE bool iszero() const { return r == 0 && i == 0; }

  // The polar angle of (r, i) in [0, 2 pi]; 0 when the magnitude is not positive
  // (zero, underflowing, NaN). cucomp64 takes argf rounded to float.
  ZEMCU_HOSTDEVICE T arg() const { return zemcumath_detail::polar_angle(r, i); }
  // sqrt(a a + b b), unscaled.
  ZEMCU_HOSTDEVICE T mag() const { return precision_math::sqrt(r * r + i * i); }
  ZEMCU_HOSTDEVICE T abs() const { return mag(); }
  ZEMCU_HOSTDEVICE basic_cucomp conj() const { return {r, -i}; }

  ZEMCU_HOSTDEVICE basic_cucomp& operator+=(const basic_cucomp& w) { return *this = *this + w; }
  ZEMCU_HOSTDEVICE basic_cucomp& operator-=(const basic_cucomp& w) { return *this = *this - w; }
  // The product and the quotient are formed from a copy, so z *= z squares z and
  // z /= z is 1 for a non-zero z.
  ZEMCU_HOSTDEVICE basic_cucomp& operator*=(const basic_cucomp& w) { return *this = *this * w; }
  ZEMCU_HOSTDEVICE basic_cucomp& operator/=(const basic_cucomp& w) { return *this = *this / w; }
  // A real operand changes only the real part (+=, -=) or scales both parts (*=, /=).
  ZEMCU_HOSTDEVICE basic_cucomp& operator+=(const T& x) {
    r = r + x;
    return *this;
  }
  ZEMCU_HOSTDEVICE basic_cucomp& operator-=(const T& x) {
    r = r - x;
    return *this;
  }
  ZEMCU_HOSTDEVICE basic_cucomp& operator*=(const T& x) {
    r = r * x;
    i = i * x;
    return *this;
  }
  ZEMCU_HOSTDEVICE basic_cucomp& operator/=(const T& x) {
    r = r / x;
    i = i / x;
    return *this;
  }
};

// A complex number and a real of its own type, either way round: z + x = (a + x) + bi,
// z - x = (a - x) + bi, z x = a x + (b x)i, z / x = a/x + (b/x)i; x + z = (x + a) + bi,
// x - z = (x - a) - bi, x z = x a + (x b)i, x / z = (a x) / n + ((-x) b / n)i with
// n = a a + b b.
template <class T>
ZEMCU_HOSTDEVICE basic_cucomp<T> operator+(const basic_cucomp<T>& z, const typename basic_cucomp<T>::value_type& x) {
  return {z.r + x, z.i};
}
template <class T>
ZEMCU_HOSTDEVICE basic_cucomp<T> operator-(const basic_cucomp<T>& z, const typename basic_cucomp<T>::value_type& x) {
  return {z.r - x, z.i};
}
template <class T>
ZEMCU_HOSTDEVICE basic_cucomp<T> operator*(const basic_cucomp<T>& z, const typename basic_cucomp<T>::value_type& x) {
  return {z.r * x, z.i * x};
}
template <class T>
ZEMCU_HOSTDEVICE basic_cucomp<T> operator/(const basic_cucomp<T>& z, const typename basic_cucomp<T>::value_type& x) {
  return {z.r / x, z.i / x};
}
template <class T>
ZEMCU_HOSTDEVICE basic_cucomp<T> operator+(const typename basic_cucomp<T>::value_type& x, const basic_cucomp<T>& z) {
  return {x + z.r, z.i};
}
template <class T>
ZEMCU_HOSTDEVICE basic_cucomp<T> operator-(const typename basic_cucomp<T>::value_type& x, const basic_cucomp<T>& z) {
  return {x - z.r, -z.i};
}
template <class T>
ZEMCU_HOSTDEVICE basic_cucomp<T> operator*(const typename basic_cucomp<T>::value_type& x, const basic_cucomp<T>& z) {
  return {x * z.r, x * z.i};
}
template <class T>
ZEMCU_HOSTDEVICE basic_cucomp<T> operator/(const typename basic_cucomp<T>::value_type& x, const basic_cucomp<T>& z) {
  const T n = z.r * z.r + z.i * z.i;
  return {(z.r * x) / n, ((-x) * z.i) / n};
}

// Both parts negated: -(0 + 0i) is -0 - 0i.
template <class T>
ZEMCU_HOSTDEVICE basic_cucomp<T> operator-(const basic_cucomp<T>& z) {
  return {-z.r, -z.i};
}

template <class T>
ZEMCU_HOSTDEVICE T arg(const basic_cucomp<T>& z) {
  return z.arg();
}
template <class T>
ZEMCU_HOSTDEVICE T abs(const basic_cucomp<T>& z) {
  return z.mag();
}
template <class T>
ZEMCU_HOSTDEVICE T real(const basic_cucomp<T>& z) {
  return z.r;
}
template <class T>
ZEMCU_HOSTDEVICE T imag(const basic_cucomp<T>& z) {
  return z.i;
}
template <class T>
ZEMCU_HOSTDEVICE basic_cucomp<T> conj(const basic_cucomp<T>& z) {
  return z.conj();
}

// exp(a) cos(b) + (exp(a) sin(b))i.
template <class T>
ZEMCU_HOSTDEVICE basic_cucomp<T> exp(const basic_cucomp<T>& z) {
  const T e = precision_math::exp(z.r);
  return {e * precision_math::cos(z.i), e * precision_math::sin(z.i)};
}

// log(mag z) + arg(z) i, with the argument of the two parts taken in double (and
// rounded to T) for both types: log(0) is -inf + 0i, and the imaginary part lies in
// [0, 2 pi], so the values for b < 0 are those of the principal branch plus 2 pi i.
template <class T>
ZEMCU_HOSTDEVICE basic_cucomp<T> log(const basic_cucomp<T>& z) {
  return {precision_math::log(z.mag()), T(zemcuda::arg(double(z.r), double(z.i)))};
}

// (exp(iz) - exp(-iz)) / 2i, from the complex operations above.
template <class T>
ZEMCU_HOSTDEVICE basic_cucomp<T> sin(const basic_cucomp<T>& z) {
  const basic_cucomp<T> j(0, 1);
  return (exp(j * z) - exp(-j * z)) / basic_cucomp<T>(0, 2);
}
// (exp(iz) + exp(-iz)) / (2 + 0i).
template <class T>
ZEMCU_HOSTDEVICE basic_cucomp<T> cos(const basic_cucomp<T>& z) {
  const basic_cucomp<T> j(0, 1);
  return (exp(j * z) + exp(-j * z)) / basic_cucomp<T>(2, 0);
}
template <class T>
ZEMCU_HOSTDEVICE basic_cucomp<T> tan(const basic_cucomp<T>& z) {
  return sin(z) / cos(z);
}
// (exp(z) - exp(-z)) / (2 + 0i).
template <class T>
ZEMCU_HOSTDEVICE basic_cucomp<T> sinh(const basic_cucomp<T>& z) {
  return (exp(z) - exp(-z)) / basic_cucomp<T>(2, 0);
}
// (exp(z) + exp(-z)) / (2 + 0i).
template <class T>
ZEMCU_HOSTDEVICE basic_cucomp<T> cosh(const basic_cucomp<T>& z) {
  return (exp(z) + exp(-z)) / basic_cucomp<T>(2, 0);
}
template <class T>
ZEMCU_HOSTDEVICE basic_cucomp<T> tanh(const basic_cucomp<T>& z) {
  return sinh(z) / cosh(z);
}

// exp(log(z) w) when the magnitude of z is positive, otherwise 0 + 0i: 0 to any power,
// 0^0 included, is 0, and so is a base with a NaN part.
template <class T>
ZEMCU_HOSTDEVICE basic_cucomp<T> pow(const basic_cucomp<T>& z, const basic_cucomp<T>& w) {
  if (z.mag() > 0) return exp(log(z) * w);
  return {};
}

// z / |z|, the unit number in the direction of z, when the magnitude is positive;
// otherwise 0 + 0i. Not the sign of the real part.
template <class T>
ZEMCU_HOSTDEVICE basic_cucomp<T> csgn(const basic_cucomp<T>& z) {
  const T m = z.mag();
  if (m > 0) return z / m;
  return {};
}

}  // namespace zemcuda::cmp

#endif
