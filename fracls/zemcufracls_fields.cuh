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

// The Mandelbulb of the given power: z <- z^power + c in spherical coordinates,
// (r, theta, phi) -> (r^power, power theta, power phi) with theta = acos(z_z / r) and
// phi = atan2(z_y, z_x), from z = c for at most `iterations` steps, stopping once
// r > bailout. With dr <- power r^(power - 1) dr + 1 from dr = 1, the distance estimate
// is DE = 0.5 ln(r) r / dr for an orbit that escaped and 0 for one that did not; the
// field is DE - offset. DE is continuous and 0 on the fractal, so f = 0 is a surface
// at distance about offset around it: with offset 0 it is the fractal itself, finer
// than any grid; offset_for(grid) makes it the fractal's surface at the grid's
// resolution (offset = one cell side).
struct mandelbulb_field {
  std::int32_t power = 8;
  std::int32_t iterations = 64;
  float bailout = 2.0f;
  float offset = 0.0f;

  ZEMCU_HOSTDEVICE float operator()(cuvec3f c) const {
    cuvec3f z = c;
    float dr = 1.0f;
    float r = cuvec3f_norm(z);
    const float n = float(power);
    for (std::int32_t k = 0; k < iterations && r <= bailout; ++k) {
      if (r == 0.0f) {
        z = c;
        dr = 1.0f;
      } else {
        const float theta = acosf(fminf(fmaxf(z.z / r, -1.0f), 1.0f)) * n;
        const float phi = atan2f(z.y, z.x) * n;
        const float rn1 = powf(r, n - 1.0f);
        dr = n * rn1 * dr + 1.0f;
        const float rn = rn1 * r;
        const float st = sinf(theta);
        z = cuvec3f(rn * st * cosf(phi), rn * st * sinf(phi), rn * cosf(theta)) + c;
      }
      r = cuvec3f_norm(z);
    }
    const float de = r > bailout ? 0.5f * logf(r) * r / dr : 0.0f;
    return de - offset;
  }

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
