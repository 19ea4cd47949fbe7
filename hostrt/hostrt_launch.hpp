#ifndef ZEMCU_HOSTRT_LAUNCH_HPP
#define ZEMCU_HOSTRT_LAUNCH_HPP

// Kernel launches on the CPU stand-in. A grid's threads, numbered block by block in
// the runtime's order (x fastest), are split into contiguous ranges over a persistent
// pool of CPU threads; each emulated thread runs the kernel once with the built-ins
// set, or, for a kernel written with grid_stride_walk, a run of consecutive threads
// goes through their loops in lockstep. The launch returns when the grid has finished. There is no shared memory, no
// barrier and no atomic for kernels: code that needs them does not compile here.

#include <cstdint>
#include <exception>
#include <tuple>
#include <type_traits>
#include <utility>

#include "hostrt_types.hpp"

// The built-ins, one set per CPU thread. GNU __thread rather than thread_local: the
// variables need no dynamic initialisation, and an extern thread_local would be read
// through a wrapper call on every access. Initial-exec: in a shared library (the Python
// module) the general model looks up every access through __tls_get_addr, 4 % of a
// mesh on one thread; their few bytes fit the static TLS that the loader keeps for
// libraries opened after the program starts.
#define ZEMCU_HOSTRT_THREAD_STATE __thread __attribute__((tls_model("initial-exec")))
extern ZEMCU_HOSTRT_THREAD_STATE uint3 threadIdx;
extern ZEMCU_HOSTRT_THREAD_STATE uint3 blockIdx;
extern ZEMCU_HOSTRT_THREAD_STATE dim3 blockDim;
extern ZEMCU_HOSTRT_THREAD_STATE dim3 gridDim;

namespace zemcuda::hostrt {

// True on a thread while it runs threads of a grid.
bool in_kernel();

namespace detail {

// Total number of threads of a valid launch, or 0 when the runtime would reject the
// configuration (zero extents, oversized blocks or grids).
std::uint64_t grid_threads(dim3 grid, dim3 block);

void record_error(cudaError_t error);

// Runs body(ctx, begin, end) over contiguous ranges covering [0, total) on the pool and
// returns when all have finished: cudaSuccess, cudaErrorLaunchFailure when a range threw
// (it stops there), or cudaErrorCudartUnloading, running nothing, once the pool has been
// torn down at program exit.
using range_body = void (*)(void* ctx, std::uint64_t begin, std::uint64_t end);
cudaError_t run_ranges(std::uint64_t total, range_body body, void* ctx);

// Hand-over between the launcher and a kernel written with grid_stride_walk: before
// each call the launcher offers the consecutive threads from the current one to the end
// of its range (1 where kernels run one thread at a time, or the grid is not
// one-dimensional); a kernel that runs the offered threads itself says so in
// lockstep_taken, and the launcher goes on after them. Other kernels leave it at 1.
extern ZEMCU_HOSTRT_THREAD_STATE std::uint64_t lockstep_offer;
extern ZEMCU_HOSTRT_THREAD_STATE std::uint64_t lockstep_taken;

// Whether launches offer runs of threads (set_lockstep).
bool lockstep_enabled();

// Sets the built-ins of global thread g (threads numbered block by block, x fastest).
inline void set_builtins(dim3 grid, dim3 block, std::uint64_t g) {
  const std::uint64_t per_block = std::uint64_t(block.x) * block.y * block.z;
  const std::uint64_t b = g / per_block;
  const std::uint64_t t = g % per_block;
  blockIdx = uint3{unsigned(b % grid.x), unsigned(b / grid.x % grid.y), unsigned(b / grid.x / grid.y)};
  threadIdx = uint3{unsigned(t % block.x), unsigned(t / block.x % block.y), unsigned(t / block.x / block.y)};
}

// Runs the kernel call() for each global thread index in [begin, end), with the
// built-ins of that thread set; a call may take over the threads after its own.
template <class Call>
void run_threads(dim3 grid, dim3 block, std::uint64_t begin, std::uint64_t end, Call& call) {
  // A grid launched from a kernel runs inline on the kernel's CPU thread: the calling
  // thread gets its built-ins and hand-over back, even after a throw (outside a launch,
  // that is one thread: a kernel called as a plain function).
  struct restore_caller {
    uint3 thread = threadIdx, block = blockIdx;
    dim3 block_dim = blockDim, grid_dim = gridDim;
    std::uint64_t offer = lockstep_offer, taken = lockstep_taken;
    ~restore_caller() {
      threadIdx = thread, blockIdx = block, blockDim = block_dim, gridDim = grid_dim;
      lockstep_offer = offer, lockstep_taken = taken;
    }
  } caller;
  gridDim = grid;
  blockDim = block;
  // A kernel's global index is the x extents' alone: runs need a one-dimensional grid.
  const bool runs = lockstep_enabled() && grid.y == 1 && grid.z == 1 && block.y == 1 && block.z == 1;
  set_builtins(grid, block, begin);
  for (std::uint64_t g = begin; g < end;) {
    lockstep_offer = runs ? end - g : 1;
    lockstep_taken = 1;
    call();
    const std::uint64_t taken = lockstep_taken;
    g += taken;
    if (taken != 1) {
      if (g < end) set_builtins(grid, block, g);
      continue;
    }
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
  const cudaError_t status = detail::run_ranges(total, body, &ctx);
  if (status != cudaSuccess) detail::record_error(status);
}

}  // namespace zemcuda::hostrt

#endif
