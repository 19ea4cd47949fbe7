#include "cuvec4.cuh"

namespace zemcuda {

template struct basic_cumat<double, 4>;

}  // namespace zemcuda
