// Replaces every array form of operator new and delete, all on malloc and free, so
// that memory from either form is released consistently (also under AddressSanitizer,
// whose own operators would otherwise see a mismatched pair).

#include <atomic>
#include <cstdlib>
#include <new>

#include "host_alloc_faults.hpp"

namespace {
std::atomic<int> nothrow_countdown{0};

void* allocate(std::size_t size) { return std::malloc(size == 0 ? 1 : size); }
}  // namespace

namespace zemcuda::testing {
void fail_nth_nothrow_array_new(int k) { nothrow_countdown = k > 0 ? k : 0; }
}  // namespace zemcuda::testing

void* operator new[](std::size_t size) {
  if (void* p = allocate(size)) return p;
  throw std::bad_alloc();
}

void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  int left = nothrow_countdown.load();
  while (left > 0 && !nothrow_countdown.compare_exchange_weak(left, left - 1)) {
  }
  if (left == 1) return nullptr;
  return allocate(size);
}

void operator delete[](void* p) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
