#ifndef ZEMCU_CUVEC4_CUH
#define ZEMCU_CUVEC4_CUH

// cuvec4: a vector of four doubles (x, y, z, w) with dot product, norm, normalisation and
// projection, all computed in double in the order given in cuvec_ops.cuh.
//
// The cuvec4_ functions take their vectors by non-const reference (so temporaries are not
// accepted); they do not modify them.
//
// cumat4: the 4 x 4 matrix of doubles that multiplies it (basic_cumat.cuh).
//
// Each function below is the generic operation that its body calls, in double; that
// operation's contract, in cuvec_ops.cuh or basic_cumat.cuh, is this function's.

#include "basic_cumat.cuh"
#include "basic_cuvec.cuh"

namespace zemcuda {

using cuvec4 = basic_cuvec4<double>;

ZEMCU_HOSTDEVICE inline double cuvec4_dot(cuvec4& a, cuvec4& b) { return cuvec_dot(a, b); }
ZEMCU_HOSTDEVICE inline double cuvec4_norm(cuvec4& a) { return cuvec_norm(a); }
ZEMCU_HOSTDEVICE inline cuvec4 cuvec4_normalize(cuvec4& a) { return cuvec_normalize(a); }
ZEMCU_HOSTDEVICE inline cuvec4 cuvec4_proj(cuvec4& a, cuvec4& b) { return cuvec_proj(a, b); }

// Elements in column-major order m[i + 4j]; see basic_cumat.cuh.
using cumat4 = basic_cumat<double, 4>;

}  // namespace zemcuda

#endif
