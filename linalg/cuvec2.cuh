#ifndef ZEMCU_CUVEC2_CUH
#define ZEMCU_CUVEC2_CUH

// cuvec2: a vector of two doubles (x, y) with dot product, the scalar 2-D cross product,
// norm, normalisation and projection, all computed in double in the order given in
// cuvec_ops.cuh.
//
// cumat2: the 2 x 2 matrix of doubles that multiplies it (basic_cumat.cuh), with
// cumat2_rot_from_angle.

#include "basic_cumat.cuh"
#include "basic_cuvec.cuh"

namespace zemcuda {

using cuvec2 = basic_cuvec2<double>;

// ((a.x*b.x + a.y*b.y)).
ZEMCU_HOSTDEVICE inline double cuvec2_dot(const cuvec2& a, const cuvec2& b) { return cuvec_dot(a, b); }
// a.x*b.y - a.y*b.x.
ZEMCU_HOSTDEVICE inline double cuvec2_cross(const cuvec2& a, const cuvec2& b) { return cuvec_cross2(a, b); }
// The Euclidean length, without scaling (overflows to +inf, underflows to 0).
ZEMCU_HOSTDEVICE inline double cuvec2_norm(const cuvec2& a) { return cuvec_norm(a); }
// a divided by its norm, or the zero vector when the norm is 0 or NaN.
ZEMCU_HOSTDEVICE inline cuvec2 cuvec2_normalize(const cuvec2& a) { return cuvec_normalize(a); }
// The projection of a onto the direction of b; the zero vector when b has no positive norm.
ZEMCU_HOSTDEVICE inline cuvec2 cuvec2_proj(const cuvec2& a, const cuvec2& b) { return cuvec_proj(a, b); }

// Elements in column-major order m[i + 2j]; see basic_cumat.cuh.
using cumat2 = basic_cumat<double, 2>;

// Rows (cos t, -sin t) and (sin t, cos t) in double: cumat2_rot_from_angle(t) * v turns v
// counter-clockwise by t radians.
ZEMCU_HOSTDEVICE inline cumat2 cumat2_rot_from_angle(const double& angle) { return cumat_rot_from_angle(angle); }

// Self-test entry point of this module: does nothing.
void test_cuvec2_1();

}  // namespace zemcuda

#endif
