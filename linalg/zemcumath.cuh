#ifndef ZEMCU_ZEMCUMATH_CUH
#define ZEMCU_ZEMCUMATH_CUH

// Scalar helpers shared by the linear algebra and the complex numbers: absolute values
// that keep -0 and NaN, remainders that are non-negative for a positive modulus, integer
// division rounding toward negative infinity, NaN-ignoring min and max, the polar angle
// of a point in the plane in [0, 2 pi], and azimuth and elevation of a point in space.
// All are host-and-device functions except test_zemcumath1.
//
// fabs, min, max and mod of the namespace zemcuda hide the C library's functions of
// those names inside it: an unqualified fabs(x) there is this float function, whatever
// the type of x. Code of the namespace calls the C library by its qualified name
// (::fabs, std::fabs, ::fmod).

#include <cmath>
#include <cstdint>
#include <type_traits>

#include "../core/zemcu_constants.cuh"
#include "../core/zemcu_hostdevice.cuh"
#include "../core/zemcu_wrapping_add.cuh"
#include "zemcu_precision_math.cuh"

namespace zemcuda {

// -a when a < 0, otherwise a: -0 stays -0 and a NaN comes back unchanged (unlike the C
// library's fabs, which clears the sign bit).
ZEMCU_HOSTDEVICE inline double dabs(const double& a) { return a < 0 ? -a : a; }
ZEMCU_HOSTDEVICE inline float fabs(const float& a) { return a < 0 ? -a : a; }

namespace zemcumath_detail {

// r = x % n, plus n when r < 0. A zero modulus gives 0, and so does n = -1, whose
// quotient of the type's minimum would overflow (and trap); r + n wraps when it leaves
// the type (a negative remainder with a modulus near the minimum).
template <class T>
ZEMCU_HOSTDEVICE T integer_mod(const T& x, const T& n) {
  if (n == 0 || n == -1) return 0;
  const T r = x % n;
  return r < 0 ? wrapping_add(r, n) : r;
}

// The floor of a / b; 0 when b is 0. The minimum divided by -1 wraps to the minimum.
template <class T>
ZEMCU_HOSTDEVICE T integer_truediv(const T& a, const T& b) {
  using U = std::make_unsigned_t<T>;
  if (b == 0) return 0;
  if (b == -1) return static_cast<T>(U(0) - static_cast<U>(a));
  const T q = a / b;
  return (a % b != 0 && (a < 0) != (b < 0)) ? T(q - 1) : q;
}

}  // namespace zemcumath_detail

// r = fmod(x, n) (the sign of x), plus n when r < 0. For a positive n the result lies
// in [0, n], n itself only when a tiny negative remainder rounds up (mod(-1e-20, 1.0)
// is 1.0). The rule holds for a negative n too: mod(-7.5, -2) is -3.5. n = 0 gives NaN.
ZEMCU_HOSTDEVICE inline double mod(const double& x, const double& n) {
  const double r = ::fmod(x, n);
  return r < 0 ? r + n : r;
}
ZEMCU_HOSTDEVICE inline float mod(const float& x, const float& n) {
  const float r = ::fmodf(x, n);
  return r < 0 ? r + n : r;
}
// r = x % n (truncating), plus n when r < 0, in the type's own width: mod(-7, 3) is 2,
// mod(7, -3) is 1, mod(-7, -3) is -4. Never traps: n = 0 gives 0, and a sum r + n that
// leaves the type wraps (mod(-1, INT32_MIN) is INT32_MAX).
ZEMCU_HOSTDEVICE inline std::int32_t mod(const std::int32_t& x, const std::int32_t& n) {
  return zemcumath_detail::integer_mod(x, n);
}
ZEMCU_HOSTDEVICE inline std::int64_t mod(const std::int64_t& x, const std::int64_t& n) {
  return zemcumath_detail::integer_mod(x, n);
}

// The largest integer not above a / b (rounding toward negative infinity), in the type's
// own width: truediv(-7, 2) is -4, truediv(7, -2) is -4, truediv(-7, -2) is 3. b = 0
// gives 0; the minimum divided by -1 wraps to the minimum.
ZEMCU_HOSTDEVICE inline std::int32_t truediv(const std::int32_t& a, const std::int32_t& b) {
  return zemcumath_detail::integer_truediv(a, b);
}
ZEMCU_HOSTDEVICE inline std::int64_t truediv(const std::int64_t& a, const std::int64_t& b) {
  return zemcumath_detail::integer_truediv(a, b);
}

// A single NaN operand is ignored (two NaNs give b); otherwise the smaller, a on a tie,
// so min(+0, -0) is +0 and min(-0, +0) is -0. Instantiated by the library for double
// and float.
template <class T>
ZEMCU_HOSTDEVICE T min(const T& a, const T& b) {
  if (a != a) return b;  // a is NaN
  if (b != b) return a;
  return b < a ? b : a;
}

// A single NaN operand is ignored (two NaNs give b); otherwise the larger, b on a tie,
// so max(+0, -0) is -0 and max(-0, +0) is +0. Instantiated by the library for double
// and float.
template <class T>
ZEMCU_HOSTDEVICE T max(const T& a, const T& b) {
  if (a != a) return b;  // a is NaN
  if (b != b) return a;
  return a > b ? a : b;
}

// The polar angle of (x, y) from the positive x axis toward the positive y axis:
// atan2(y, x), plus 2 pi when negative, so in [0, 2 pi] (a tiny negative angle plus
// 2 pi rounds to 2 pi itself). 0 when sqrt(x*x + y*y) is not positive: the origin, a
// squared length that underflows (arg(0, 1e-200) is 0), or a NaN coordinate.
ZEMCU_HOSTDEVICE inline double arg(const double& x, const double& y) {
  const double r = ::sqrt(x * x + y * y);
  if (!(r > 0)) return 0;
  const double t = ::atan2(y, x);
  return t < 0 ? t + 2 * pi : t;
}

// arg with the length, the zero test and atan2f in single precision; the angle is
// widened to double before 2 pi (in double) is added. Returns a double.
ZEMCU_HOSTDEVICE inline double argf(const float& x, const float& y) {
  const float r = ::sqrtf(x * x + y * y);
  if (!(r > 0)) return 0;
  const double t = ::atan2f(y, x);
  return t < 0 ? t + 2 * pi : t;
}

namespace zemcumath_detail {

// The polar angle in the precision of the operands: arg in double, argf rounded to
// float in single precision.
ZEMCU_HOSTDEVICE inline double polar_angle(const double& x, const double& y) { return arg(x, y); }
ZEMCU_HOSTDEVICE inline float polar_angle(const float& x, const float& y) { return float(argf(x, y)); }

ZEMCU_HOSTDEVICE inline double half_pi(const double&) { return pi / 2; }
ZEMCU_HOSTDEVICE inline float half_pi(const float&) { return pif / 2; }

template <class T>
ZEMCU_HOSTDEVICE void azel(const T& x, const T& y, const T& z, T* az, T* el) {
  T a = 0, e = 0;
  const T h2 = x * x + y * y;
  const T r = precision_math::sqrt(z * z + h2);
  if (r > 0) {
    const T h = precision_math::sqrt(h2);
    if (h > 0) {
      a = polar_angle(x, y);
      e = precision_math::atan(z / h);
    } else {
      e = z > 0 ? half_pi(z) : -half_pi(z);
    }
  }
  if (az) *az = a;
  if (el) *el = e;
}

}  // namespace zemcumath_detail

// Azimuth az = arg(x, y) in [0, 2 pi] and elevation el = atan(z / sqrt(x*x + y*y)) in
// (-pi/2, pi/2), positive above the x-y plane. On the z axis az = 0 and el = +-pi/2
// by the sign of z (-pi/2 for z <= 0 there); at the origin, or when the squared length
// underflows to 0 or is NaN, az = el = 0. Each output is written only if it is not
// null, the azimuth first.
ZEMCU_HOSTDEVICE inline void get_azel(const double& x, const double& y, const double& z, double* az, double* el) {
  zemcumath_detail::azel(x, y, z, az, el);
}

// get_azel writing both outputs.
ZEMCU_HOSTDEVICE inline void get_azel(const double& x, const double& y, const double& z, double& az, double& el) {
  zemcumath_detail::azel(x, y, z, &az, &el);
}

// get_azel in single precision: az = argf(x, y) narrowed to float, el = atanf(z / h),
// on the z axis el = +-pif/2.
ZEMCU_HOSTDEVICE inline void get_azelf(const float& x, const float& y, const float& z, float& az, float& el) {
  zemcumath_detail::azel(x, y, z, &az, &el);
}

// Prints "pi = 3.1415926535897936" (the library constant pi, "%1.16f") to standard
// output. Host only.
void test_zemcumath1();

}  // namespace zemcuda

#endif
