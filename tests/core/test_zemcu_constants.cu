#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "core/zemcu_constants.cuh"

namespace {

template <class Bits, class T>
Bits bits_of(T v) {
  static_assert(sizeof(Bits) == sizeof(T));
  Bits b;
  std::memcpy(&b, &v, sizeof b);
  return b;
}

TEST(Constants, ExactBitPatterns) {
  using zemcuda::fnan, zemcuda::finf, zemcuda::pif;
  EXPECT_EQ(bits_of<std::uint64_t>(zemcuda::nan), 0x7FF8000000000000u);
  EXPECT_EQ(bits_of<std::uint32_t>(fnan), 0x7FC00000u);
  EXPECT_EQ(bits_of<std::uint64_t>(zemcuda::inf), 0x7FF0000000000000u);
  EXPECT_EQ(bits_of<std::uint32_t>(finf), 0x7F800000u);
  EXPECT_EQ(bits_of<std::uint64_t>(zemcuda::pi), 0x400921FB54442D19u);
  EXPECT_EQ(bits_of<std::uint32_t>(pif), 0x40490FDBu);
}

TEST(Constants, LaunchDefaultsAndStatusCodes) {
  EXPECT_EQ(zemcuda::zemcu_defnblocks, 256);
  EXPECT_EQ(zemcuda::zemcu_defnthreads, 512);
  EXPECT_EQ(zemcuda::zemcu_defcputhreads, 8);
  EXPECT_EQ(zemcuda::zemcu_success, 1);
  EXPECT_EQ(zemcuda::zemcu_meh, 0);
  EXPECT_EQ(zemcuda::zemcu_failure, -1);
}

}  // namespace
