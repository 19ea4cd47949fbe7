#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "arrays/zemcuarray_dops.cuh"
#include "arrays/zemcuarray_dops_lcg_selftest.cuh"
#include "core/zemcu_device_buffer.cuh"
#include "lcg_fill_test_support.cuh"
#include "random/selftest_files.hpp"
#include "random/zemcurandlcg.cuh"

namespace {

using namespace zemcuda;
using random::lcg::dpr32_nextseed;
using zemcuda::testing::fill_kind;
using zemcuda::testing::fill_kinds;
using zemcuda::testing::lcg_draw;
using zemcuda::testing::read_back;


// The per-thread seeds the fills document: v = next(v + j + 1), seed j = v.
std::vector<std::int32_t> thread_seeds(std::int32_t caller_seed, int threads) {
  std::vector<std::int32_t> seeds(static_cast<std::size_t>(threads));
  std::uint32_t v = std::uint32_t(caller_seed);
  for (int j = 0; j < threads; ++j) {
    auto next = std::int32_t(v + std::uint32_t(j) + 1u);
    dpr32_nextseed(&next);
    seeds[std::size_t(j)] = next;
    v = std::uint32_t(next);
  }
  return seeds;
}

// The content the fill documents: element i is draw i / S of thread i mod S, drawn
// here thread after thread.
std::vector<float> simulated_fill(lcg_draw draw, std::int32_t caller_seed, int N, int threads) {
  std::vector<std::int32_t> seeds = thread_seeds(caller_seed, threads);
  std::vector<float> out(static_cast<std::size_t>(N));
  for (int g = 0; g < threads; ++g)
    for (int i = g; i < N; i += threads) out[std::size_t(i)] = draw(&seeds[std::size_t(g)]);
  return out;
}

bool same_draw(const fill_kind& k, float expected, float actual) {
  if (expected == actual) return true;
  const float tolerance = 4 * std::numeric_limits<float>::epsilon() * std::max(1.0f, std::fabs(expected));
  return !k.exact && std::fabs(expected - actual) <= tolerance;
}

TEST(DbuffRandDpr32, ElementIIsDrawIDivSOfThreadIModS) {
  struct shape_case {
    int nblocks, nthreads, N;
    std::int32_t seed;
  };
  const shape_case cases[] = {
      {3, 5, 100, 15},           {1, 1, 7, -1},          {2, 64, 50, 0},  // fewer elements than threads
      {7, 37, 1000, 2147483647}, {256, 512, 300000, 15},
  };
  for (const fill_kind& k : fill_kinds) {
    for (const shape_case& c : cases) {
      device_buffer<float> d(std::size_t(c.N));
      std::int32_t seed = c.seed;
      k.fill(d.get(), c.N, &seed, c.nblocks, c.nthreads);
      const std::vector<float> got = read_back(d, c.N);
      const std::vector<float> want = simulated_fill(k.draw, c.seed, c.N, c.nblocks * c.nthreads);
      for (int i = 0; i < c.N; ++i)
        ASSERT_TRUE(same_draw(k, want[std::size_t(i)], got[std::size_t(i)]))
            << k.name << " element " << i << " of " << c.N;
      EXPECT_EQ(seed, thread_seeds(c.seed, c.nblocks * c.nthreads).back()) << k.name << ": the last thread seed";
    }
  }
}

TEST(DbuffRandDpr32, SeedChainStartsFromTheCallersSeed) {
  device_buffer<float> d(4);
  std::int32_t seed = 15;
  dbuff_rand_dpr32(d.get(), 4, &seed, 1, 1);
  EXPECT_EQ(seed, (25137 * 16 + 1) % (1 << 29)) << "thread seed 0: the seed plus 1, then one step";
  std::int32_t s = 15;
  dbuff_rand_dpr32(d.get(), 4, &s, 1, 3);
  std::int32_t s0 = 16, s1, s2;
  dpr32_nextseed(&s0);
  s1 = s0 + 2;
  dpr32_nextseed(&s1);
  s2 = s1 + 3;
  dpr32_nextseed(&s2);
  EXPECT_EQ(s, s2);
}

TEST(DbuffRandDpr32, SuccessiveFillsDifferAndANullSeedRepeats) {
  const int N = 5000;
  device_buffer<float> d(N);
  std::int32_t seed = 15;
  dbuff_rand_dpr32(d.get(), N, &seed, 4, 32);
  const std::vector<float> first = read_back(d, N);
  const std::int32_t between = seed;
  dbuff_rand_dpr32(d.get(), N, &seed, 4, 32);
  EXPECT_NE(read_back(d, N), first);
  std::int32_t restored = between;
  dbuff_rand_dpr32(d.get(), N, &restored, 4, 32);
  EXPECT_EQ(restored, seed) << "the same seed repeats a fill";

  dbuff_rand_dpr32(d.get(), N, nullptr, 4, 32);
  const std::vector<float> null_first = read_back(d, N);
  dbuff_rand_dpr32(d.get(), N, nullptr, 4, 32);
  EXPECT_EQ(read_back(d, N), null_first);
  EXPECT_EQ(null_first, simulated_fill(random::lcg::dpr32_randf, 1, N, 128)) << "a null seed is seed 1";
}

constexpr int selftest_elements = 5000 * 5000;
constexpr std::size_t selftest_record_bytes = 12 + std::size_t(selftest_elements) * 4;
const char* const selftest_file = "./test_scripts/test_dbuff_rand_dpr32.bin";

// The two records: uniform then normal floats from seed 15 on 256 x 512 threads, the
// normal fill continuing from the seed that the uniform one left.
TEST(TestDbuffRandDpr32, WritesTwoRecordsFromSeed15) {
  zemcuda::testing::scratch_workdir dir("dbuff_rand_dpr32");
  std::filesystem::create_directory("test_scripts");
  ::testing::internal::CaptureStdout();
  test_dbuff_rand_dpr32();
  EXPECT_EQ(zemcuda::testing::masked_timings(::testing::internal::GetCapturedStdout()),
            "Tests of dbuff_rand_dpr32...\n"
            "dbuff_rand_dpr32 exec time: T msec\ncopy (5000,5000) to host time: T msec\n"
            "dbuff_rand_dpr32n exec time: T msec\ncopy (5000,5000) to host time: T msec\n");

  const std::vector<char> bytes = zemcuda::testing::file_bytes(selftest_file);
  ASSERT_EQ(bytes.size(), 2 * selftest_record_bytes);
  for (const std::size_t offset : {std::size_t(0), selftest_record_bytes}) {
    EXPECT_EQ(zemcuda::testing::word_at(bytes, offset), 2);
    EXPECT_EQ(zemcuda::testing::word_at(bytes, offset + 4), 5000);
    EXPECT_EQ(zemcuda::testing::word_at(bytes, offset + 8), 5000);
  }
  std::int32_t seed = 15;
  device_buffer<float> d(selftest_elements);
  for (const fill_kind& k : fill_kinds) {
    const std::size_t offset = k.exact ? 0 : selftest_record_bytes;
    k.fill(d.get(), selftest_elements, &seed, 256, 512);
    const std::vector<float> data = read_back(d, selftest_elements);
    EXPECT_TRUE(zemcuda::testing::same_elements(bytes, offset + 12, data)) << k.name;
    const auto range = std::minmax_element(data.begin(), data.end());
    if (k.exact) {
      EXPECT_GE(*range.first, 0.0f);
      EXPECT_LE(*range.second, 1.0f);
    } else {
      // Box-Muller from 2^29 states reaches at most sqrt(2 ln 2^29) = 6.34.
      EXPECT_GT(*range.first, -6.35f);
      EXPECT_LT(*range.second, 6.35f);
    }
  }
}

}  // namespace
