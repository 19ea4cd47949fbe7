#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <sys/mman.h>
#include <vector>

#include "hostrt_api.hpp"
#include "hostrt_control.hpp"
#include "hostrt_internal.hpp"

namespace {

using zemcuda::hostrt::detail::result;

struct allocation {
  std::size_t size;
  int device;
};

// Device memory of all emulated devices. Host threads may call the runtime at once, so
// every access holds the lock; kernels touch the memory itself, never this table.
struct device_heap {
  std::mutex lock;
  std::map<std::uintptr_t, allocation> live;
  std::vector<std::size_t> used;  // bytes per device
  std::size_t capacity = std::size_t(8) << 30;
  std::size_t live_bytes = 0;
  std::size_t malloc_calls = 0;
  int malloc_countdown = 0;
  int memcpy_countdown = 0;

  // True when [p, p + count) lies inside one live allocation.
  bool covers(const void* p, std::size_t count) const {
    const auto addr = reinterpret_cast<std::uintptr_t>(p);
    auto it = live.upper_bound(addr);
    if (it == live.begin()) return false;
    --it;
    return addr - it->first <= it->second.size && count <= it->second.size - (addr - it->first);
  }
  bool is_device(const void* p) const { return covers(p, 1); }
};

// Never destroyed: static destructors that run at exit may still free device memory,
// and must find the table as it was.
device_heap& heap() {
  static device_heap& h = *new device_heap;
  return h;
}

// Real GPUs hand out allocations aligned far beyond any element type.
constexpr std::size_t alignment = 256;

// Large buffers go on transparent huge pages where the kernel offers them: grid-stride
// loops read them with strides of many KiB, which on 4 KiB pages crowd into few cache
// sets and miss the TLB.
constexpr std::size_t huge_page = std::size_t(2) << 20;

void* allocate_device_bytes(std::size_t size) {
  void* p = nullptr;
  const bool huge = size >= huge_page;
  if (posix_memalign(&p, huge ? huge_page : alignment, size) != 0) return nullptr;
#if defined(MADV_HUGEPAGE)
  if (huge) madvise(p, size - size % huge_page, MADV_HUGEPAGE);
#endif
  return p;
}

// Copies of at least this many bytes are split over the launch pool: one CPU thread
// moves only a fraction of the memory bandwidth that several reach.
constexpr std::size_t pooled_copy_bytes = std::size_t(4) << 20;

// Pieces of a pooled copy, handed out to the pool as the threads of a grid.
constexpr std::size_t copy_piece = 4096;

struct pooled_copy {
  unsigned char* dst;
  const unsigned char* src;
  std::size_t count;
};

// Copies count bytes on the launch pool when the copy is large and dst and src do not
// overlap (overlapping pieces copied at once would read bytes already overwritten);
// false when it copied nothing, so that the caller copies inline. From inside a kernel
// the pool is busy and such a copy would run on the calling thread anyway.
bool copy_on_pool(void* dst, const void* src, std::size_t count) {
  const auto d = reinterpret_cast<std::uintptr_t>(dst), s = reinterpret_cast<std::uintptr_t>(src);
  const bool overlap = d < s + count && s < d + count;
  if (count < pooled_copy_bytes || overlap || zemcuda::hostrt::in_kernel()) return false;
  pooled_copy job{static_cast<unsigned char*>(dst), static_cast<const unsigned char*>(src), count};
  const auto body = [](void* ctx, std::uint64_t begin, std::uint64_t end) {
    const auto& c = *static_cast<const pooled_copy*>(ctx);
    const std::size_t from = std::size_t(begin) * copy_piece;
    const std::size_t to = std::min(c.count, std::size_t(end) * copy_piece);
    std::memcpy(c.dst + from, c.src + from, to - from);
  };
  return zemcuda::hostrt::detail::run_ranges((count + copy_piece - 1) / copy_piece, body, &job) == cudaSuccess;
}

}  // namespace

