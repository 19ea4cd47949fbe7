#ifndef ZEMCUFRACLS_HOST_ARRAY_CUH
#define ZEMCUFRACLS_HOST_ARRAY_CUH

// A growable array in host memory whose elements are written once, where they stay.

#include <algorithm>
#include <cstddef>
#include <type_traits>
#include <utility>

#include "zemcufracls_host_memory.cuh"

namespace zemcuda::fractallevelset {

// An array of trivially copyable T, uninitialised but for what is written into it. One of
// 64 KiB or more is a mapping of its own (a host_block) that grows by remapping its pages,
// so its elements are never copied and its capacity beyond the size is address space, not
// memory: a mesh filled slab by slab into the room that add gives is written once, by the
// threads that make it, and kept there (a std::vector must write every element it adds).
template <class T>
class host_array {
  static_assert(std::is_trivially_copyable_v<T>, "host_array holds trivially copyable elements");

 public:
  host_array() = default;
  host_array(host_array&& other) noexcept
      : block_(std::move(other.block_)), size_(std::exchange(other.size_, 0)),
        capacity_(std::exchange(other.capacity_, 0)) {}
  host_array& operator=(host_array&& other) noexcept {
    block_ = std::move(other.block_);
    size_ = std::exchange(other.size_, 0), capacity_ = std::exchange(other.capacity_, 0);
    return *this;
  }

  // Room for n more elements at the end, uninitialised: the address of the first, valid
  // until the next add (which may move the array); null, and the array as it was, when
  // the memory cannot be had.
  T* add(std::size_t n) {
    const std::size_t size = size_ + n;
    if (size > capacity_ || !block_) {
      const std::size_t capacity = std::max(size, capacity_ + capacity_ / 2);
      if (!block_.resize(capacity * sizeof(T) + 1, size_ * sizeof(T))) return nullptr;
      capacity_ = capacity;
    }
    T* const room = data() + size_;
    size_ = size;
    return room;
  }

  // Makes the array n elements long: the first min(n, size()) as they were, the others
  // uninitialised. False, and the array as it was, when the memory cannot be had.
  bool resize(std::size_t n) {
    if (n > size_) return add(n - size_) != nullptr;
    size_ = n;
    return true;
  }

  T* data() { return block_.as<T>(); }  // null until the first add
  const T* data() const { return block_.as<T>(); }
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  T& operator[](std::size_t i) { return data()[i]; }
  const T& operator[](std::size_t i) const { return data()[i]; }
  const T* begin() const { return data(); }
  const T* end() const { return data() + size_; }

 private:
  host_block block_ = host_block::none<T>();
  std::size_t size_ = 0, capacity_ = 0;
};

}  // namespace zemcuda::fractallevelset

#endif
