#ifndef ZEMCU_GRIDSTRIDE_CUH
#define ZEMCU_GRIDSTRIDE_CUH

// The two numbers of a grid-stride loop over a one-dimensional launch, in 64 bits so
// that index + stride cannot overflow for any int element count:
//
//   for (std::int64_t i = grid_thread_index(); i < n; i += grid_thread_count()) ...
//
// Thread g visits g, g + S, g + 2S, ... with S the total thread count of the launch.

#include <cstdint>

#include "../core/zemcu_runtime.cuh"

namespace zemcuda {

// Global index of the calling thread: block index times block size plus thread index.
ZEMCU_HOSTDEVICE inline std::int64_t grid_thread_index() {
  return std::int64_t(blockIdx.x) * blockDim.x + threadIdx.x;
}

// Total number of threads of the launch: block size times number of blocks.
ZEMCU_HOSTDEVICE inline std::int64_t grid_thread_count() { return std::int64_t(blockDim.x) * gridDim.x; }

}  // namespace zemcuda

#endif
