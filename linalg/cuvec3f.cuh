#ifndef ZEMCU_CUVEC3F_CUH
#define ZEMCU_CUVEC3F_CUH

// cuvec3f: a vector of three floats (x, y, z) with dot product, cross product, norm,
// normalisation and projection, all computed in float in the order given in cuvec_ops.cuh.
//
// cumat3f: the 3 x 3 matrix of floats that multiplies it (basic_cumat.cuh), with the Hodge
// duals, cumat3f_eye, cumat3f_zeros and rotmat_from_axisangle.
//
// Each function below is the generic operation that its body calls, in float; that
// operation's contract, in cuvec_ops.cuh or basic_cumat.cuh, is this function's.

#include "basic_cumat.cuh"
#include "basic_cuvec.cuh"

namespace zemcuda {

using cuvec3f = basic_cuvec3<float>;

ZEMCU_HOSTDEVICE inline float cuvec3f_dot(const cuvec3f& a, const cuvec3f& b) { return cuvec_dot(a, b); }
ZEMCU_HOSTDEVICE inline cuvec3f cuvec3f_cross(const cuvec3f& a, const cuvec3f& b) {
  return cuvec_cross3(a, b);
}
ZEMCU_HOSTDEVICE inline float cuvec3f_norm(const cuvec3f& a) { return cuvec_norm(a); }
ZEMCU_HOSTDEVICE inline cuvec3f cuvec3f_normalize(const cuvec3f& a) { return cuvec_normalize(a); }
ZEMCU_HOSTDEVICE inline cuvec3f cuvec3f_proj(const cuvec3f& a, const cuvec3f& b) { return cuvec_proj(a, b); }

// Elements in column-major order m[i + 3j]; see basic_cumat.cuh.
using cumat3f = basic_cumat<float, 3>;

ZEMCU_HOSTDEVICE inline cumat3f hodge_dual(const cuvec3f& v) { return cumat_hodge_dual(v); }
ZEMCU_HOSTDEVICE inline cuvec3f hodge_dual(const cumat3f& M) { return cumat_hodge_dual(M); }
ZEMCU_HOSTDEVICE inline cumat3f cumat3f_eye() { return cumat_eye<float, 3>(); }
ZEMCU_HOSTDEVICE inline cumat3f cumat3f_zeros() { return cumat3f(); }
ZEMCU_HOSTDEVICE inline cumat3f rotmat_from_axisangle(const cuvec3f& axis, const float& angle) {
  return cumat_rotation_axisangle(axis, angle);
}

// Self-test entry point of this module: does nothing.
void test_cudavectf_logic1();

}  // namespace zemcuda

#endif
