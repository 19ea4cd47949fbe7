#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "core/zemcu_cudafunctions.cuh"
#include "core/zemcu_util.cuh"

namespace {

TEST(Timer, CountsProcessorTimeNotSleep) {
  const double t0 = zemcuda::util::time_msec();
  volatile double x = 0;
  for (int i = 0; i < 20000000; ++i) x = x + 1e-9;
  const double t1 = zemcuda::util::time_msec();
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  const double t2 = zemcuda::util::time_msec();
  EXPECT_GT(t1, t0);
  EXPECT_LT(t2 - t1, 40.0);  // sleeping uses (almost) no processor time
}

TEST(ErrorTrap, SilentWithoutAPendingError) {
  testing::internal::CaptureStdout();
  EXPECT_EQ(zemcuda::cuda_errortrap("here"), 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

TEST(ErrorTrap, PrintsAndClearsAPendingError) {
  cudaSetDevice(7);
  testing::internal::CaptureStdout();
  EXPECT_EQ(zemcuda::cuda_errortrap("after select"), 1);
  EXPECT_EQ(zemcuda::cuda_errortrap("again"), 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "after select :invalid device ordinal\n");
}

TEST(ErrorTrap, SyncReportFormatsThePendingError) {
  testing::internal::CaptureStdout();
  EXPECT_EQ(zemcuda::cuda_sync_report("op: %s\n"), 0);
  cudaFree(reinterpret_cast<void*>(16));
  EXPECT_EQ(zemcuda::cuda_sync_report("op: %s\n"), 1);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "op: invalid argument\n");
}

}  // namespace
