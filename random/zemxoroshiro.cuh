#ifndef ZEMXOROSHIRO_CUH
#define ZEMXOROSHIRO_CUH

// xoroshiro bit generators on caller-owned states, for the host and the GPU.
//
// xs64ss_state / xs64ss_next: xoroshiro64**, 64 bits of state, 32-bit outputs, period
// 2^64 - 1. The state type of every variate and random fill of the library; its layout
// (two 32-bit words, s[0] then s[1]) is copied bytewise between host and device.
//
// xs128pp_state / xs128pp_next: the xoroshiro128+ engine with the rotations 24 and 37,
// the shift 16 and the plain-sum output s0 + s1 (not the ++ scrambler, whatever the
// name says), 64-bit outputs, period 2^128 - 1. xs128pp_jump advances it by 2^64 steps,
// giving 2^64 non-overlapping streams of length 2^64. The low bits of the plain sum are
// weak (the lowest is an LFSR); use the upper bits where quality matters.
//
// Seeding: the one-word constructors run SplitMix (zemcusplitmix.cuh) from the seed,
// skip its first output and take the next two as the state words, so every seed, 0
// included, gives a non-zero state in practice. The two-word constructors take the
// words as they are. The all-zero state is a fixed point: every step returns 0 and the
// state stays zero; nothing here detects it.
//
//   generator     multiplier / rotations                          output
//   xoroshiro64** s0*0x9E3779BB rotl 5, *5; a=26 b=9 c=13          rotl(s0*0x9E3779BB,5)*5
//   xs128pp       a=24 b=16 c=37                                   s0 + s1
//   xs128pp jump  0xDF900294D8F554A5, 0x170865DF4B3201FC
//
// A state must not be advanced by two threads at once: give each thread its own.
// State pointers must be valid; none of these functions checks for null.

#include <cstdint>

#include "../core/zemcu_hostdevice.cuh"
#include "zemcusplitmix.cuh"

namespace zemcuda::random::xoroshiro {

struct xs64ss_state {
  std::uint32_t s[2];

  // The zero state (a fixed point of the generator).
  ZEMCU_HOSTDEVICE constexpr xs64ss_state() : s{0u, 0u} {}
  // s[0], s[1] = the second and third splitmix32_next outputs from seed.
  ZEMCU_HOSTDEVICE explicit constexpr xs64ss_state(std::uint32_t seed) : s{0u, 0u} {
    std::uint32_t v = seed;
    splitmix32_next(&v);
    s[0] = splitmix32_next(&v);
    s[1] = splitmix32_next(&v);
  }
  ZEMCU_HOSTDEVICE constexpr xs64ss_state(std::uint32_t w0, std::uint32_t w1) : s{w0, w1} {}
};

struct xs128pp_state {
  std::uint64_t s[2];

  ZEMCU_HOSTDEVICE constexpr xs128pp_state() : s{0u, 0u} {}
  // s[0], s[1] = the second and third splitmix64_nextint outputs from seed.
  ZEMCU_HOSTDEVICE explicit constexpr xs128pp_state(std::uint64_t seed) : s{0u, 0u} {
    std::uint64_t v = seed;
    splitmix64_next(&v);
    s[0] = splitmix64_nextint(&v);
    s[1] = splitmix64_nextint(&v);
  }
  ZEMCU_HOSTDEVICE constexpr xs128pp_state(std::uint64_t w0, std::uint64_t w1) : s{w0, w1} {}
};

// Host-only global states, zero until seeded; no generator reads them implicitly.
extern xs64ss_state xs64ss_globalstate;
extern xs128pp_state xs128pp_globalstate;

// xs64ss_globalstate = xs64ss_state(seed).
void xs64ss_seed(std::uint32_t seed);
// xs128pp_globalstate = xs128pp_state(seed).
void xs128pp_seed(std::uint64_t seed);

ZEMCU_HOSTDEVICE constexpr std::uint32_t xs64ss_rotl(std::uint32_t x, int k) {
  return k == 0 ? x : (x << k) | (x >> (32 - k));
}

// One xoroshiro64** step; the output is computed from the state before the update.
ZEMCU_HOSTDEVICE constexpr std::uint32_t xs64ss_next(xs64ss_state* st) {
  const std::uint32_t s0 = st->s[0];
  std::uint32_t s1 = st->s[1];
  const std::uint32_t result = xs64ss_rotl(s0 * 0x9E3779BBu, 5) * 5u;
  s1 = s1 ^ s0;
  st->s[0] = xs64ss_rotl(s0, 26) ^ s1 ^ (s1 << 9);
  st->s[1] = xs64ss_rotl(s1, 13);
  return result;
}

// x rotated left by k bits, k from 0 to 63.
ZEMCU_HOSTDEVICE constexpr std::uint64_t xs128pp_rotl(std::uint64_t x, int k) {
  return k == 0 ? x : (x << k) | (x >> (64 - k));
}

// One step of the 128-bit engine; returns s0 + s1 of the state before the update.
ZEMCU_HOSTDEVICE constexpr std::uint64_t xs128pp_next(xs128pp_state* st) {
  const std::uint64_t s0 = st->s[0];
  std::uint64_t s1 = st->s[1];
  const std::uint64_t result = s0 + s1;
  s1 = s1 ^ s0;
  st->s[0] = xs128pp_rotl(s0, 24) ^ s1 ^ (s1 << 16);
  st->s[1] = xs128pp_rotl(s1, 37);
  return result;
}

// Advances *st by 2^64 steps of xs128pp_next (128 steps and a GF(2) combination of
// the visited states). Linear: the jump of a xor b is the xor of the jumps.
ZEMCU_HOSTDEVICE constexpr void xs128pp_jump(xs128pp_state* st) {
  constexpr std::uint64_t jump[2] = {0xDF900294D8F554A5ull, 0x170865DF4B3201FCull};
  std::uint64_t a0 = 0;
  std::uint64_t a1 = 0;
  for (const std::uint64_t w : jump) {
    for (int b = 0; b < 64; ++b) {
      if ((w >> b) & 1u) {
        a0 = a0 ^ st->s[0];
        a1 = a1 ^ st->s[1];
      }
      xs128pp_next(st);
    }
  }
  st->s[0] = a0;
  st->s[1] = a1;
}

}  // namespace zemcuda::random::xoroshiro

#endif
