#include <cstdlib>

#include "zemcuarray.cuh"

namespace zemcuda::detail {

void free_kernel_heap(void* p) { std::free(p); }

}  // namespace zemcuda::detail
