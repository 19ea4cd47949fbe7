#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "support/kernel_harness.cuh"
#include "random/zemcusplitmix.cuh"

namespace {

using namespace zemcuda::random::xoroshiro;

TEST(SplitMix64, MatchesThePublishedCheckValues) {
  std::uint64_t x = 1234567;
  const std::uint64_t expected[] = {6457827717110365317ull, 3203168211198807973ull, 9817491932198370423ull,
                                    4593380528125082431ull, 16408922859458223821ull};
  for (const std::uint64_t e : expected) EXPECT_EQ(splitmix64_nextint(&x), e);
}

TEST(SplitMix64, NextAdvancesExactlyAsNextintDoes) {
  for (std::uint64_t seed : {0ull, 1ull, 1234567ull, ~0ull}) {
    std::uint64_t a = seed, b = seed;
    splitmix64_next(&a);
    splitmix64_nextint(&b);
    EXPECT_EQ(a, b);
    EXPECT_EQ(splitmix64_nextint(&a), splitmix64_nextint(&b));
  }
}

TEST(SplitMix32, StateIsAWeylSequenceOfTheGoldenRatioIncrement) {
  std::uint32_t x = 7;
  for (std::uint32_t k = 1; k <= 5; ++k) {
    splitmix32_next(&x);
    EXPECT_EQ(x, 7u + k * 0x9E3779B9u);
  }
}

TEST(SplitMix32, FinaliserSpreadsOneBitChangesOverTheWord) {
  // A weak finaliser (a missing multiply or shift) leaves single-bit input changes
  // confined to few output bits; a good one flips close to half of them.
  long flipped = 0;
  long samples = 0;
  for (std::uint32_t seed = 0; seed < 2000; ++seed) {
    for (int bit = 0; bit < 32; ++bit) {
      std::uint32_t a = seed * 0x01000193u, b = a ^ (1u << bit);
      flipped += __builtin_popcount(splitmix32_next(&a) ^ splitmix32_next(&b));
      ++samples;
    }
  }
  EXPECT_NEAR(double(flipped) / double(samples), 16.0, 0.25);
}

struct splitmix_words {
  ZEMCU_HOSTDEVICE std::uint64_t operator()(std::uint64_t seed) const {
    auto x32 = std::uint32_t(seed);
    std::uint64_t x64 = seed;
    const std::uint32_t a = splitmix32_next(&x32);
    splitmix64_next(&x64);
    return (std::uint64_t(a) << 32 ^ splitmix64_nextint(&x64)) + x32;
  }
};

TEST(SplitMix, HostAndDeviceGiveTheSameBits) {
  std::vector<std::uint64_t> seeds;
  for (std::uint64_t i = 0; i < 300; ++i) seeds.push_back(i * 0x9E3779B97F4A7C15ull);
  EXPECT_TRUE(zemcuda::testing::host_device_agree(splitmix_words{}, seeds));
}

}  // namespace
