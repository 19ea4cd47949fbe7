#ifndef ZEMCU_CUVEC4_CUH
#define ZEMCU_CUVEC4_CUH

// cuvec4: a vector of four doubles (x, y, z, w) with dot product, norm, normalisation and
// projection, all computed in double in the order given in cuvec_ops.cuh.
//
// The cuvec4_ functions take their vectors by non-const reference (so temporaries are not
// accepted); they do not modify them.
//
// cumat4: the 4 x 4 matrix of doubles that multiplies it (basic_cumat.cuh).

#include "basic_cumat.cuh"
#include "basic_cuvec.cuh"

namespace zemcuda {

using cuvec4 = basic_cuvec4<double>;

// ((a.x*b.x + a.y*b.y) + a.z*b.z) + a.w*b.w.
ZEMCU_HOSTDEVICE inline double cuvec4_dot(cuvec4& a, cuvec4& b) { return cuvec_dot(a, b); }
// The Euclidean length, without scaling (overflows to +inf, underflows to 0).
ZEMCU_HOSTDEVICE inline double cuvec4_norm(cuvec4& a) { return cuvec_norm(a); }
// a divided by its norm, or the zero vector when the norm is 0 or NaN.
ZEMCU_HOSTDEVICE inline cuvec4 cuvec4_normalize(cuvec4& a) { return cuvec_normalize(a); }
// The projection of a onto the direction of b; the zero vector when b has no positive norm.
ZEMCU_HOSTDEVICE inline cuvec4 cuvec4_proj(cuvec4& a, cuvec4& b) { return cuvec_proj(a, b); }

// Elements in column-major order m[i + 4j]; see basic_cumat.cuh.
using cumat4 = basic_cumat<double, 4>;

}  // namespace zemcuda

#endif
