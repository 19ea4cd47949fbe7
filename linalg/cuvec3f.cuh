#ifndef ZEMCU_CUVEC3F_CUH
#define ZEMCU_CUVEC3F_CUH

// cuvec3f: a vector of three floats (x, y, z) with dot product, cross product, norm,
// normalisation and projection, all computed in float in the order given in cuvec_ops.cuh.
//
// cumat3f: the 3 x 3 matrix of floats that multiplies it (basic_cumat.cuh), with the Hodge
// duals, cumat3f_eye, cumat3f_zeros and rotmat_from_axisangle.

#include "basic_cumat.cuh"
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

// Elements in column-major order m[i + 3j]; see basic_cumat.cuh.
using cumat3f = basic_cumat<float, 3>;

// The matrix with zero diagonal and rows (0, z, -y), (-z, 0, x), (y, -x, 0): H * w = w x v,
// the negative of the usual cross-product matrix of v.
ZEMCU_HOSTDEVICE inline cumat3f hodge_dual(const cuvec3f& v) { return cumat_hodge_dual(v); }
// The vector of the antisymmetric part of M, 0.5 (M(1,2) - M(2,1), M(2,0) - M(0,2),
// M(0,1) - M(1,0)); hodge_dual(hodge_dual(v)) is v.
ZEMCU_HOSTDEVICE inline cuvec3f hodge_dual(const cumat3f& M) { return cumat_hodge_dual(M); }
ZEMCU_HOSTDEVICE inline cumat3f cumat3f_eye() { return cumat_eye<float, 3>(); }
ZEMCU_HOSTDEVICE inline cumat3f cumat3f_zeros() { return cumat3f(); }
// I + sin t H + (1 - cos t) H^2 with H = hodge_dual(normalize(axis)), in float: R * v turns
// v by -t about the axis under the right-hand rule, v * R by +t. An axis without
// positive norm gives the identity.
ZEMCU_HOSTDEVICE inline cumat3f rotmat_from_axisangle(const cuvec3f& axis, const float& angle) {
  return cumat_rotation_axisangle(axis, angle);
}

// Self-test entry point of this module: does nothing.
void test_cudavectf_logic1();

}  // namespace zemcuda

#endif
