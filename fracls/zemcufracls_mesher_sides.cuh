#ifndef ZEMCUFRACLS_MESHER_SIDES_CUH
#define ZEMCUFRACLS_MESHER_SIDES_CUH

// Side words of a volume's corner planes: one byte for each run of side_run samples of a
// row (samples i = r side_run .. r side_run + side_run - 1 of row j, the last run shorter),
// at index r + j runs_x in the plane's words. The gather writes them as the samples pass
// through it, so that the count pass decides a chunk in empty space from a few bytes and
// never reads its samples.

#include <cstdint>

#include "../core/zemcu_hostdevice.cuh"

namespace zemcuda::fractallevelset::lattice {

constexpr std::int64_t side_run = 16;

// The bits of a side word: every sample of the run lies below the level, or none does,
// and every one lies within corner_test_limit. The words of runs that all lie on one side
// have that side's bit in common; a run with a NaN, a value beyond the limit or samples on
// both sides has neither.
constexpr std::uint8_t side_below = 1, side_not_below = 2, side_either = side_below | side_not_below;

// Runs of a row of n + 1 samples (n cells).
ZEMCU_HOSTDEVICE inline std::int64_t side_runs_x(std::int64_t nx) { return (nx + side_run) / side_run; }

// The side word of n samples of which `below` lie below the level and `bounded` within
// corner_test_limit.
ZEMCU_HOSTDEVICE inline std::uint8_t side_word(int below, int bounded, int n) {
  if (bounded != n) return 0;
  return below == n ? side_below : below == 0 ? side_not_below : 0;
}

// The side bits that `side` and a row's words share over its samples i .. i_last.
ZEMCU_HOSTDEVICE inline std::uint8_t side_of_row(const std::uint8_t* row_words, std::int64_t i, std::int64_t i_last,
                                                 std::uint8_t side) {
  for (std::int64_t r = i / side_run; r <= i_last / side_run; ++r) side &= row_words[r];
  return side;
}

}  // namespace zemcuda::fractallevelset::lattice

#endif
