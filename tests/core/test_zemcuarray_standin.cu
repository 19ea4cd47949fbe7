// cuarray's device copy under injected runtime faults and the stand-in's count of
// device allocations.

#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "core/zemcuarray.cuh"
#include "core/zemcuarray_selftest.cuh"
#include "cuarray_test_support.cuh"

namespace {

using zemcuda::cuarray;
using zemcuda::hostrt::device_memory;
using zemcuda::testing::assign;
using zemcuda::testing::device_contents;

TEST(CuarrayDeviceCopy, SendReusesAMatchingCopyAndRebuildsOtherwise) {
  cuarray<float> a;
  assign(a, {1, 2, 3});
  cuarray<float>* d = nullptr;
  EXPECT_EQ(a.device_send(&d), 1);
  cuarray<float>* first = d;
  a.data[1] = 20;
  const auto mallocs = device_memory().malloc_calls;
  EXPECT_EQ(a.device_send(&d), 1);
  EXPECT_EQ(d, first);
  EXPECT_EQ(device_memory().malloc_calls, mallocs);
  EXPECT_EQ(device_contents(d), (std::pair<int, std::vector<float>>{3, {1, 20, 3}}));
  a.resize(4);
  EXPECT_EQ(a.device_send(&d), 1);
  EXPECT_EQ(device_contents(d), (std::pair<int, std::vector<float>>{4, {1, 20, 3, 0}}));
  EXPECT_EQ(device_memory().live_allocations, 2u);  // the old copy was released
  a.device_free(&d);
  a.device_free(&d);  // nothing left: does nothing
}

TEST(CuarrayDeviceCopy, FailedStepsReturnTheirCodesAndLeakNothing) {
  cuarray<int> full, empty;
  assign(full, {7, 8, 9});
  struct row {
    cuarray<int>* array;
    int failing_malloc, failing_memcpy, code;
    bool copy_left;
  };
  const row rows[] = {
      {&full, 1, 0, -1, false},  {&full, 0, 1, -1, false},  {&full, 2, 0, -2, false}, {&full, 0, 2, -3, true},
      {&empty, 1, 0, -4, false}, {&empty, 0, 1, -4, false}, {&full, 0, 0, 1, true},
  };
  for (const row& r : rows) {
    cuarray<int>* d = nullptr;
    zemcuda::hostrt::fail_nth_malloc(r.failing_malloc);
    zemcuda::hostrt::fail_nth_memcpy(r.failing_memcpy);
    EXPECT_EQ(r.array->_device_send_overwrite(&d), r.code);
    EXPECT_EQ(d != nullptr, r.copy_left) << r.code;
    r.array->device_free(&d);
    EXPECT_EQ(device_memory().live_allocations, 0u) << r.code;
    cudaGetLastError();
  }
}

TEST(CuarrayDeviceCopy, OverwriteReleasesTheOldCopyFirst) {
  cuarray<int> a;
  assign(a, {1});
  cuarray<int>* d = nullptr;
  a.device_send(&d);
  zemcuda::hostrt::fail_nth_malloc(1);
  EXPECT_EQ(a._device_send_overwrite(&d), -1);
  EXPECT_EQ(d, nullptr);
  EXPECT_EQ(device_memory().live_allocations, 0u);
  cudaGetLastError();
}

TEST(CuarrayDeviceCopy, InPlaceCopyFailureKeepsTheHeader) {
  cuarray<int> a;
  assign(a, {1, 2});
  cuarray<int>* d = nullptr;
  a.device_send(&d);
  cuarray<int>* kept = d;
  zemcuda::hostrt::fail_nth_memcpy(2);  // the first copy reads the header back
  EXPECT_EQ(a.device_send(&d), -1);
  EXPECT_EQ(d, kept);
  EXPECT_EQ(device_contents(d).first, 2);
  a.device_free(&d);
  cudaGetLastError();
}

TEST(CuarraySelfTest, SumSurvivesAFailedSend) {
  cuarray<float> q;
  assign(q, {1, 2});
  zemcuda::hostrt::fail_nth_malloc(2);  // the header: the result slot is allocated first
  testing::internal::CaptureStdout();
  EXPECT_EQ(zemcuda::test_cuarray_sum(&q), 0.0f);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "error: res=-1\n");
  cudaGetLastError();
}

}  // namespace
