#ifndef ZEMCU_CUVEC3_CUH
#define ZEMCU_CUVEC3_CUH

// cuvec3: a vector of three doubles (x, y, z) with dot product, cross product, norm,
// normalisation and projection, all computed in double in the order given in
// cuvec_ops.cuh.

#include "basic_cuvec.cuh"

namespace zemcuda {

using cuvec3 = basic_cuvec3<double>;

// ((a.x*b.x + a.y*b.y) + a.z*b.z).
ZEMCU_HOSTDEVICE inline double cuvec3_dot(const cuvec3& a, const cuvec3& b) { return cuvec_dot(a, b); }
// The cross product a x b.
ZEMCU_HOSTDEVICE inline cuvec3 cuvec3_cross(const cuvec3& a, const cuvec3& b) { return cuvec_cross3(a, b); }
// The Euclidean length, without scaling (overflows to +inf, underflows to 0).
ZEMCU_HOSTDEVICE inline double cuvec3_norm(const cuvec3& a) { return cuvec_norm(a); }
// a divided by its norm, or the zero vector when the norm is 0 or NaN.
ZEMCU_HOSTDEVICE inline cuvec3 cuvec3_normalize(const cuvec3& a) { return cuvec_normalize(a); }
// The projection of a onto the direction of b; the zero vector when b has no positive norm.
ZEMCU_HOSTDEVICE inline cuvec3 cuvec3_proj(const cuvec3& a, const cuvec3& b) { return cuvec_proj(a, b); }

// Self-test entry point of this module: does nothing.
void test_cudavect_logic1();

}  // namespace zemcuda

#endif
