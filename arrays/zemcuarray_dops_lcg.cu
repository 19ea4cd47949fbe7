#include <cstdio>
#include <limits>
#include <memory>
#include <new>

#include "../core/zemcu_cudafunctions.cuh"
#include "../core/zemcu_device_buffer.cuh"
#include "../core/zemcu_gridstride_walk.cuh"
#include "../random/zemcurandlcg.cuh"
#include "zemcuarray_dops_lcg.cuh"

namespace zemcuda {

namespace {

constexpr const char* fill_error = "zemcu::dbuff_rand_dpr32 error: %s\n";

struct draw_dpr32_randf {
  ZEMCU_HOSTDEVICE float operator()(std::int32_t* seed) const { return random::lcg::dpr32_randf(seed); }
};
struct draw_dpr32_randnf {
  ZEMCU_HOSTDEVICE float operator()(std::int32_t* seed) const { return random::lcg::dpr32_randnf(seed); }
};

// The work of thread g: its own copy of seeds[g] draws elements g, g + S, ...
template <class Draw>
struct dpr32_draw_walk {
  using state = std::int32_t;
  float* buffer;
  const std::int32_t* seeds;
  Draw draw;
  ZEMCU_HOSTDEVICE state start(std::int64_t g) const { return seeds[g]; }
  ZEMCU_HOSTDEVICE void step(state& seed, std::int64_t i) const { buffer[i] = draw(&seed); }
  ZEMCU_HOSTDEVICE void finish(const state&, std::int64_t) const {}
};

template <class Draw>
ZEMCU_HOSTDEVICE void draw_dpr32_grid_stride(float* buffer, int N, const std::int32_t* seeds, Draw draw) {
  grid_stride_walk(dpr32_draw_walk<Draw>{buffer, seeds, draw}, N);
}

template <class Kernel>
void dbuff_fill_dpr32(Kernel kernel, float* buffer, int N, std::int32_t* seed, int nblocks, int nthreads) {
  if (buffer == nullptr || N <= 0) return;
  const std::int64_t threads = std::int64_t(nblocks) * nthreads;
  if (nblocks <= 0 || nthreads <= 0 || threads > std::numeric_limits<std::int32_t>::max()) {
    std::printf(fill_error, cudaGetErrorString(cudaErrorInvalidConfiguration));
    return;
  }
  const std::unique_ptr<std::int32_t[]> seeds(new (std::nothrow) std::int32_t[std::size_t(threads)]);
  if (seeds == nullptr) {
    std::printf(fill_error, cudaGetErrorString(cudaErrorMemoryAllocation));
    return;
  }
  // Unsigned: v + j + 1 may pass the int limit and must wrap.
  std::uint32_t v = std::uint32_t(seed != nullptr ? *seed : 1);
  for (std::int64_t j = 0; j < threads; ++j) {
    auto next = std::int32_t(v + std::uint32_t(j) + 1u);
    random::lcg::dpr32_nextseed(&next);
    seeds[j] = next;
    v = std::uint32_t(next);
  }

  const device_buffer<std::int32_t> device_seeds{std::size_t(threads)};
  // Without its seeds on the device the kernel would read a null or unwritten array.
  const bool seeds_sent =
      device_seeds.get() != nullptr &&
      cudaMemcpy(device_seeds.get(), seeds.get(), device_seeds.bytes(), cudaMemcpyHostToDevice) == cudaSuccess;
  if (seeds_sent) launch(dim3(unsigned(nblocks)), dim3(unsigned(nthreads)), kernel, buffer, N, device_seeds.get());
  const bool error_reported = cuda_sync_report(fill_error) != 0;
  // The seed moves on only with a fill that happened, so that a retry repeats it.
  if (seeds_sent && !error_reported && seed != nullptr) *seed = std::int32_t(v);
}

}  // namespace

ZEMCU_KERNEL void dbuff_rand_dpr32_kf(float* buffer, int N, std::int32_t* seeds) {
  draw_dpr32_grid_stride(buffer, N, seeds, draw_dpr32_randf{});
}

ZEMCU_KERNEL void dbuff_rand_dpr32n_kf(float* buffer, int N, std::int32_t* seeds) {
  draw_dpr32_grid_stride(buffer, N, seeds, draw_dpr32_randnf{});
}

void dbuff_rand_dpr32(float* buffer, int N, std::int32_t* seed, int nblocks, int nthreads) {
  dbuff_fill_dpr32(dbuff_rand_dpr32_kf, buffer, N, seed, nblocks, nthreads);
}

void dbuff_rand_dpr32n(float* buffer, int N, std::int32_t* seed, int nblocks, int nthreads) {
  dbuff_fill_dpr32(dbuff_rand_dpr32n_kf, buffer, N, seed, nblocks, nthreads);
}

void dbuff_rand_dpr64(float*, int, std::int64_t*, int, int) {}

}  // namespace zemcuda
