#ifndef ZEMCU_CUVEC4I_CUH
#define ZEMCU_CUVEC4I_CUH

// cuvec4i: a vector of four 32-bit ints (x, y, z, w) with the operators of every vector, in the
// integer arithmetic of cuvec_ops.cuh. Integer vectors have no dot product, norm or projection.

#include "basic_cuvec.cuh"

namespace zemcuda {

using cuvec4i = basic_cuvec4<int>;

}  // namespace zemcuda

#endif
