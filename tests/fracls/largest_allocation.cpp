/*
 * Replaces the scalar operator new and delete with malloc and free, keeping the largest size
 * requested in an atomic that tests read and reset.
 */
#include "largest_allocation.hpp"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {
std::atomic<std::size_t> largest{0};
}  // namespace

namespace zemcuda::testing {
std::size_t largest_allocation() { return largest.load(); }
void reset_largest_allocation() { largest = 0; }
}  // namespace zemcuda::testing

void* operator new(std::size_t size) {
  std::size_t seen = largest.load(std::memory_order_relaxed);
  // A failed exchange reloads seen, so the loop also ends once another thread has stored a size at
  // least as large.
  while (size > seen && !largest.compare_exchange_weak(seen, size, std::memory_order_relaxed)) {
  }
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
