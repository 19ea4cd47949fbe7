#ifndef ZEMCURANDOM1_DBUFF_CUH
#define ZEMCURANDOM1_DBUFF_CUH

// Random fills of buffers in GPU memory, one xoroshiro64** state per GPU thread.
//
// Each fill launches B = (N + 131072) / 131072 blocks of 128 threads, T = 128 B
// threads, so no thread draws more than 1024 values. Thread k's state is a copy of the
// caller's state given rand_state_increment(k); the caller's state then receives
// rand_state_increment(T) (its only change: the device draws do not flow back). Thread
// k writes elements k, k + T, k + 2T, ... below N, so element i is draw i / T of thread
// i mod T: the content depends only on the caller's state, N (through T) and the draw's
// parameters, never on scheduling, and restoring a saved state reproduces a fill.
// The first draws of neighbouring threads are correlated (their states differ by 1 in
// s[0] before one step); see docs/random.md for the measured figures.
//
// A null state selects global_randstate. The buffer must hold N elements of device
// memory. The call waits for the device; a GPU error found then (a failed allocation
// or copy of the states, a failed launch, a fault in the kernel) is printed as
// "dbuff_randf: cuda error <description>" on standard output, by every one of the five.
//
// Result: 1 on success; -1 when an error was printed (the buffer is then not, or not
// reliably, written; the caller's state has still advanced), or when N is negative
// (nothing is written, launched or printed, and the state is unchanged).

#include <cstdint>

#include "../core/zemcu_runtime.cuh"
#include "zemcurandom1.cuh"

namespace zemcuda::random {

// Uniform floats in [0, 1] (randf).
int dbuff_randf(float* buffer, std::int32_t N, xs64ss_state* state);
// Uniform doubles in [0, 1 - 2^-32] (rand).
int dbuff_rand(double* buffer, std::int32_t N, xs64ss_state* state);
// Standard normal floats (randnf).
int dbuff_randnf(float* buffer, std::int32_t N, xs64ss_state* state);
// Standard normal doubles (randn).
int dbuff_randn(double* buffer, std::int32_t N, xs64ss_state* state);
// Integers in [lo, hi - 1] (randint).
int dbuff_randint(std::int32_t* buffer, std::int32_t N, std::int32_t lo, std::int32_t hi, xs64ss_state* state);

// The kernels of the fills above; states holds one state per launched thread.
ZEMCU_KERNEL void dbuff_randf_kf(float* buffer, std::int32_t N, xs64ss_state* states);
ZEMCU_KERNEL void dbuff_rand_kf(double* buffer, std::int32_t N, xs64ss_state* states);
ZEMCU_KERNEL void dbuff_randnf_kf(float* buffer, std::int32_t N, xs64ss_state* states);
ZEMCU_KERNEL void dbuff_randn_kf(double* buffer, std::int32_t N, xs64ss_state* states);
ZEMCU_KERNEL void dbuff_randint_kf(std::int32_t* buffer, std::int32_t N, std::int32_t lo, std::int32_t hi,
                                   xs64ss_state* states);

}  // namespace zemcuda::random

#endif
