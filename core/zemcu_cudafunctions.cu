#include <cstdio>

#include "zemcu_cudafunctions.cuh"

namespace zemcuda {

int cuda_errortrap(const char* msg) {
  const cudaError_t err = cudaGetLastError();
  if (err == cudaSuccess) return 0;
  std::printf("%s :%s\n", msg, cudaGetErrorString(err));
  return 1;
}

int cuda_sync_report(const char* format) {
  cudaDeviceSynchronize();
  const cudaError_t err = cudaGetLastError();
  if (err == cudaSuccess) return 0;
  std::printf(format, cudaGetErrorString(err));
  return 1;
}

}  // namespace zemcuda
