#include <cstddef>

#include "../core/zemcu_constants.cuh"
#include "../core/zemcu_cudafunctions.cuh"
#include "../core/zemcu_device_buffer.cuh"
#include "../core/zemcu_gridstride_walk.cuh"
#include "../core/zemcuarray.cuh"
#include "zemcurandom1_dbuff.cuh"

namespace zemcuda::random {

namespace {

constexpr std::int32_t block_threads = 128;
constexpr std::int64_t elements_per_block = 131072;  // block_threads x 1024 draws

struct draw_randf {
  ZEMCU_HOSTDEVICE float operator()(xs64ss_state* s) const { return randf(s); }
};
struct draw_rand {
  ZEMCU_HOSTDEVICE double operator()(xs64ss_state* s) const { return rand(s); }
};
struct draw_randnf {
  ZEMCU_HOSTDEVICE float operator()(xs64ss_state* s) const { return randnf(s); }
};
struct draw_randn {
  ZEMCU_HOSTDEVICE double operator()(xs64ss_state* s) const { return randn(s); }
};
struct draw_randint {
  std::int32_t lo, hi;
  ZEMCU_HOSTDEVICE std::int32_t operator()(xs64ss_state* s) const { return randint(lo, hi, s); }
};

// The work of thread g: its own copy of states[g] draws elements g, g + S, ...
template <class T, class Draw>
struct draw_walk {
  using state = xs64ss_state;
  T* buffer;
  const xs64ss_state* states;
  Draw draw;
  ZEMCU_HOSTDEVICE state start(std::int64_t g) const { return states[g]; }
  ZEMCU_HOSTDEVICE void step(state& st, std::int64_t i) const { buffer[i] = draw(&st); }
  ZEMCU_HOSTDEVICE void finish(const state&, std::int64_t) const {}
};

template <class T, class Draw>
ZEMCU_HOSTDEVICE void draw_grid_stride(T* buffer, std::int32_t N, const xs64ss_state* states, Draw draw) {
  grid_stride_walk(draw_walk<T, Draw>{buffer, states, draw}, N);
}

template <class Kernel, class T, class... Bounds>
int dbuff_fill(Kernel kernel, T* buffer, std::int32_t N, xs64ss_state* state, Bounds... bounds) {
  if (N < 0) return zemcu_failure;
  state = rand_state_or_global(state);
  // 64-bit so that N near the int limit cannot overflow the sum.
  const auto blocks = std::int32_t((std::int64_t(N) + elements_per_block) / elements_per_block);
  const std::int32_t threads = blocks * block_threads;

  cuarray<xs64ss_state> states;
  states.resize(threads);
  device_buffer<xs64ss_state> device_states{std::size_t(threads)};
  for (std::int32_t k = 0; k < threads; ++k) {
    states.data[k] = *state;
    rand_state_increment(k, &states.data[k]);
  }
  rand_state_increment(threads, state);

  // Without its states on the device the kernel would read a null or unwritten array;
  // the pending error of the failed step is reported below all the same.
  const bool states_sent = device_states.get() != nullptr &&
                           cudaMemcpy(device_states.get(), states.data, device_states.bytes(),
                                      cudaMemcpyHostToDevice) == cudaSuccess;
  if (states_sent) launch(dim3(blocks), dim3(block_threads), kernel, buffer, N, bounds..., device_states.get());
  const bool error_reported = cuda_sync_report("dbuff_randf: cuda error %s\n") != 0;
  return states_sent && !error_reported ? zemcu_success : zemcu_failure;
}

}  // namespace

ZEMCU_KERNEL void dbuff_randf_kf(float* buffer, std::int32_t N, xs64ss_state* states) {
  draw_grid_stride(buffer, N, states, draw_randf{});
}

ZEMCU_KERNEL void dbuff_rand_kf(double* buffer, std::int32_t N, xs64ss_state* states) {
  draw_grid_stride(buffer, N, states, draw_rand{});
}

ZEMCU_KERNEL void dbuff_randnf_kf(float* buffer, std::int32_t N, xs64ss_state* states) {
  draw_grid_stride(buffer, N, states, draw_randnf{});
}

ZEMCU_KERNEL void dbuff_randn_kf(double* buffer, std::int32_t N, xs64ss_state* states) {
  draw_grid_stride(buffer, N, states, draw_randn{});
}

ZEMCU_KERNEL void dbuff_randint_kf(std::int32_t* buffer, std::int32_t N, std::int32_t lo, std::int32_t hi,
                                   xs64ss_state* states) {
  draw_grid_stride(buffer, N, states, draw_randint{lo, hi});
}

int dbuff_randf(float* buffer, std::int32_t N, xs64ss_state* state) {
  return dbuff_fill(dbuff_randf_kf, buffer, N, state);
}

int dbuff_rand(double* buffer, std::int32_t N, xs64ss_state* state) {
  return dbuff_fill(dbuff_rand_kf, buffer, N, state);
}

int dbuff_randnf(float* buffer, std::int32_t N, xs64ss_state* state) {
  return dbuff_fill(dbuff_randnf_kf, buffer, N, state);
}

int dbuff_randn(double* buffer, std::int32_t N, xs64ss_state* state) {
  return dbuff_fill(dbuff_randn_kf, buffer, N, state);
}

int dbuff_randint(std::int32_t* buffer, std::int32_t N, std::int32_t lo, std::int32_t hi, xs64ss_state* state) {
  return dbuff_fill(dbuff_randint_kf, buffer, N, state, lo, hi);
}

}  // namespace zemcuda::random
