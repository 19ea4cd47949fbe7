#ifndef ZEMCURANDLCG_CUH
#define ZEMCURANDLCG_CUH

// Linear congruential generators whose whole state is one signed integer seed, for the
// host and the GPU. Simpler and weaker than xoroshiro64** (zemcurandom1.cuh): meant for
// cheap, repeatable noise, not for statistics that need long or independent streams.
//
//   generator  seed     state range          multiplier  increment  modulus    period
//   dpr32      int32    [0, 2^29 - 1]        25137       1          2^29       2^29
//   dpr64      int64    [0, 2^32 - 2]        1201633     1          2^32 - 1   at most 98304
//
// dpr32 has the full period 2^29 (the increment is odd and multiplier - 1 is divisible
// by 4). As for every LCG with a power-of-two modulus, bit k of its state repeats with
// period 2^(k+1): only the high bits are random-looking, and dpr32_randf's floats, built
// from the whole state, inherit a short-period pattern in their last mantissa bits.
// dpr64 is far weaker than its modulus suggests: 2^32 - 1 = 3 5 17 257 65537, and the
// period is the least common multiple of the periods modulo these primes, which are at
// most 3, 4, 16, 128 and 32768, so no seed has a period above 3 x 2^15 = 98304 (seed 0
// has exactly that): a stream takes at most 98304 distinct values.
//
// Seeding: any int is a seed; the first step maps it into the state range (a negative
// seed included), so seeds outside the range are as good as those inside. A null seed
// pointer is valid: the call then works on a local seed (1 for dpr32, 0 for dpr64) and
// returns the same value every time, remembering nothing.
//
// The seed steps and the uniform floats give the same bits on host and device;
// dpr32_randnf uses the platform's logf, sqrtf and cosf and may differ in the last bits.
// A seed must not be advanced by two threads at once: give each thread its own.

#include <cmath>
#include <cstdint>

#include "../core/zemcu_hostdevice.cuh"

namespace zemcuda::random::lcg {

// *seed = (25137 *seed + 1) mod 2^29, in [0, 2^29 - 1]; nothing for a null pointer.
ZEMCU_HOSTDEVICE inline void dpr32_nextseed(std::int32_t* seed) {
  if (seed == nullptr) return;
  // The wrapped 32-bit product keeps its low 29 bits exact, and those bits are the
  // non-negative residue modulo 2^29 of the signed value too.
  const std::uint32_t t = std::uint32_t(*seed) * 25137u + 1u;
  *seed = std::int32_t(t & 0x1FFFFFFFu);
}

// One step, then the new state times 2^-29 in single precision: a float in [0, 1].
// The 16 largest states (2^29 - 16 and above) round to exactly 1.0; the state 0 gives 0.
ZEMCU_HOSTDEVICE inline float dpr32_randf(std::int32_t* seed) {
  std::int32_t v = seed != nullptr ? *seed : 1;
  dpr32_nextseed(&v);
  if (seed != nullptr) *seed = v;
  return float(v) * 0x1p-29f;
}

// Standard normal, Box-Muller cosine branch in single precision from two dpr32_randf
// draws u1, u2: cosf(u2 * 2pi) * sqrtf(-2 logf(u1)). Two steps per call. u1 = 0 (the
// state 0, once per period) gives infinity.
// The far tails are wrong (the Neave effect): u1 and u2 are consecutive states, and a
// small u1, the source of every large |z|, comes with u2 close to 25137 u1, where the
// cosine is near 1. Over the whole cycle no value lies below -4.6535 (a normal variate
// would give one in 600,000 draws), values pile up just above that bound, and the right
// tail reaches 6.34.
ZEMCU_HOSTDEVICE inline float dpr32_randnf(std::int32_t* seed) {
  std::int32_t v = seed != nullptr ? *seed : 1;
  const float u1 = dpr32_randf(&v);
  const float u2 = dpr32_randf(&v);
  // Qualified: zemcuda's complex log and cos must not hide the C functions.
  const float r = ::sqrtf(::logf(u1) * -2.0f);
  const float z = ::cosf(u2 * 6.2831855f) * r;
  if (seed != nullptr) *seed = v;
  return z;
}

// *seed = (1201633 *seed + 1) mod (2^32 - 1), in [0, 2^32 - 2], the product wrapping
// in 64 bits (it cannot for seeds already in the state range); nothing for a null
// pointer.
ZEMCU_HOSTDEVICE inline void dpr64_nextseed(std::int64_t* seed) {
  if (seed == nullptr) return;
  constexpr std::int64_t modulus = 4294967295;
  const auto t = std::int64_t(std::uint64_t(*seed) * 1201633u + 1u);
  const std::int64_t r = t % modulus;
  *seed = r < 0 ? r + modulus : r;
}

// One step, then the new state divided by 2^32 - 2 (the largest state): a double in
// [0, 1], exactly 1.0 at the state 4294967294.
ZEMCU_HOSTDEVICE inline double dpr64_randd(std::int64_t* seed) {
  std::int64_t v = seed != nullptr ? *seed : 0;
  dpr64_nextseed(&v);
  if (seed != nullptr) *seed = v;
  return double(v) / 4294967294.0;
}

// One step, then the new state times 2^-32 in single precision: a float in [0, 1]; the
// states 2^32 - 128 and above round to exactly 1.0.
ZEMCU_HOSTDEVICE inline float dpr64_randf(std::int64_t* seed) {
  std::int64_t v = seed != nullptr ? *seed : 0;
  dpr64_nextseed(&v);
  if (seed != nullptr) *seed = v;
  return float(v) * 0x1p-32f;
}

// Self-tests of the two families: placeholders that do nothing.
void test_dprg32();
void test_dprg64();

}  // namespace zemcuda::random::lcg

#endif
