#ifndef ZEMCU_CUVEC3_CUH
#define ZEMCU_CUVEC3_CUH

// cuvec3: a vector of three doubles (x, y, z) with dot product, cross product, norm,
// normalisation and projection, all computed in double in the order given in
// cuvec_ops.cuh.
//
// cumat3: the 3 x 3 matrix of doubles that multiplies it (basic_cumat.cuh), with the Hodge
// duals, cumat3_eye, cumat3_zeros and rotmat_from_axisangle.
//
// Each function below is the generic operation that its body calls, in double; that
// operation's contract, in cuvec_ops.cuh or basic_cumat.cuh, is this function's.

#include "basic_cumat.cuh"
#include "basic_cuvec.cuh"

namespace zemcuda {

using cuvec3 = basic_cuvec3<double>;

ZEMCU_HOSTDEVICE inline double cuvec3_dot(const cuvec3& a, const cuvec3& b) { return cuvec_dot(a, b); }
ZEMCU_HOSTDEVICE inline cuvec3 cuvec3_cross(const cuvec3& a, const cuvec3& b) { return cuvec_cross3(a, b); }
ZEMCU_HOSTDEVICE inline double cuvec3_norm(const cuvec3& a) { return cuvec_norm(a); }
ZEMCU_HOSTDEVICE inline cuvec3 cuvec3_normalize(const cuvec3& a) { return cuvec_normalize(a); }
ZEMCU_HOSTDEVICE inline cuvec3 cuvec3_proj(const cuvec3& a, const cuvec3& b) { return cuvec_proj(a, b); }

// Elements in column-major order m[i + 3j]; see basic_cumat.cuh.
using cumat3 = basic_cumat<double, 3>;

ZEMCU_HOSTDEVICE inline cumat3 hodge_dual(const cuvec3& v) { return cumat_hodge_dual(v); }
ZEMCU_HOSTDEVICE inline cuvec3 hodge_dual(const cumat3& M) { return cumat_hodge_dual(M); }
ZEMCU_HOSTDEVICE inline cumat3 cumat3_eye() { return cumat_eye<double, 3>(); }
ZEMCU_HOSTDEVICE inline cumat3 cumat3_zeros() { return cumat3(); }
ZEMCU_HOSTDEVICE inline cumat3 rotmat_from_axisangle(const cuvec3& axis, const double& angle) {
  return cumat_rotation_axisangle(axis, angle);
}

// Self-test entry point of this module: does nothing.
void test_cudavect_logic1();

}  // namespace zemcuda

#endif
