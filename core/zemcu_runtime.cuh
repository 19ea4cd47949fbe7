#ifndef ZEMCU_RUNTIME_CUH
#define ZEMCU_RUNTIME_CUH

// The GPU runtime as the library sees it: the CUDA runtime API under its own names
// (cudaMalloc, cudaMemcpy, cudaGetLastError, ...), dim3 and the thread built-ins,
// provided by the real runtime in the cuda backend and by the CPU stand-in in the
// host backend. zemcuda::launch is the one way the library starts a kernel.

#include <utility>

#include "zemcu_hostdevice.cuh"

#if defined(ZEMCU_BACKEND_HOST)
#include "../hostrt/hostrt.hpp"
#else
#include <cuda_runtime.h>
#endif

namespace zemcuda {

// True when kernels can read and write ordinary host memory, as the stand-in's kernels,
// which run on the host, can; a GPU's kernels reach only device memory.
#if defined(ZEMCU_BACKEND_HOST)
constexpr bool kernels_read_host_memory = true;
#else
constexpr bool kernels_read_host_memory = false;
#endif

// Launches kernel on a one-dimensional or three-dimensional grid with no dynamic shared
// memory on the default stream. The host does not wait for the grid; a failed launch
// (an invalid configuration, say) is left pending for cudaGetLastError. With the cuda
// backend only code that nvcc compiles launches; plain C++ may include this header.
template <class... Params, class... Args>
void launch(dim3 grid, dim3 block, void (*kernel)(Params...), Args&&... args) {
#if defined(ZEMCU_BACKEND_HOST)
  hostrt::launch_kernel(grid, block, kernel, std::forward<Args>(args)...);
#elif defined(__CUDACC__)
  kernel<<<grid, block>>>(std::forward<Args>(args)...);
#else
  static_assert(sizeof...(Params) < 0 && sizeof...(Args) < 0, "kernels are launched from .cu sources");
#endif
}

// True while the calling code runs as part of a kernel: always in device code, and on
// the stand-in's threads while they run a grid.
ZEMCU_HOSTDEVICE inline bool zemcu_in_kernel() {
#if defined(__CUDA_ARCH__)
  return true;
#elif defined(ZEMCU_BACKEND_HOST)
  return hostrt::in_kernel();
#else
  return false;
#endif
}

}  // namespace zemcuda

#endif
