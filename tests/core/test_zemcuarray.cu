#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/zemcuarray.cuh"
#include "core/zemcuarray_selftest.cuh"
#include "cuarray_test_support.cuh"

namespace {

using zemcuda::cuarray;
using zemcuda::testing::assign;
using zemcuda::testing::device_contents;
using zemcuda::testing::elements;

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

TEST(CuarraySelfTest, PrintsLengthStatusAndSum) {
  testing::internal::CaptureStdout();
  zemcuda::test_cuarray();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "q1.length=100\nerror: res=1\nsum of array: 4950\n");
}

}  // namespace
