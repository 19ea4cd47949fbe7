#ifndef ZEMCU_HOSTRT_API_HPP
#define ZEMCU_HOSTRT_API_HPP

// The runtime calls of the CPU stand-in, under the CUDA runtime's names and with its
// contracts where the library depends on them:
// - device memory is host memory tracked per allocation; copies, sets and frees that
//   name device memory must stay inside one live allocation, or fail with
//   cudaErrorInvalidValue; new device memory holds a poison pattern, not zeros;
// - every failing call also leaves its error pending for cudaGetLastError, which
//   returns the latest pending error of the calling host thread and clears it;
// - the current device is a per-host-thread setting.

#include <cstddef>

#include "hostrt_types.hpp"

cudaError_t cudaMalloc(void** devptr, std::size_t size);
template <class T>
cudaError_t cudaMalloc(T** devptr, std::size_t size) {
  return cudaMalloc(reinterpret_cast<void**>(devptr), size);
}
cudaError_t cudaFree(void* devptr);
cudaError_t cudaMemcpy(void* dst, const void* src, std::size_t count, cudaMemcpyKind kind);
cudaError_t cudaMemset(void* devptr, int value, std::size_t count);

cudaError_t cudaDeviceSynchronize();
cudaError_t cudaGetLastError();
cudaError_t cudaPeekAtLastError();
const char* cudaGetErrorString(cudaError_t error);
const char* cudaGetErrorName(cudaError_t error);

cudaError_t cudaGetDeviceCount(int* count);
cudaError_t cudaGetDevice(int* device);
cudaError_t cudaSetDevice(int device);

#endif