namespace zemcuda::hostrt {

memory_stats device_memory() {
  auto& h = heap();
  std::lock_guard<std::mutex> guard(h.lock);
  return memory_stats{h.live.size(), h.live_bytes, h.malloc_calls};
}

void fail_nth_malloc(int k) {
  auto& h = heap();
  std::lock_guard<std::mutex> guard(h.lock);
  h.malloc_countdown = k < 0 ? 0 : k;
}

void fail_nth_memcpy(int k) {
  auto& h = heap();
  std::lock_guard<std::mutex> guard(h.lock);
  h.memcpy_countdown = k < 0 ? 0 : k;
}

void clear_faults() {
  auto& h = heap();
  std::lock_guard<std::mutex> guard(h.lock);
  h.malloc_countdown = 0;
  h.memcpy_countdown = 0;
}

void set_device_capacity(std::size_t bytes) {
  auto& h = heap();
  std::lock_guard<std::mutex> guard(h.lock);
  h.capacity = bytes;
}

std::size_t device_capacity() {
  auto& h = heap();
  std::lock_guard<std::mutex> guard(h.lock);
  return h.capacity;
}

}  // namespace zemcuda::hostrt

cudaError_t cudaMalloc(void** devptr, std::size_t size) {
  if (devptr == nullptr) return result(cudaErrorInvalidValue);
  *devptr = nullptr;
  auto& h = heap();
  std::lock_guard<std::mutex> guard(h.lock);
  if (h.malloc_countdown > 0 && --h.malloc_countdown == 0) return result(cudaErrorMemoryAllocation);
  if (size == 0) return cudaSuccess;
  const int device = zemcuda::hostrt::detail::current_device();
  if (h.used.size() <= std::size_t(device)) h.used.resize(device + 1, 0);
  if (size > h.capacity - h.used[device]) return result(cudaErrorMemoryAllocation);
  void* p = allocate_device_bytes(size);
  if (p == nullptr) return result(cudaErrorMemoryAllocation);
  std::memset(p, zemcuda::hostrt::poison_byte, size);
  h.live.emplace(reinterpret_cast<std::uintptr_t>(p), allocation{size, device});
  h.used[device] += size;
  h.live_bytes += size;
  ++h.malloc_calls;
  *devptr = p;
  return cudaSuccess;
}

cudaError_t cudaFree(void* devptr) {
  if (devptr == nullptr) return cudaSuccess;
  auto& h = heap();
  std::lock_guard<std::mutex> guard(h.lock);
  const auto it = h.live.find(reinterpret_cast<std::uintptr_t>(devptr));
  if (it == h.live.end()) return result(cudaErrorInvalidValue);
  h.used[it->second.device] -= it->second.size;
  h.live_bytes -= it->second.size;
  h.live.erase(it);
  std::free(devptr);
  return cudaSuccess;
}

cudaError_t cudaMemcpy(void* dst, const void* src, std::size_t count, cudaMemcpyKind kind) {
  auto& h = heap();
  {
    std::lock_guard<std::mutex> guard(h.lock);
    if (h.memcpy_countdown > 0 && --h.memcpy_countdown == 0) return result(cudaErrorInvalidValue);
    if (count == 0) return cudaSuccess;
    if (kind == cudaMemcpyDefault) {
      const bool dst_dev = h.is_device(dst), src_dev = h.is_device(src);
      kind = dst_dev ? (src_dev ? cudaMemcpyDeviceToDevice : cudaMemcpyHostToDevice)
                     : (src_dev ? cudaMemcpyDeviceToHost : cudaMemcpyHostToHost);
    }
    const bool dst_ok = (kind == cudaMemcpyHostToDevice || kind == cudaMemcpyDeviceToDevice) ? h.covers(dst, count)
                                                                                            : dst != nullptr;
    const bool src_ok = (kind == cudaMemcpyDeviceToHost || kind == cudaMemcpyDeviceToDevice) ? h.covers(src, count)
                                                                                            : src != nullptr;
    if (kind < cudaMemcpyHostToHost || kind > cudaMemcpyDeviceToDevice || !dst_ok || !src_ok)
      return result(cudaErrorInvalidValue);
  }
  // Copies run outside the lock: a copy holds no table entry, and a concurrent free of
  // the same memory is a race on the real runtime too.
  if (!copy_on_pool(dst, src, count)) std::memmove(dst, src, count);
  return cudaSuccess;
}

cudaError_t cudaMemset(void* devptr, int value, std::size_t count) {
  auto& h = heap();
  {
    std::lock_guard<std::mutex> guard(h.lock);
    if (count == 0) return cudaSuccess;
    if (!h.covers(devptr, count)) return result(cudaErrorInvalidValue);
  }
  std::memset(devptr, value, count);
  return cudaSuccess;
}
