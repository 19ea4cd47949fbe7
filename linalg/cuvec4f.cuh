#ifndef ZEMCU_CUVEC4F_CUH
#define ZEMCU_CUVEC4F_CUH

// cuvec4f: a vector of four floats (x, y, z, w) with dot product, norm, normalisation and
// projection, all computed in float in the order given in cuvec_ops.cuh.
//
// The cuvec4f_ functions take their vectors by non-const reference (so temporaries are not
// accepted); they do not modify them.
//
// cumat4f: the 4 x 4 matrix of floats that multiplies it (basic_cumat.cuh).
//
// Each function below is the generic operation that its body calls, in float; that
// operation's contract, in cuvec_ops.cuh or basic_cumat.cuh, is this function's.

#include "basic_cumat.cuh"
#include "basic_cuvec.cuh"

namespace zemcuda {

using cuvec4f = basic_cuvec4<float>;

ZEMCU_HOSTDEVICE inline float cuvec4f_dot(cuvec4f& a, cuvec4f& b) { return cuvec_dot(a, b); }
ZEMCU_HOSTDEVICE inline float cuvec4f_norm(cuvec4f& a) { return cuvec_norm(a); }
ZEMCU_HOSTDEVICE inline cuvec4f cuvec4f_normalize(cuvec4f& a) { return cuvec_normalize(a); }
ZEMCU_HOSTDEVICE inline cuvec4f cuvec4f_proj(cuvec4f& a, cuvec4f& b) { return cuvec_proj(a, b); }

// Elements in column-major order m[i + 4j]; see basic_cumat.cuh.
using cumat4f = basic_cumat<float, 4>;

}  // namespace zemcuda

#endif
