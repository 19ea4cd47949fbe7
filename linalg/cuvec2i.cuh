#ifndef ZEMCU_CUVEC2I_CUH
#define ZEMCU_CUVEC2I_CUH

// cuvec2i: a vector of two 32-bit ints (x, y) with the operators of every vector, in the
// integer arithmetic of cuvec_ops.cuh. Integer vectors have no dot product, norm or projection.

#include "basic_cuvec.cuh"

namespace zemcuda {

using cuvec2i = basic_cuvec2<int>;

}  // namespace zemcuda

#endif
