#include <cmath>
#include <vector>

#include "../core/zemcu_cudafunctions.cuh"
#include "../core/zemcu_device_buffer.cuh"
#include "../core/zemcu_gridstride.cuh"
#include "zemcuarray_dops.cuh"

namespace zemcuda {

template <class T>
ZEMCU_KERNEL void dbuff_sum_kf(const T* buffer, int N, T* partial_sums) {
  const std::int64_t g = grid_thread_index();
  const std::int64_t stride = grid_thread_count();
  T sum = T(0);
  for (std::int64_t i = g; i < N; i += stride) sum = sum + buffer[i];
  partial_sums[g] = sum;
}

template <class T>
ZEMCU_KERNEL void dbuff_minmax_kf(const T* buffer, int N, T* partial_maxima, T* partial_minima) {
  const std::int64_t g = grid_thread_index();
  if (g >= N) return;
  const std::int64_t stride = grid_thread_count();
  T largest = buffer[g];
  T smallest = buffer[g];
  for (std::int64_t i = g + stride; i < N; i += stride) {
    const T x = buffer[i];
    if (x > largest) largest = x;
    if (x < smallest) smallest = x;
  }
  partial_maxima[g] = largest;
  partial_minima[g] = smallest;
}

template <class T>
ZEMCU_KERNEL void dbuff_setall_kf(T* buffer, int N, T value) {
  for (std::int64_t i = grid_thread_index(); i < N; i += grid_thread_count()) buffer[i] = value;
}

namespace {

constexpr int reduction_max_threads = 512;

struct reduction_shape {
  int blocks;
  int threads;
  int total() const { return blocks * threads; }
};

// One thread for up to single_thread_limit elements; otherwise `blocks` blocks of
// trunc(sqrtf(N / blocks)) threads, clamped to [1, 512].
reduction_shape shape_for(int N, int single_thread_limit, int blocks) {
  if (N <= single_thread_limit) return {1, 1};
  int threads = int(std::sqrt(float(N / blocks)));
  if (threads < 1) threads = 1;
  if (threads > reduction_max_threads) threads = reduction_max_threads;
  return {blocks, threads};
}

// Copies the partial results back into host. A failed copy is reported with format
// (so no error stays pending) and leaves host as it was.
template <class T>
void fetch_partials(std::vector<T>& host, const device_buffer<T>& partials, const char* format) {
  if (cudaMemcpy(host.data(), partials.get(), partials.bytes(), cudaMemcpyDeviceToHost) != cudaSuccess)
    cuda_sync_report(format);
}

}  // namespace

template <class T>
T dbuff_sum(const T* buffer, int N) {
  if (buffer == nullptr || N <= 0) return T(0);
  const char* const report = "zemcu::dbuff_sum error: %s\n";
  const reduction_shape shape = shape_for(N, 100, 10);
  std::vector<T> sums(std::size_t(shape.total()), T(0));
  {
    const device_buffer<T> partial_sums(sums.size());
    // Without the partial array the kernel would write through a null pointer.
    if (partial_sums.get() != nullptr)
      launch(dim3(shape.blocks), dim3(shape.threads), dbuff_sum_kf<T>, buffer, N, partial_sums.get());
    cuda_sync_report(report);
    if (partial_sums.get() != nullptr) fetch_partials(sums, partial_sums, report);
  }
  T sum = T(0);
  for (const T& s : sums) sum = sum + s;
  return sum;
}

template <class T>
void dbuff_minmax(const T* buffer, int N, T* minimum, T* maximum) {
  T smallest = T(0);
  T largest = T(0);
  if (buffer != nullptr && N > 0) {
    const char* const report = "zemcu::dbuff_minmax error: %s\n";
    const reduction_shape shape = shape_for(N, 25, 25);
    const std::size_t P = std::size_t(shape.total());
    const device_buffer<T> partial_maxima(P);
    const device_buffer<T> partial_minima(P);
    const bool allocated = partial_maxima.get() != nullptr && partial_minima.get() != nullptr;
    if (allocated)
      launch(dim3(shape.blocks), dim3(shape.threads), dbuff_minmax_kf<T>, buffer, N, partial_maxima.get(),
             partial_minima.get());
    cuda_sync_report(report);
    if (allocated) {
      std::vector<T> maxima(P, T(0));
      std::vector<T> minima(P, T(0));
      fetch_partials(maxima, partial_maxima, report);
      fetch_partials(minima, partial_minima, report);
      largest = maxima[0];
      smallest = minima[0];
      for (std::size_t p = 1; p < P; ++p) {
        if (maxima[p] > largest) largest = maxima[p];
        if (minima[p] < smallest) smallest = minima[p];
      }
    }
  }
  if (maximum != nullptr) *maximum = largest;
  if (minimum != nullptr) *minimum = smallest;
}

template <class T>
void dbuff_setall(T* buffer, int N, T value, int nblocks, int nthreads) {
  if (buffer == nullptr || N <= 0) return;
  launch(dim3(unsigned(nblocks)), dim3(unsigned(nthreads)), dbuff_setall_kf<T>, buffer, N, value);
  cuda_sync_report("zemcu::dbuff_setall error: %s\n");
}

#define ZEMCU_INSTANTIATE_DOPS(T)                                       \
  template T dbuff_sum<T>(const T*, int);                               \
  template void dbuff_minmax<T>(const T*, int, T*, T*);                 \
  template void dbuff_setall<T>(T*, int, T, int, int);                  \
  template ZEMCU_KERNEL void dbuff_sum_kf<T>(const T*, int, T*);        \
  template ZEMCU_KERNEL void dbuff_minmax_kf<T>(const T*, int, T*, T*); \
  template ZEMCU_KERNEL void dbuff_setall_kf<T>(T*, int, T);

ZEMCU_INSTANTIATE_DOPS(float)
ZEMCU_INSTANTIATE_DOPS(double)
ZEMCU_INSTANTIATE_DOPS(int)

#undef ZEMCU_INSTANTIATE_DOPS

}  // namespace zemcuda
