#ifndef ZEMCU_BASIC_CUVEC_CUH
#define ZEMCU_BASIC_CUVEC_CUH

// The records behind the fixed-size vectors: basic_cuvec2<T>, basic_cuvec3<T> and
// basic_cuvec4<T> hold exactly the components x, y (z, w) of type T, one after another
// with nothing else, so an array of them is an array of T, and they are copied as plain
// values. The named types (cuvec3f = basic_cuvec3<float>, ...) are aliases of these.
//
// Default construction gives the zero vector; the destructor does nothing. Element
// access v[i] selects component i for 1 <= i <= N - 1 and x for any other i. The vector
// operators + - * / work component by component, *= and /= take a scalar; the scalar
// operators a * s, s * a, a / s, s / a and -a are in cuvec_ops.cuh. Arithmetic follows
// the component type as described there (wrapping int, IEEE floating point).

#include "cuvec_ops.cuh"

namespace zemcuda {

template <class T>
struct basic_cuvec2 {
  T x, y;

  ZEMCU_HOSTDEVICE basic_cuvec2() : x(0), y(0) {}
  ZEMCU_HOSTDEVICE basic_cuvec2(const T& x_, const T& y_) : x(x_), y(y_) {}
  ~basic_cuvec2() = default;

  ZEMCU_HOSTDEVICE T& operator[](const int& i) { return cuvec_component(*this, i); }
  ZEMCU_HOSTDEVICE const T& operator[](const int& i) const { return cuvec_component(*this, i); }

  ZEMCU_HOSTDEVICE basic_cuvec2 operator+(const basic_cuvec2& b) const {
    return cuvec_zip(*this, b, cuvec_detail::plus{});
  }
  ZEMCU_HOSTDEVICE basic_cuvec2 operator-(const basic_cuvec2& b) const {
    return cuvec_zip(*this, b, cuvec_detail::minus{});
  }
  ZEMCU_HOSTDEVICE basic_cuvec2 operator*(const basic_cuvec2& b) const {
    return cuvec_zip(*this, b, cuvec_detail::times{});
  }
  ZEMCU_HOSTDEVICE basic_cuvec2 operator/(const basic_cuvec2& b) const {
    return cuvec_zip(*this, b, cuvec_detail::divides{});
  }

  ZEMCU_HOSTDEVICE basic_cuvec2& operator+=(const basic_cuvec2& b) { return *this = *this + b; }
  ZEMCU_HOSTDEVICE basic_cuvec2& operator-=(const basic_cuvec2& b) { return *this = *this - b; }
  ZEMCU_HOSTDEVICE basic_cuvec2& operator*=(const T& s) { return *this = *this * s; }
  ZEMCU_HOSTDEVICE basic_cuvec2& operator/=(const T& s) { return *this = *this / s; }
};

template <class T>
struct cuvec_traits<basic_cuvec2<T>> {
  using scalar = T;
  static constexpr int size = 2;
};

template <class T>
struct basic_cuvec3 {
  T x, y, z;

  ZEMCU_HOSTDEVICE basic_cuvec3() : x(0), y(0), z(0) {}
  ZEMCU_HOSTDEVICE basic_cuvec3(const T& x_, const T& y_, const T& z_) : x(x_), y(y_), z(z_) {}
  ~basic_cuvec3() = default;

  ZEMCU_HOSTDEVICE T& operator[](const int& i) { return cuvec_component(*this, i); }
  ZEMCU_HOSTDEVICE const T& operator[](const int& i) const { return cuvec_component(*this, i); }

  ZEMCU_HOSTDEVICE basic_cuvec3 operator+(const basic_cuvec3& b) const {
    return cuvec_zip(*this, b, cuvec_detail::plus{});
  }
  ZEMCU_HOSTDEVICE basic_cuvec3 operator-(const basic_cuvec3& b) const {
    return cuvec_zip(*this, b, cuvec_detail::minus{});
  }
  ZEMCU_HOSTDEVICE basic_cuvec3 operator*(const basic_cuvec3& b) const {
    return cuvec_zip(*this, b, cuvec_detail::times{});
  }
  ZEMCU_HOSTDEVICE basic_cuvec3 operator/(const basic_cuvec3& b) const {
    return cuvec_zip(*this, b, cuvec_detail::divides{});
  }

  ZEMCU_HOSTDEVICE basic_cuvec3& operator+=(const basic_cuvec3& b) { return *this = *this + b; }
  ZEMCU_HOSTDEVICE basic_cuvec3& operator-=(const basic_cuvec3& b) { return *this = *this - b; }
  ZEMCU_HOSTDEVICE basic_cuvec3& operator*=(const T& s) { return *this = *this * s; }
  ZEMCU_HOSTDEVICE basic_cuvec3& operator/=(const T& s) { return *this = *this / s; }
};

template <class T>
struct cuvec_traits<basic_cuvec3<T>> {
  using scalar = T;
  static constexpr int size = 3;
};

template <class T>
struct basic_cuvec4 {
  T x, y, z, w;

  ZEMCU_HOSTDEVICE basic_cuvec4() : x(0), y(0), z(0), w(0) {}
  ZEMCU_HOSTDEVICE basic_cuvec4(const T& x_, const T& y_, const T& z_, const T& w_)
      : x(x_), y(y_), z(z_), w(w_) {}
  ~basic_cuvec4() = default;

  ZEMCU_HOSTDEVICE T& operator[](const int& i) { return cuvec_component(*this, i); }
  ZEMCU_HOSTDEVICE const T& operator[](const int& i) const { return cuvec_component(*this, i); }

  ZEMCU_HOSTDEVICE basic_cuvec4 operator+(const basic_cuvec4& b) const {
    return cuvec_zip(*this, b, cuvec_detail::plus{});
  }
  ZEMCU_HOSTDEVICE basic_cuvec4 operator-(const basic_cuvec4& b) const {
    return cuvec_zip(*this, b, cuvec_detail::minus{});
  }
  ZEMCU_HOSTDEVICE basic_cuvec4 operator*(const basic_cuvec4& b) const {
    return cuvec_zip(*this, b, cuvec_detail::times{});
  }
  ZEMCU_HOSTDEVICE basic_cuvec4 operator/(const basic_cuvec4& b) const {
    return cuvec_zip(*this, b, cuvec_detail::divides{});
  }

  ZEMCU_HOSTDEVICE basic_cuvec4& operator+=(const basic_cuvec4& b) { return *this = *this + b; }
  ZEMCU_HOSTDEVICE basic_cuvec4& operator-=(const basic_cuvec4& b) { return *this = *this - b; }
  ZEMCU_HOSTDEVICE basic_cuvec4& operator*=(const T& s) { return *this = *this * s; }
  ZEMCU_HOSTDEVICE basic_cuvec4& operator/=(const T& s) { return *this = *this / s; }
};

template <class T>
struct cuvec_traits<basic_cuvec4<T>> {
  using scalar = T;
  static constexpr int size = 4;
};

}  // namespace zemcuda

#endif
