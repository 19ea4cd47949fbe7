#include <gtest/gtest.h>

#include <vector>

#include "arrays/zemcurarray.cuh"
#include "arrays/zemcurarray_selftest.cuh"
#include "curarray_test_support.cuh"

namespace {

using zemcuda::curarray;
using zemcuda::curarray_pull;
using zemcuda::testing::CurarrayHost;
using zemcuda::testing::host_contents;
using zemcuda::testing::table;

TYPED_TEST_SUITE(CurarrayHost, zemcuda::testing::curarray_element_types);

TYPED_TEST(CurarrayHost, ResizeArrayKeepsLeadingElementsAndAppendsZeros) {
  using T = TypeParam;
  curarray<T>& a = this->a;
  a.init(0, 2);
  a.resize_array(0, 3);
  for (int k = 0; k < 3; ++k) a.hostarrays[0][k] = T(k + 1);
  struct step {
    int j, n;
    std::vector<T> expected;  // subarray 0 afterwards
  };
  const step steps[] = {
      {0, 5, {1, 2, 3, 0, 0}}, {0, 2, {1, 2}}, {2, 7, {1, 2}}, {-1, 7, {1, 2}}, {0, -4, {}}, {0, 0, {}}, {0, 1, {0}},
  };
  for (const step& s : steps) {
    a.resize_array(s.j, s.n);
    EXPECT_EQ(host_contents(a)[0], s.expected) << "resize_array(" << s.j << ", " << s.n << ")";
    EXPECT_EQ(a.Narr[0], int(s.expected.size()));
  }
  T* before = a.hostarrays[0];
  a.resize_array(0, 1);  // the current length: the buffer stays
  EXPECT_EQ(a.hostarrays[0], before);
  a.resize_array(0, 0);
  EXPECT_EQ(a.hostarrays[0], nullptr);
  EXPECT_EQ(host_contents(a)[1], std::vector<T>());
}

TEST(CurarrayPull, AdoptsTheDeviceLengthsAndContents) {
  curarray<int> a;
  a.init(0, 100);
  for (int j = 0; j < 100; ++j) a.resize_array(j, j % 5);
  a.device_send();
  // An uneven grid: some threads take two subarrays, some one.
  zemcuda::launch(dim3(3), dim3(13), zemcuda::test_zemcurarray1_kf1, a.devptr);
  // The device side is authoritative: a shorter device length wins over the host's.
  curarray<int> header;
  cudaMemcpy(&header, a.devptr, sizeof header, cudaMemcpyDeviceToHost);
  const int shorter[] = {1, 0};
  cudaMemcpy(header.Narr + 4, &shorter[0], sizeof(int), cudaMemcpyHostToDevice);
  cudaMemcpy(header.Narr + 9, &shorter[1], sizeof(int), cudaMemcpyHostToDevice);
  EXPECT_EQ(curarray_pull(&a), 1);
  for (int j = 0; j < 100; ++j) {
    const int length = j == 4 ? 1 : j == 9 ? 0 : j % 5;
    std::vector<int> expected;
    for (int k = 0; k < length; ++k) expected.push_back(k);
    ASSERT_EQ(host_contents(a)[j], expected) << j;
  }
  EXPECT_EQ(a.hostarrays[9], nullptr);
  EXPECT_EQ(host_contents(a)[7], (std::vector<int>{0, 1}));
  a.release();
}

}  // namespace
