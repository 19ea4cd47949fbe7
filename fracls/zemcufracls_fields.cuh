#ifndef ZEMCUFRACLS_FIELDS_CUH
#define ZEMCUFRACLS_FIELDS_CUH

// Built-in level-set fields for the whole-grid mesher: host-and-device functors
// float(cuvec3f), negative inside, each with default_grid(field, n), its box cut into n
// cells per axis.
//
//   sphere_field      |p - centre| - radius                        box [-1, 1]^3
//   torus_field       |(sqrt(x^2 + y^2) - major, z)| - minor       box [-1, 1]^3
//   gyroid_field      sin(w x) cos(w y) + sin(w y) cos(w z)
//                     + sin(w z) cos(w x) - level, w = 2 pi frequency   box [-1, 1]^3
//   mandelbulb_field  distance estimate of the Mandelbulb minus offset  box [-1.2, 1.2]^3

#include <cmath>
#include <cstdint>

#include "../core/zemcu_hostdevice.cuh"
#include "../linalg/cuvec3f.cuh"
#include "zemcufracls_mesh.cuh"

namespace zemcuda::fractallevelset {

// A sphere: |p - centre| - radius.
struct sphere_field {
  cuvec3f centre = cuvec3f(0.0f, 0.0f, 0.0f);
  float radius = 0.8f;

  ZEMCU_HOSTDEVICE float operator()(cuvec3f p) const { return cuvec3f_norm(p - centre) - radius; }
};

// A torus around the z axis: the distance to the circle of radius major in the plane
// z = 0, minus minor.
struct torus_field {
  float major = 0.6f;
  float minor = 0.25f;

  ZEMCU_HOSTDEVICE float operator()(cuvec3f p) const {
    const float ring = sqrtf(p.x * p.x + p.y * p.y) - major;
    return sqrtf(ring * ring + p.z * p.z) - minor;
  }
};

// The gyroid, a triply periodic surface: frequency periods per unit length (so the
// default box holds 2 periods per axis), level shifts the surface.
struct gyroid_field {
  float frequency = 1.0f;
  float level = 0.0f;

  ZEMCU_HOSTDEVICE float operator()(cuvec3f p) const {
    const float w = 6.28318530717958647692f * frequency;
    const float x = w * p.x, y = w * p.y, z = w * p.z;
    return sinf(x) * cosf(y) + sinf(y) * cosf(z) + sinf(z) * cosf(x) - level;
  }
};

// (a + ib)^n for n >= 1 by repeated squaring, in float (T: float, or a vector of floats
// whose operators work lane by lane).
template <class T>
ZEMCU_HOSTDEVICE inline void complex_power(T a, T b, std::int32_t n, T& re, T& im) {
  T rr = T{} + 1.0f, ri = T{};
  for (; n > 0; n >>= 1) {
    if (n & 1) {
      const T t = rr * a - ri * b;
      ri = rr * b + ri * a;
      rr = t;
    }
    if (n == 1) break;  // the last square would go unused
    const T t = a * a - b * b;
    b = 2.0f * a * b;
    a = t;
  }
  re = rr, im = ri;
}

// The Mandelbulb of the given power n (an integer >= 2): z <- z^n + c from z = c, where
// in spherical coordinates (r, theta, phi), theta = acos(z_z / r), phi = atan2(z_y,
// z_x), z^n = r^n (sin n theta cos n phi, sin n theta sin n phi, cos n theta); at most
// `iterations` steps, stopping once r > bailout. With dr <- n r^(n - 1) dr + 1 from
// dr = 1, the distance estimate is DE = 0.5 ln(r) r / dr for an orbit that escaped and
// 0 for one that did not; the field is DE - offset. DE is continuous and 0 on the
// fractal, so f = 0 is a surface at distance about offset around it: with offset 0 it
// is the fractal itself, finer than any grid; offset_for(grid) makes it the fractal's
// surface at the grid's resolution (offset = one cell side).
//
// The power is taken without trigonometry: with rho = sqrt(z_x^2 + z_y^2),
// (z_z + i rho)^n = r^n (cos n theta + i sin n theta) and ((z_x + i z_y) / rho)^n =
// cos n phi + i sin n phi (1 on the axis, rho = 0, where atan2 gives phi = 0).
struct mandelbulb_field {
  std::int32_t power = 8;
  std::int32_t iterations = 64;
  float bailout = 2.0f;
  float offset = 0.0f;

  ZEMCU_HOSTDEVICE float operator()(cuvec3f c) const {
    float x = c.x, y = c.y, z = c.z;
    float dr = 1.0f;
    float r = sqrtf(x * x + y * y + z * z);
    for (std::int32_t k = 0; k < iterations && r <= bailout; ++k) {
      const float rho = sqrtf(x * x + y * y);
      float theta_re, theta_im, phi_re = 1.0f, phi_im = 0.0f, rn1, unused;
      complex_power(z, rho, power, theta_re, theta_im);
      if (rho > 0.0f) complex_power(x / rho, y / rho, power, phi_re, phi_im);
      complex_power(r, 0.0f, power - 1, rn1, unused);
      dr = float(power) * rn1 * dr + 1.0f;
      x = theta_im * phi_re + c.x;
      y = theta_im * phi_im + c.y;
      z = theta_re + c.z;
      r = sqrtf(x * x + y * y + z * z);
    }
    return value_of_orbit(r, dr);
  }

  // The field for an orbit that ended at radius r with derivative dr: DE - offset.
  ZEMCU_HOSTDEVICE float value_of_orbit(float r, float dr) const {
    const float de = r > bailout ? 0.5f * logf(r) * r / dr : 0.0f;
    return de - offset;
  }

  // The field at points[m] into values[m] for 0 <= m < n, on the host: the same bits as
  // operator() at every point, many points at a time (in vector lanes where the
  // processor has them).
  void sample(const cuvec3f* points, float* values, std::int64_t n) const;

  // A copy whose offset is one cell side of grid (the largest of the three).
  mandelbulb_field offset_for(const mesh_grid& grid) const;
};

// The default boxes, with n cells per axis.
mesh_grid default_grid(const sphere_field& field, std::int32_t n);
mesh_grid default_grid(const torus_field& field, std::int32_t n);
mesh_grid default_grid(const gyroid_field& field, std::int32_t n);
mesh_grid default_grid(const mandelbulb_field& field, std::int32_t n);

}  // namespace zemcuda::fractallevelset

#endif
