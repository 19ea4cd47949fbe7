#ifndef ZEMCU_HOSTRT_LAUNCH_HPP
#define ZEMCU_HOSTRT_LAUNCH_HPP

// Kernel launches on the CPU stand-in. A grid's threads, numbered block by block in
// the runtime's order (x fastest), are split into contiguous ranges over a persistent
// pool of CPU threads; each emulated thread runs the kernel once with the built-ins
// set. The launch returns when the grid has finished. There is no shared memory, no
// barrier and no atomic for kernels: code that needs them does not compile here.

#include <cstdint>
#include <exception>
#include <tuple>
#include <type_traits>
#include <utility>

#include "hostrt_types.hpp"

// The built-ins, one set per CPU thread. GNU __thread rather than thread_local: the
// variables need no dynamic initialisation, and an extern thread_local would be read
// through a wrapper call on every access.
extern __thread uint3 threadIdx;
extern __thread uint3 blockIdx;
extern __thread dim3 blockDim;
extern __thread dim3 gridDim;

namespace zemcuda::hostrt {

// True on a thread while it runs threads of a grid.
bool in_kernel();

namespace detail {

// Total number of threads of a valid launch, or 0 when the runtime would reject the
// configuration (zero extents, oversized blocks or grids).
std::uint64_t grid_threads(dim3 grid, dim3 block);

void record_error(cudaError_t error);

// Runs body(ctx, begin, end) over contiguous ranges covering [0, total) on the pool and
// returns when all have finished. A range that throws stops and makes the result false.
using range_body = void (*)(void* ctx, std::uint64_t begin, std::uint64_t end);
bool run_ranges(std::uint64_t total, range_body body, void* ctx);

// Runs call() once for each global thread index in [begin, end), with the built-ins of
// that thread set.
template <class Call>
void run_threads(dim3 grid, dim3 block, std::uint64_t begin, std::uint64_t end, Call& call) {
  const std::uint64_t per_block = std::uint64_t(block.x) * block.y * block.z;
  std::uint64_t b = begin / per_block;
  std::uint64_t t = begin % per_block;
  gridDim = grid;
  blockDim = block;
  blockIdx = uint3{unsigned(b % grid.x), unsigned(b / grid.x % grid.y), unsigned(b / grid.x / grid.y)};
  threadIdx = uint3{unsigned(t % block.x), unsigned(t / block.x % block.y), unsigned(t / block.x / block.y)};
  for (std::uint64_t g = begin; g < end; ++g) {
    call();
    if (++threadIdx.x < block.x) continue;
    threadIdx.x = 0;
    if (++threadIdx.y < block.y) continue;
    threadIdx.y = 0;
    if (++threadIdx.z < block.z) continue;
    threadIdx.z = 0;
    if (++blockIdx.x < grid.x) continue;
    blockIdx.x = 0;
    if (++blockIdx.y < grid.y) continue;
    blockIdx.y = 0;
    ++blockIdx.z;
  }
}

}  // namespace detail

// The stand-in's launcher behind zemcuda::launch. Arguments are converted to the
// kernel's parameter types once, as the runtime copies them into parameter space, and
// every emulated thread receives its own copy of them.
template <class... Params, class... Args>
void launch_kernel(dim3 grid, dim3 block, void (*kernel)(Params...), Args&&... args) {
  const std::uint64_t total = detail::grid_threads(grid, block);
  if (total == 0) {
    detail::record_error(cudaErrorInvalidConfiguration);
    return;
  }
  struct context {
    dim3 grid, block;
    void (*kernel)(Params...);
    std::tuple<std::decay_t<Params>...> params;
  } ctx{grid, block, kernel, std::tuple<std::decay_t<Params>...>(std::forward<Args>(args)...)};
  auto body = [](void* p, std::uint64_t begin, std::uint64_t end) {
    auto& c = *static_cast<context*>(p);
    auto call = [&c] { std::apply(c.kernel, c.params); };
    detail::run_threads(c.grid, c.block, begin, end, call);
  };
  if (!detail::run_ranges(total, body, &ctx)) detail::record_error(cudaErrorLaunchFailure);
}

}  // namespace zemcuda::hostrt

#endif
