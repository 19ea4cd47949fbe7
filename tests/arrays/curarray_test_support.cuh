#ifndef ZEMCU_TESTS_ARRAYS_CURARRAY_TEST_SUPPORT_CUH
#define ZEMCU_TESTS_ARRAYS_CURARRAY_TEST_SUPPORT_CUH

// Shared pieces of the curarray tests: both sides of a ragged array as plain tables, a
// fill of the host side and a fixture holding one array.

#include <gtest/gtest.h>

#include <cstddef>
#include <vector>

#include "arrays/zemcurarray.cuh"

namespace zemcuda::testing {

template <class T>
using table = std::vector<std::vector<T>>;

template <class T>
table<T> host_contents(const curarray<T>& a) {
  table<T> t;
  for (int j = 0; j < a.N; ++j)
    t.push_back(a.hostarrays[j] == nullptr ? std::vector<T>() : std::vector<T>(a.hostarrays[j], a.hostarrays[j] + a.Narr[j]));
  return t;
}

// The device copy as a kernel sees it, read through the header.
template <class T>
struct device_view {
  int N = 0;
  bool host_fields_null = false;
  std::vector<int> lengths;
  std::vector<T*> addresses;
  table<T> contents;
};

template <class T>
device_view<T> read_device(const curarray<T>& a) {
  device_view<T> v;
  curarray<T> header;  // releases nothing when it goes out of scope
  EXPECT_EQ(cudaMemcpy(&header, a.devptr, sizeof header, cudaMemcpyDeviceToHost), cudaSuccess);
  if (header.N != a.N) {
    ADD_FAILURE() << "the device header holds N = " << header.N << " for an array of " << a.N;
    return v;
  }
  v.N = header.N;
  v.host_fields_null = header.devptr == nullptr && header.hostarrays == nullptr;
  v.lengths.resize(header.N);
  v.addresses.resize(header.N);
  cudaMemcpy(v.lengths.data(), header.Narr, header.N * sizeof(int), cudaMemcpyDeviceToHost);
  cudaMemcpy(v.addresses.data(), header.devarrays, header.N * sizeof(T*), cudaMemcpyDeviceToHost);
  for (int j = 0; j < header.N; ++j) {
    std::vector<T> values(v.addresses[j] == nullptr || v.lengths[j] < 0 ? 0 : v.lengths[j]);
    cudaMemcpy(values.data(), v.addresses[j], values.size() * sizeof(T), cudaMemcpyDeviceToHost);
    v.contents.push_back(values);
  }
  return v;
}

// Gives subarray j the length lengths[j] and the elements 100 j + k + offset.
template <class T>
void assign(curarray<T>& a, const std::vector<int>& lengths, int offset) {
  for (int j = 0; j < int(lengths.size()); ++j) {
    a.resize_array(j, lengths[j]);
    for (int k = 0; k < a.Narr[j]; ++k) a.hostarrays[j][k] = T(100 * j + k + offset);
  }
}

// A curarray of T that every test of the fixture finds fresh and that is released
// after the test.
template <class T>
class CurarrayHost : public ::testing::Test {
 protected:
  void TearDown() override { a.release(); }
  curarray<T> a;
};
using curarray_element_types = ::testing::Types<int, float>;

}  // namespace zemcuda::testing

#endif
