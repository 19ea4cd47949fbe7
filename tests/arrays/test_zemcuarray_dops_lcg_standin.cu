// The LCG fills on shapes the runtime refuses, under injected runtime faults, and what
// they leave in the stand-in's poisoned fresh memory and in its count of allocations.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "arrays/zemcuarray_dops.cuh"
#include "arrays/zemcuarray_dops_lcg_selftest.cuh"
#include "core/zemcu_device_buffer.cuh"
#include "hostrt/hostrt_control.hpp"
#include "lcg_fill_test_support.cuh"
#include "random/selftest_files.hpp"

namespace {

using namespace zemcuda;
using zemcuda::testing::fill_kind;
using zemcuda::testing::fill_kinds;
using zemcuda::testing::read_back;
namespace hostrt = zemcuda::hostrt;

bool untouched(const std::vector<float>& values) {
  float poison;
  std::memset(&poison, hostrt::poison_byte, sizeof poison);
  return std::all_of(values.begin(), values.end(), [&](float v) { return std::memcmp(&v, &poison, 4) == 0; });
}

TEST(DbuffRandDpr32, NothingToFillLeavesEverythingAlone) {
  for (const fill_kind& k : fill_kinds) {
    device_buffer<float> d(8);
    const std::size_t mallocs = hostrt::device_memory().malloc_calls;
    std::int32_t seed = 15;
    ::testing::internal::CaptureStdout();
    k.fill(d.get(), 0, &seed, 256, 512);
    k.fill(d.get(), -5, &seed, 256, 512);
    k.fill(nullptr, 8, &seed, 256, 512);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "") << k.name;
    EXPECT_EQ(seed, 15) << k.name;
    EXPECT_EQ(hostrt::device_memory().malloc_calls, mallocs) << k.name << ": nothing allocated or launched";
    EXPECT_TRUE(untouched(read_back(d, 8))) << k.name;
  }
}

// Shapes without threads, or with more than an int counts, launch nothing; shapes the
// runtime refuses and failures of the seeds' memory are reported after the wait. In
// every case the buffer and the seed stay as they were and no error is left pending.
TEST(DbuffRandDpr32, BadShapesAndRuntimeFailuresAreReportedAndChangeNothing) {
  struct failure_case {
    int nblocks, nthreads, failing_malloc, failing_memcpy;
    const char* description;
  };
  const failure_case cases[] = {
      {0, 512, 0, 0, "invalid configuration argument"},
      {256, 0, 0, 0, "invalid configuration argument"},
      {-1, 512, 0, 0, "invalid configuration argument"},
      {-2, -3, 0, 0, "invalid configuration argument"},
      {65536, 65536, 0, 0, "invalid configuration argument"},  // 2^32 seeds
      {2, 2048, 0, 0, "invalid configuration argument"},       // refused by the launch
      {4, 32, 1, 0, "out of memory"},
      {4, 32, 0, 1, "invalid argument"},
  };
  for (const fill_kind& k : fill_kinds) {
    for (const failure_case& c : cases) {
      device_buffer<float> d(64);
      std::int32_t seed = 15;
      hostrt::fail_nth_malloc(c.failing_malloc);
      hostrt::fail_nth_memcpy(c.failing_memcpy);
      ::testing::internal::CaptureStdout();
      k.fill(d.get(), 64, &seed, c.nblocks, c.nthreads);
      EXPECT_EQ(::testing::internal::GetCapturedStdout(),
                std::string("zemcu::dbuff_rand_dpr32 error: ") + c.description + "\n")
          << k.name << " " << c.nblocks << " x " << c.nthreads;
      EXPECT_EQ(seed, 15) << k.name << " " << c.nblocks << " x " << c.nthreads;
      EXPECT_EQ(cudaGetLastError(), cudaSuccess);
      EXPECT_TRUE(untouched(read_back(d, 64))) << k.name << " " << c.nblocks << " x " << c.nthreads;
      EXPECT_EQ(hostrt::device_memory().live_allocations, 1u) << "only the test's buffer";
    }
  }
}

TEST(DbuffRandDpr64, HasNoEffect) {
  device_buffer<float> d(16);
  std::int64_t seed = 123;
  const std::size_t mallocs = hostrt::device_memory().malloc_calls;
  ::testing::internal::CaptureStdout();
  dbuff_rand_dpr64(d.get(), 16, &seed, 256, 512);
  dbuff_rand_dpr64(d.get(), 16, nullptr, 0, 0);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(seed, 123);
  EXPECT_EQ(hostrt::device_memory().malloc_calls, mallocs);
  EXPECT_TRUE(untouched(read_back(d, 16)));
}

const char* const selftest_file = "./test_scripts/test_dbuff_rand_dpr32.bin";

TEST(TestDbuffRandDpr32, StopsWhenTheFileDoesNotOpenAndReportsAShortFile) {
  {
    zemcuda::testing::scratch_workdir dir("dbuff_rand_dpr32");
    const std::size_t mallocs = hostrt::device_memory().malloc_calls;
    ::testing::internal::CaptureStdout();
    test_dbuff_rand_dpr32();
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "Tests of dbuff_rand_dpr32...\n"
              "Error: Could not open ./test_scripts/test_dbuff_rand_dpr32.bin for writing.\n");
    EXPECT_EQ(hostrt::device_memory().malloc_calls, mallocs) << "nothing else happens";
  }
  {
    zemcuda::testing::scratch_workdir dir("dbuff_rand_dpr32");
    std::filesystem::create_directory("test_scripts");
    std::filesystem::create_symlink("/dev/full", selftest_file);
    ::testing::internal::CaptureStdout();
    test_dbuff_rand_dpr32();
    const std::string out = zemcuda::testing::masked_timings(::testing::internal::GetCapturedStdout());
    EXPECT_EQ(out.substr(out.rfind("host time: T msec\n") + 18),
              "Error: Could not write ./test_scripts/test_dbuff_rand_dpr32.bin.\n");
    EXPECT_EQ(hostrt::device_memory().live_allocations, 0u);
  }
}

}  // namespace
