#ifndef ZEMCU_DEVICE_BUFFER_CUH
#define ZEMCU_DEVICE_BUFFER_CUH

// device_buffer<T>: scratch device memory owned by one scope, for the buffers an
// operation allocates and must release before it returns, on every path.

#include <cstddef>

#include "zemcu_runtime.cuh"

namespace zemcuda {

template <class T>
class device_buffer {
 public:
  // Allocates n elements; get() is null when the allocation failed (the runtime's
  // error is then pending).
  explicit device_buffer(std::size_t n) : size_(n) {
    if (cudaMalloc(&ptr_, n * sizeof(T)) != cudaSuccess) ptr_ = nullptr;
  }
  ~device_buffer() { cudaFree(ptr_); }
  device_buffer(const device_buffer&) = delete;
  device_buffer& operator=(const device_buffer&) = delete;

  T* get() const { return ptr_; }
  std::size_t size() const { return size_; }
  std::size_t bytes() const { return size_ * sizeof(T); }

 private:
  T* ptr_ = nullptr;
  std::size_t size_;
};

}  // namespace zemcuda

#endif
