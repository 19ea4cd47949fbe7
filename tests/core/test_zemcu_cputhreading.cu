#include <gtest/gtest.h>

#include <thread>

#include "core/zemcu_cputhreading.cuh"

namespace {

using zemcuda::util::zemcpu_cputhreading_threadplan;

TEST(ThreadPlan, OneThreadPerWhole1024ElementsLeavingTwoHardwareThreads) {
  struct row {
    int n, hardware, plan;
  };
  const row rows[] = {
      {-5, 16, 1},      {0, 16, 1},       {1024, 16, 1},    {1025, 16, 1},   {2047, 16, 1},
      {2048, 4, 2},     {2048, 3, 1},     {1000000, 8, 6},  {1000000, 16, 8}, {1000000, 4, 2},
      {1000000, 0, 1},  {1000000, 1, 1},  {1000000, 2, 1},  {3072, 5, 3},    {3072, 6, 3},
      {8192, 64, 8},    {9216, 64, 8},    {2147483647, 12, 8},
  };
  for (const row& r : rows)
    EXPECT_EQ(zemcpu_cputhreading_threadplan(r.n, r.hardware), r.plan) << "n=" << r.n << " hw=" << r.hardware;
}

TEST(ThreadPlan, AsksTheThreadFacilityForTheHardwareCount) {
  const int hw = int(std::thread::hardware_concurrency());
  for (int n : {1, 4096, 1 << 20}) EXPECT_EQ(zemcpu_cputhreading_threadplan(n), zemcpu_cputhreading_threadplan(n, hw));
}

}  // namespace
