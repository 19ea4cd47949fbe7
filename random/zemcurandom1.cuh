#ifndef ZEMCURANDOM1_CUH
#define ZEMCURANDOM1_CUH

// Random variates drawn from xoroshiro64** (xs64ss_state), for the host and the GPU.
//
// Every draw advances the state it is given: randui32, randint, randf and rand by one
// generator step, randnf and randn by two. On the host a null state pointer selects
// global_randstate, the library's default state: xs64ss_state(0) at program start,
// replaced by rand_seed, unsynchronised (concurrent host draws with a null state race
// on it). Device code has no default state: there the pointer must address a valid
// state, normally the calling thread's own copy.
//
// Integer and uniform draws give the same bits on host and device; the normal draws
// use the platform's logf/sqrtf/cosf (log/sqrt/cos) and may differ in the last bits.

#include <cmath>
#include <cstdint>

#include "../core/zemcu_hostdevice.cuh"
#include "zemxoroshiro.cuh"

namespace zemcuda::random {

using xoroshiro::xs64ss_state;

// The host default state (see above).
extern xs64ss_state global_randstate;

// global_randstate = xs64ss_state(seed); the same seed restarts the same sequence.
void rand_seed(std::uint32_t seed);

// state itself, or global_randstate for a null pointer in host code.
ZEMCU_HOSTDEVICE inline xs64ss_state* rand_state_or_global(xs64ss_state* state) {
#if defined(__CUDA_ARCH__)
  return state;
#else
  return state != nullptr ? state : &global_randstate;
#endif
}

// Derives a distinct state: adds n to s[0] (wrapping; s[1] unchanged), then takes one
// generator step. Copies of one state given different n follow different sequences;
// n = 0 is a plain step. The first draws of states derived with neighbouring n are
// correlated (their words differ in a few bits before the step).
ZEMCU_HOSTDEVICE inline void rand_state_increment(std::int32_t n, xs64ss_state* state) {
  state = rand_state_or_global(state);
  state->s[0] = state->s[0] + std::uint32_t(n);
  xoroshiro::xs64ss_next(state);
}

// One generator step, output discarded.
ZEMCU_HOSTDEVICE inline void rand_next(xs64ss_state* state) { xoroshiro::xs64ss_next(rand_state_or_global(state)); }

// One raw 32-bit generator output u.
ZEMCU_HOSTDEVICE inline std::uint32_t randui32(xs64ss_state* state) {
  return xoroshiro::xs64ss_next(rand_state_or_global(state));
}

// lo + (v mod (hi - lo)) with v = bits 1 to 16 of u, so a value in [lo, hi - 1] when
// hi > lo; only lo to lo + 65535 can occur, and a range that does not divide 65536
// favours its lower values slightly. hi <= lo returns lo (the state still advances).
ZEMCU_HOSTDEVICE inline std::int32_t randint(std::int32_t lo, std::int32_t hi, xs64ss_state* state) {
  const std::uint32_t v = (randui32(state) >> 1) & 0xFFFFu;
  if (hi <= lo) return lo;
  // The unsigned difference is the exact range width even when hi - lo overflows int.
  const std::uint32_t d = std::uint32_t(hi) - std::uint32_t(lo);
  return std::int32_t(std::uint32_t(lo) + v % d);
}

// float(u) * 2^-32 in single precision: a value in [0, 1]; exactly 0 for u = 0 and
// exactly 1 for u >= 0xFFFFFF80, which rounds up to 2^32.
ZEMCU_HOSTDEVICE inline float randf(xs64ss_state* state) { return float(randui32(state)) * 2.3283064e-10f; }

// u / 2^32 in double: a value in [0, 1 - 2^-32] carrying the 32 bits of one output.
ZEMCU_HOSTDEVICE inline double rand(xs64ss_state* state) { return double(randui32(state)) * 2.3283064365386963e-10; }

// Standard normal, Box-Muller cosine branch in single precision: u1 = randf, then
// u2 = randf; cosf(u2 * 2pi) * sqrtf(-2 logf(u1)). u1 = 0 (probability 2^-32) gives
// infinity; nothing is cached between calls.
ZEMCU_HOSTDEVICE inline float randnf(xs64ss_state* state) {
  const float u1 = randf(state);
  const float u2 = randf(state);
  // Qualified: zemcuda's complex log and cos must not hide the C functions.
  const float r = ::sqrtf(::logf(u1) * -2.0f);
  return ::cosf(u2 * 6.2831855f) * r;
}

// Standard normal, the double-precision counterpart of randnf built on rand.
ZEMCU_HOSTDEVICE inline double randn(xs64ss_state* state) {
  const double u1 = rand(state);
  const double u2 = rand(state);
  const double r = ::sqrt(::log(u1) * -2.0);
  return ::cos(u2 * 6.283185307179587) * r;
}

}  // namespace zemcuda::random

#endif
