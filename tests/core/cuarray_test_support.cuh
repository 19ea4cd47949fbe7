#ifndef ZEMCU_TESTS_CORE_CUARRAY_TEST_SUPPORT_CUH
#define ZEMCU_TESTS_CORE_CUARRAY_TEST_SUPPORT_CUH

// Shared pieces of the cuarray tests: an array's elements as a vector, a fill from one,
// and the device copy as the device sees it.

#include <gtest/gtest.h>

#include <cstddef>
#include <utility>
#include <vector>

#include "core/zemcuarray.cuh"

namespace zemcuda::testing {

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

}  // namespace zemcuda::testing

#endif
