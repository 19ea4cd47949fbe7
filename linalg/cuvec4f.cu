#include "cuvec4f.cuh"

namespace zemcuda {

template struct basic_cumat<float, 4>;

}  // namespace zemcuda
