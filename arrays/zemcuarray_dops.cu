#include <cmath>
#include <vector>

#include "../core/zemcu_cudafunctions.cuh"
#include "../core/zemcu_device_buffer.cuh"
#include "../core/zemcu_gridstride_walk.cuh"
#include "../core/zemcu_wrapping_add.cuh"
#include "zemcuarray_dops.cuh"

namespace zemcuda {

namespace {

// Thread g's running sum of its elements, into partial slot g (0 without elements).
template <class T>
struct sum_walk {
  using state = T;
  const T* buffer;
  T* partial_sums;
  ZEMCU_HOSTDEVICE T start(std::int64_t) const { return T(0); }
  ZEMCU_HOSTDEVICE void step(T& sum, std::int64_t i) const { sum = wrapping_add(sum, buffer[i]); }
  ZEMCU_HOSTDEVICE void finish(const T& sum, std::int64_t g) const { partial_sums[g] = sum; }
  ZEMCU_HOSTDEVICE void prefetch(std::int64_t first, std::int64_t last) const {
    prefetch_elements(buffer, first, last);
  }
};

// Thread g's extremes, seeded with its first element g (which the first step then
// compares with itself, changing nothing), into its slots; no slot without elements.
// The state holds the largest value in v[largest], the smallest in v[smallest].
template <class T>
struct minmax_walk {
  using state = lane_values<T, 2>;
  static constexpr int largest = 0, smallest = 1;
  const T* buffer;
  std::int64_t n;
  T* partial_maxima;
  T* partial_minima;
  ZEMCU_HOSTDEVICE state start(std::int64_t g) const {
    if (g >= n) return {{T(0), T(0)}};
    return {{buffer[g], buffer[g]}};
  }
  ZEMCU_HOSTDEVICE void step(state& s, std::int64_t i) const {
    const T x = buffer[i];
    // Selections rather than branches, so that threads in lockstep vectorise.
    s.v[largest] = x > s.v[largest] ? x : s.v[largest];
    s.v[smallest] = x < s.v[smallest] ? x : s.v[smallest];
  }
  ZEMCU_HOSTDEVICE void finish(const state& s, std::int64_t g) const {
    if (g >= n) return;
    partial_maxima[g] = s.v[largest];
    partial_minima[g] = s.v[smallest];
  }
  ZEMCU_HOSTDEVICE void prefetch(std::int64_t first, std::int64_t last) const {
    prefetch_elements(buffer, first, last);
  }
};

template <class T>
struct store_value {
  T* buffer;
  T value;
  ZEMCU_HOSTDEVICE void operator()(std::int64_t i) const { buffer[i] = value; }
};

}  // namespace

template <class T>
ZEMCU_KERNEL void dbuff_sum_kf(const T* buffer, int N, T* partial_sums) {
  grid_stride_walk(sum_walk<T>{buffer, partial_sums}, N);
}

template <class T>
ZEMCU_KERNEL void dbuff_minmax_kf(const T* buffer, int N, T* partial_maxima, T* partial_minima) {
  grid_stride_walk(minmax_walk<T>{buffer, N, partial_maxima, partial_minima}, N);
}

template <class T>
ZEMCU_KERNEL void dbuff_setall_kf(T* buffer, int N, T value) {
  grid_stride_for_each_unordered(N, store_value<T>{buffer, value});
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
  for (const T& s : sums) sum = wrapping_add(sum, s);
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
