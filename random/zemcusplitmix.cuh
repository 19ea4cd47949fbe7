#ifndef ZEMCUSPLITMIX_CUH
#define ZEMCUSPLITMIX_CUH

// SplitMix seeders: a Weyl sequence (the state advances by a fixed odd increment) fed
// through an integer finaliser. They turn any seed, also 0, into well-mixed words and
// are used to fill the state of the xoroshiro generators. Not meant as generators on
// their own: the outputs of successive calls are a bijection of a counter.
//
//   constant                     value
//   32-bit Weyl increment        0x9E3779B9
//   32-bit finaliser             >>16, *0x21F0AAAD, >>15, *0x735A2D97, >>15
//   64-bit Weyl increment        0x9E3779B97F4A7C15
//   64-bit finaliser (SplitMix64) >>30, *0xBF58476D1CE4E5B9, >>27, *0x94D049BB133111EB, >>31

#include <cstdint>

#include "../core/zemcu_hostdevice.cuh"

namespace zemcuda::random::xoroshiro {

// Advances *x by the 32-bit increment and returns the finaliser of the new value.
ZEMCU_HOSTDEVICE constexpr std::uint32_t splitmix32_next(std::uint32_t* x) {
  *x = *x + 0x9E3779B9u;
  std::uint32_t z = *x;
  z = z ^ (z >> 16);
  z = z * 0x21F0AAADu;
  z = z ^ (z >> 15);
  z = z * 0x735A2D97u;
  z = z ^ (z >> 15);
  return z;
}

// Advances *x by the 64-bit increment only: the same state change as splitmix64_nextint
// without computing an output.
ZEMCU_HOSTDEVICE constexpr void splitmix64_next(std::uint64_t* x) { *x = *x + 0x9E3779B97F4A7C15ull; }

// SplitMix64: advances *x by the 64-bit increment and returns the finaliser of the new
// value. From the state 1234567 the first outputs are 6457827717110365317,
// 3203168211198807973, 9817491932198370423, ...
ZEMCU_HOSTDEVICE constexpr std::uint64_t splitmix64_nextint(std::uint64_t* x) {
  splitmix64_next(x);
  std::uint64_t z = *x;
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

}  // namespace zemcuda::random::xoroshiro

#endif
