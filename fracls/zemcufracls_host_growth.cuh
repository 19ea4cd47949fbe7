#ifndef ZEMCUFRACLS_HOST_GROWTH_CUH
#define ZEMCUFRACLS_HOST_GROWTH_CUH

// Host-side helpers of the mesher's output: growing a mesh's vectors slab by slab, and
// handing a slab over beside the device's work.

#include <algorithm>
#include <cstdint>
#include <future>
#include <system_error>
#include <vector>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace zemcuda::fractallevelset {

// Asks the kernel to back a large host buffer with huge pages where it can: writing a
// fresh mesh of hundreds of MiB otherwise takes a page fault every 4 KiB, on one thread.
inline void advise_huge_pages(void* p, std::size_t bytes) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  constexpr std::uintptr_t huge = std::uintptr_t(1) << 21;
  const std::uintptr_t begin = (reinterpret_cast<std::uintptr_t>(p) + huge - 1) & ~(huge - 1);
  const std::uintptr_t end = (reinterpret_cast<std::uintptr_t>(p) + bytes) & ~(huge - 1);
  if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#else
  (void)p, (void)bytes;
#endif
}

// Makes room for `size` elements once they no longer fit: half as much again as the old
// capacity, or size if that is more, so that the capacity stays within 1.5 times what
// is used and the copies of a growing mesh add up to a few passes over it. The new
// buffer is advised before the old elements move in: its first writes, the copy's
// included, then fault 2 MiB at a time, not 4 KiB.
template <class T>
void grow_for(std::vector<T>& v, std::size_t size) {
  if (size <= v.capacity()) return;
  std::vector<T> grown;
  grown.reserve(std::max(size, v.capacity() + v.capacity() / 2));
  advise_huge_pages(grown.data(), grown.capacity() * sizeof(T));
  grown.assign(v.begin(), v.end());
  v.swap(grown);
}

// Runs work on a thread of its own, or at once on this one when no thread can start; the
// future holds its result (or its exception).
template <class Work>
auto run_beside(const Work& work) -> std::future<decltype(work())> {
  try {
    return std::async(std::launch::async, work);
  } catch (const std::system_error&) {
    return std::async(std::launch::deferred, work);
  }
}

}  // namespace zemcuda::fractallevelset

#endif
