#ifndef ZEMCU_CUVEC2_CUH
#define ZEMCU_CUVEC2_CUH

// cuvec2: a vector of two doubles (x, y) with dot product, the scalar 2-D cross product,
// norm, normalisation and projection, all computed in double in the order given in
// cuvec_ops.cuh.
//
// cumat2: the 2 x 2 matrix of doubles that multiplies it (basic_cumat.cuh), with
// cumat2_rot_from_angle.
//
// Each function below is the generic operation that its body calls, in double; that
// operation's contract, in cuvec_ops.cuh or basic_cumat.cuh, is this function's.

#include "basic_cumat.cuh"
#include "basic_cuvec.cuh"

namespace zemcuda {

using cuvec2 = basic_cuvec2<double>;

ZEMCU_HOSTDEVICE inline double cuvec2_dot(const cuvec2& a, const cuvec2& b) { return cuvec_dot(a, b); }
ZEMCU_HOSTDEVICE inline double cuvec2_cross(const cuvec2& a, const cuvec2& b) { return cuvec_cross2(a, b); }
ZEMCU_HOSTDEVICE inline double cuvec2_norm(const cuvec2& a) { return cuvec_norm(a); }
ZEMCU_HOSTDEVICE inline cuvec2 cuvec2_normalize(const cuvec2& a) { return cuvec_normalize(a); }
ZEMCU_HOSTDEVICE inline cuvec2 cuvec2_proj(const cuvec2& a, const cuvec2& b) { return cuvec_proj(a, b); }

// Elements in column-major order m[i + 2j]; see basic_cumat.cuh.
using cumat2 = basic_cumat<double, 2>;

ZEMCU_HOSTDEVICE inline cumat2 cumat2_rot_from_angle(const double& angle) { return cumat_rot_from_angle(angle); }

// Self-test entry point of this module: does nothing.
void test_cuvec2_1();

}  // namespace zemcuda

#endif
