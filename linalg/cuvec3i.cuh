#ifndef ZEMCU_CUVEC3I_CUH
#define ZEMCU_CUVEC3I_CUH

// cuvec3i: a vector of three 32-bit ints (x, y, z) with the operators of every vector, in the
// integer arithmetic of cuvec_ops.cuh. Integer vectors have no dot product, norm or projection.

#include "basic_cuvec.cuh"

namespace zemcuda {

using cuvec3i = basic_cuvec3<int>;

}  // namespace zemcuda

#endif
