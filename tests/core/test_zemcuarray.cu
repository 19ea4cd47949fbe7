#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/zemcuarray_selftest.cuh"

namespace {

using zemcuda::cuarray;
using zemcuda::hostrt::device_memory;

template <class T>
std::vector<T> elements(const cuarray<T>& a) {
  return a.data == nullptr ? std::vector<T>() : std::vector<T>(a.data, a.data + a.length);
}

template <class T>
void assign(cuarray<T>& a, const std::vector<T>& values) {
  a.resize(int(values.size()));
  for (std::size_t i = 0; i < values.size(); ++i) a.data[i] = values[i];
}

// The device copy as the device sees it: its header and its elements.
template <class T>
std::pair<int, std::vector<T>> device_contents(cuarray<T>* d) {
  struct {
    int length;
    T* data;
  } h{};
  EXPECT_EQ(cudaMemcpy(&h, d, sizeof h, cudaMemcpyDeviceToHost), cudaSuccess);
  std::vector<T> values(h.length > 0 ? h.length : 0);
  if (!values.empty()) cudaMemcpy(values.data(), h.data, values.size() * sizeof(T), cudaMemcpyDeviceToHost);
  return {h.length, values};
}

TEST(CuarrayResize, KeepsLeadingElementsAndFillsWithDefaults) {
  cuarray<float> a;
  a.resize(0);  // same length as a new array: nothing is allocated
  EXPECT_EQ(a.data, nullptr);
  assign(a, {1, 2, 3});
  a.resize(5);
  EXPECT_EQ(elements(a), (std::vector<float>{1, 2, 3, 0, 0}));
  float* before = a.data;
  a.resize(5);
  EXPECT_EQ(a.data, before);
  a.resize(2);
  EXPECT_EQ(elements(a), (std::vector<float>{1, 2}));
  a.resize(0);
  EXPECT_EQ(a.length, 0);
  EXPECT_NE(a.data, nullptr);  // a zero-length allocation
  a.resize(3);
  EXPECT_EQ(elements(a), (std::vector<float>{0, 0, 0}));
}

TEST(CuarrayResize, NegativeCountEmptiesWithoutRaising) {
  cuarray<int> a;
  assign(a, {4, 5});
  EXPECT_NO_THROW(a.resize(-3));
  EXPECT_EQ(a.length, 0);
  EXPECT_EQ(a.data, nullptr);
  EXPECT_NO_THROW(a.resize(-1));
  EXPECT_EQ(a.data, nullptr);
}

struct marked {
  int v = 42;
};

TEST(CuarrayResize, NewElementsAreDefaultConstructed) {
  cuarray<marked> a;
  a.resize(3);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(a.data[i].v, 42);
}

ZEMCU_KERNEL void read_length_kf(cuarray<float>* q, int* out) { *out = q->length; }

TEST(CuarrayDeviceCopy, EmptyArraySendsTheEmptyHeader) {
  cuarray<float> a;
  cuarray<float>* d = nullptr;
  EXPECT_EQ(a._device_send_overwrite(&d), 1);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(device_contents(d).first, 0);
  int* out = nullptr;
  cudaMalloc(&out, sizeof(int));
  zemcuda::launch(dim3(1), dim3(1), read_length_kf, d, out);
  int length = -1;
  cudaMemcpy(&length, out, sizeof length, cudaMemcpyDeviceToHost);
  EXPECT_EQ(length, 0);
  cudaFree(out);
  a.device_free(&d);
  EXPECT_EQ(d, nullptr);
}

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

TEST(CuarraySelfTest, PrintsLengthStatusAndSum) {
  testing::internal::CaptureStdout();
  zemcuda::test_cuarray();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "q1.length=100\nerror: res=1\nsum of array: 4950\n");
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
