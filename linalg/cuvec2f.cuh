#ifndef ZEMCU_CUVEC2F_CUH
#define ZEMCU_CUVEC2F_CUH

// cuvec2f: a vector of two floats (x, y) with dot product, the scalar 2-D cross product,
// norm, normalisation and projection, all computed in float in the order given in
// cuvec_ops.cuh.
//
// cumat2f: the 2 x 2 matrix of floats that multiplies it (basic_cumat.cuh), with
// cumat2f_rot_from_angle.
//
// Each function below is the generic operation that its body calls, in float; that
// operation's contract, in cuvec_ops.cuh or basic_cumat.cuh, is this function's.

#include "basic_cumat.cuh"
#include "basic_cuvec.cuh"

namespace zemcuda {

using cuvec2f = basic_cuvec2<float>;

ZEMCU_HOSTDEVICE inline float cuvec2f_dot(const cuvec2f& a, const cuvec2f& b) { return cuvec_dot(a, b); }
ZEMCU_HOSTDEVICE inline float cuvec2f_cross(const cuvec2f& a, const cuvec2f& b) { return cuvec_cross2(a, b); }
ZEMCU_HOSTDEVICE inline float cuvec2f_norm(const cuvec2f& a) { return cuvec_norm(a); }
ZEMCU_HOSTDEVICE inline cuvec2f cuvec2f_normalize(const cuvec2f& a) { return cuvec_normalize(a); }
ZEMCU_HOSTDEVICE inline cuvec2f cuvec2f_proj(const cuvec2f& a, const cuvec2f& b) { return cuvec_proj(a, b); }

// Elements in column-major order m[i + 2j]; see basic_cumat.cuh.
using cumat2f = basic_cumat<float, 2>;

ZEMCU_HOSTDEVICE inline cumat2f cumat2f_rot_from_angle(const float& angle) { return cumat_rot_from_angle(angle); }

// Self-test entry point of this module: does nothing.
void test_cuvec2f_1();

}  // namespace zemcuda

#endif
