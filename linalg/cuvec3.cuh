#ifndef ZEMCU_CUVEC3_CUH
#define ZEMCU_CUVEC3_CUH

// cuvec3: a vector of three doubles (x, y, z) with dot product, cross product, norm,
// normalisation and projection, all computed in double in the order given in
// cuvec_ops.cuh.
//
// cumat3: the 3 x 3 matrix of doubles that multiplies it (basic_cumat.cuh), with the Hodge
// duals, cumat3_eye, cumat3_zeros and rotmat_from_axisangle.

#include "basic_cumat.cuh"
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

// Elements in column-major order m[i + 3j]; see basic_cumat.cuh.
using cumat3 = basic_cumat<double, 3>;

// The matrix with zero diagonal and rows (0, z, -y), (-z, 0, x), (y, -x, 0): H * w = w x v,
// the negative of the usual cross-product matrix of v.
ZEMCU_HOSTDEVICE inline cumat3 hodge_dual(const cuvec3& v) { return cumat_hodge_dual(v); }
// The vector of the antisymmetric part of M, 0.5 (M(1,2) - M(2,1), M(2,0) - M(0,2),
// M(0,1) - M(1,0)); hodge_dual(hodge_dual(v)) is v.
ZEMCU_HOSTDEVICE inline cuvec3 hodge_dual(const cumat3& M) { return cumat_hodge_dual(M); }
ZEMCU_HOSTDEVICE inline cumat3 cumat3_eye() { return cumat_eye<double, 3>(); }
ZEMCU_HOSTDEVICE inline cumat3 cumat3_zeros() { return cumat3(); }
// I + sin t H + (1 - cos t) H^2 with H = hodge_dual(normalize(axis)), in double: R * v turns
// v by -t about the axis under the right-hand rule, v * R by +t. An axis without
// positive norm gives the identity.
ZEMCU_HOSTDEVICE inline cumat3 rotmat_from_axisangle(const cuvec3& axis, const double& angle) {
  return cumat_rotation_axisangle(axis, angle);
}

// Self-test entry point of this module: does nothing.
void test_cudavect_logic1();

}  // namespace zemcuda

#endif
