// A program whose static object frees device memory and launches a kernel from its
// destructor, after the stand-in's own statics have been torn down (they came to life
// after the object, in main, so they die before it). The free must succeed and the
// launch must be refused as a runtime that is shutting down refuses it; any other
// outcome exits with a non-zero status.

#include <cstdlib>

#include "core/zemcu_runtime.cuh"

namespace {

ZEMCU_KERNEL void idle_kf() {}

struct freed_at_exit {
  void* memory = nullptr;
  ~freed_at_exit() {
    zemcuda::launch(dim3(4), dim3(64), idle_kf);
    if (cudaGetLastError() != cudaErrorCudartUnloading) std::_Exit(2);
    if (cudaFree(memory) != cudaSuccess) std::_Exit(3);
    if (zemcuda::hostrt::device_memory().live_allocations != 0) std::_Exit(4);
  }
} held;

}  // namespace

int main() {
  if (cudaMalloc(&held.memory, 1 << 20) != cudaSuccess) return 1;
  zemcuda::launch(dim3(4), dim3(64), idle_kf);
  return cudaGetLastError() == cudaSuccess ? 0 : 1;
}
