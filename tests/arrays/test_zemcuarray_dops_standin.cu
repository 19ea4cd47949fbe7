// The device buffer operations under injected runtime faults and as the stand-in counts
// their device allocations.

#include <gtest/gtest.h>

#include <vector>

#include "arrays/zemcuarray_dops.cuh"
#include "device_copy.cuh"

namespace {

using zemcuda::hostrt::device_memory;
using zemcuda::testing::device_copy;
namespace hostrt = zemcuda::hostrt;

TEST(DbuffOps, EmptyOrNullBuffersDoNoGpuWork) {
  const device_copy<float> d({5, 6});
  const auto mallocs = device_memory().malloc_calls;
  ::testing::internal::CaptureStdout();
  for (const float* buffer : {static_cast<const float*>(nullptr), static_cast<const float*>(d.ptr)}) {
    for (int n : {0, -3}) {
      EXPECT_EQ(zemcuda::dbuff_sum(buffer, n), 0.0f);
      float lo = 8, hi = 8;
      zemcuda::dbuff_minmax(buffer, n, &lo, &hi);
      EXPECT_EQ(lo, 0.0f);
      EXPECT_EQ(hi, 0.0f);
      zemcuda::dbuff_setall(const_cast<float*>(buffer), n, 1.0f, 0, 0);  // an invalid shape is never launched
    }
  }
  EXPECT_EQ(zemcuda::dbuff_sum(static_cast<const float*>(nullptr), 10), 0.0f);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(device_memory().malloc_calls, mallocs);
  EXPECT_EQ(cudaGetLastError(), cudaSuccess);
  EXPECT_EQ(d.read(2), (std::vector<float>{5, 6}));
}
TEST(DbuffOps, GpuErrorsArePrintedAndNothingStaysPendingOrLeaks) {
  const device_copy<float> d(std::vector<float>(200, 1.0f));
  struct row {
    const char* what;
    int failing_malloc, failing_memcpy;
    void (*run)(float* buffer);
    const char* printed;
  };
  const row rows[] = {
      {"sum, partials not allocated", 1, 0, [](float* b) { EXPECT_EQ(zemcuda::dbuff_sum(b, 200), 0.0f); },
       "zemcu::dbuff_sum error: out of memory\n"},
      {"sum, copy back failed", 0, 1, [](float* b) { EXPECT_EQ(zemcuda::dbuff_sum(b, 200), 0.0f); },
       "zemcu::dbuff_sum error: invalid argument\n"},
      {"minmax, minima not allocated", 2, 0,
       [](float* b) {
         float lo = 5, hi = 5;
         zemcuda::dbuff_minmax(b, 200, &lo, &hi);
         EXPECT_TRUE(lo == 0 && hi == 0);
       },
       "zemcu::dbuff_minmax error: out of memory\n"},
      {"minmax, minima copy failed", 0, 2,
       [](float* b) {
         float hi = 5;
         zemcuda::dbuff_minmax(b, 200, static_cast<float*>(nullptr), &hi);
         EXPECT_EQ(hi, 1.0f);
       },
       "zemcu::dbuff_minmax error: invalid argument\n"},
      {"setall, invalid shape", 0, 0, [](float* b) { zemcuda::dbuff_setall(b, 200, 3.0f, 1, 4096); },
       "zemcu::dbuff_setall error: invalid configuration argument\n"},
  };
  for (const row& r : rows) {
    hostrt::fail_nth_malloc(r.failing_malloc);
    hostrt::fail_nth_memcpy(r.failing_memcpy);
    ::testing::internal::CaptureStdout();
    r.run(d.ptr);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), r.printed) << r.what;
    EXPECT_EQ(cudaGetLastError(), cudaSuccess) << r.what;
    EXPECT_EQ(device_memory().live_allocations, 1u) << r.what;  // the test's own buffer
  }
}

}  // namespace
