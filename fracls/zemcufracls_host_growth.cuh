#ifndef ZEMCUFRACLS_HOST_GROWTH_CUH
#define ZEMCUFRACLS_HOST_GROWTH_CUH

// Host-side helpers of the mesher's output: host memory, its fresh pages, and work beside
// the device's.

#include <cstdint>
#include <future>
#include <memory>
#include <new>
#include <system_error>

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

// Has the kernel back the pages of [p, p + bytes) with writable memory now, as a first
// write would, without writing: the caller picks the thread that pays for fresh pages
// (threads populating disjoint ranges fault in parallel). The contents stay as they are;
// where the kernel cannot, the first writes fault as usual.
inline void populate_pages(void* p, std::size_t bytes) {
#if defined(__linux__) && defined(MADV_POPULATE_WRITE)
  if (bytes == 0) return;
  constexpr std::uintptr_t page = 4096;
  const std::uintptr_t begin = reinterpret_cast<std::uintptr_t>(p) & ~(page - 1);
  const std::uintptr_t end = reinterpret_cast<std::uintptr_t>(p) + bytes;
  madvise(reinterpret_cast<void*>(begin), end - begin, MADV_POPULATE_WRITE);
#else
  (void)p, (void)bytes;
#endif
}

// Uninitialised host memory for n elements of a trivially copyable T (and a byte more,
// so that n = 0 has an address too), or null; advised for huge pages, as the runtime's
// device memory is: passes that stride over rows of many MiB otherwise miss the TLB at
// every 4 KiB.
template <class T>
std::unique_ptr<unsigned char[]> host_block(std::size_t n) {
  std::unique_ptr<unsigned char[]> block(new (std::nothrow) unsigned char[n * sizeof(T) + 1]);
  if (block != nullptr) advise_huge_pages(block.get(), n * sizeof(T) + 1);
  return block;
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
