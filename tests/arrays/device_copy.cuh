#ifndef ZEMCU_TESTS_ARRAYS_DEVICE_COPY_CUH
#define ZEMCU_TESTS_ARRAYS_DEVICE_COPY_CUH

// Device memory for the buffer operations' tests, shared by the portable and the
// stand-in cases.

#include <gtest/gtest.h>

#include <cstddef>
#include <vector>

#include "core/zemcu_runtime.cuh"

namespace zemcuda::testing {

// A buffer in device memory holding a copy of host values.
template <class T>
struct device_copy {
  T* ptr = nullptr;
  explicit device_copy(const std::vector<T>& values) {
    EXPECT_EQ(cudaMalloc(&ptr, values.size() * sizeof(T) + 1), cudaSuccess);
    cudaMemcpy(ptr, values.data(), values.size() * sizeof(T), cudaMemcpyHostToDevice);
  }
  ~device_copy() { cudaFree(ptr); }
  std::vector<T> read(std::size_t n) const {
    std::vector<T> values(n);
    cudaMemcpy(values.data(), ptr, n * sizeof(T), cudaMemcpyDeviceToHost);
    return values;
  }
};

}  // namespace zemcuda::testing

#endif
