// A program whose address space leaves room for only a few of the stand-in pool's
// worker threads (their stacks), run with more CPUs than that: the pool starts with the
// threads it can, and every grid still runs whole on them. Exit status 0 when every
// element of a grid was written once; 2 when the limit could not be set; others for a
// wrong result. ctest runs it under a time limit, so a hang fails too.

#include <sys/resource.h>

#include <cstdio>
#include <vector>

#include "core/zemcu_gridstride.cuh"
#include "core/zemcu_runtime.cuh"

namespace {

ZEMCU_KERNEL void count_kf(int* out, int n) {
  for (int i = int(zemcuda::grid_thread_index()); i < n; i += int(zemcuda::grid_thread_count())) out[i] += 1;
}

// The address space in use now, from /proc/self/statm (pages).
long used_bytes() {
  long pages = 0;
  std::FILE* f = std::fopen("/proc/self/statm", "r");
  if (f == nullptr) return -1;
  if (std::fscanf(f, "%ld", &pages) != 1) pages = -1;
  std::fclose(f);
  return pages * 4096;
}

}  // namespace

int main() {
  // Small enough that no copy starts the pool before the limit is set (copies of 4 MiB
  // or more run on it).
  constexpr int n = 1 << 18;
  std::vector<int> host(n, 0);
  int* device = nullptr;
  if (cudaMalloc(&device, n * sizeof(int)) != cudaSuccess) return 3;
  if (cudaMemcpy(device, host.data(), n * sizeof(int), cudaMemcpyHostToDevice) != cudaSuccess) return 3;
  // Room for about three more 8 MiB thread stacks: the pool, made at the first launch,
  // cannot start a worker for each of the CPUs.
  const long used = used_bytes();
  const rlimit limit{rlim_t(used + (24l << 20)), rlim_t(used + (24l << 20))};
  if (used < 0 || setrlimit(RLIMIT_AS, &limit) != 0) return 2;
  zemcuda::launch(dim3(256), dim3(128), count_kf, device, n);
  if (cudaDeviceSynchronize() != cudaSuccess || cudaGetLastError() != cudaSuccess) return 4;
  if (cudaMemcpy(host.data(), device, n * sizeof(int), cudaMemcpyDeviceToHost) != cudaSuccess) return 5;
  for (int v : host)
    if (v != 1) return 6;
  cudaFree(device);
  return 0;
}
