#ifndef ZEMCU_CUVEC3F_CUH
#define ZEMCU_CUVEC3F_CUH

// cuvec3f: a vector of three floats (x, y, z) with dot product, cross product, norm,
// normalisation and projection, all computed in float in the order given in cuvec_ops.cuh.

#include "basic_cuvec.cuh"

namespace zemcuda {

using cuvec3f = basic_cuvec3<float>;

// ((a.x*b.x + a.y*b.y) + a.z*b.z).
ZEMCU_HOSTDEVICE inline float cuvec3f_dot(const cuvec3f& a, const cuvec3f& b) { return cuvec_dot(a, b); }
// The cross product a x b.
ZEMCU_HOSTDEVICE inline cuvec3f cuvec3f_cross(const cuvec3f& a, const cuvec3f& b) {
  return cuvec_cross3(a, b);
}
// The Euclidean length, without scaling (overflows to +inf, underflows to 0).
ZEMCU_HOSTDEVICE inline float cuvec3f_norm(const cuvec3f& a) { return cuvec_norm(a); }
// a divided by its norm, or the zero vector when the norm is 0 or NaN.
ZEMCU_HOSTDEVICE inline cuvec3f cuvec3f_normalize(const cuvec3f& a) { return cuvec_normalize(a); }
// The projection of a onto the direction of b; the zero vector when b has no positive norm.
ZEMCU_HOSTDEVICE inline cuvec3f cuvec3f_proj(const cuvec3f& a, const cuvec3f& b) { return cuvec_proj(a, b); }

// Self-test entry point of this module: does nothing.
void test_cudavectf_logic1();

}  // namespace zemcuda

#endif
