#ifndef ZEMCUFRACLS_HOST_MEMORY_CUH
#define ZEMCUFRACLS_HOST_MEMORY_CUH

// Host-side helpers of the mesher's output: host memory, its fresh pages, and work beside
// the device's.

#include <cstdint>
#include <cstring>
#include <future>
#include <memory>
#include <new>
#include <system_error>
#include <utility>

#include "zemcufracls_kept_mappings.cuh"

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

// Host memory for n elements of a trivially copyable T (and a byte more, so that n = 0
// has an address too), its contents unspecified, empty when it cannot be had. A block of
// 64 KiB or more is a mapping of its own, which goes to the mapping pool when the block
// goes, its pages free for the system to take and kept for the next blocks until it does
// (a heap block's stay with the allocator, which may have raised its own threshold),
// advised whole for huge pages, as the runtime's device memory is, and one of 4 MiB or
// more starts on a 2 MiB boundary: passes that stride over rows of many MiB otherwise miss
// the TLB every 4 KiB, and fresh 4 KiB pages cost a fault each to touch and to release.
class host_block {
 public:
  host_block() = default;
  host_block(host_block&& other) noexcept { take(other); }
  host_block& operator=(host_block&& other) noexcept {
    if (this != &other) {
      unmap();
      take(other);
    }
    return *this;
  }
  ~host_block() { unmap(); }

  template <class T>
  static host_block of(std::size_t n) {
    return host_block(n * sizeof(T) + 1, &block_kind<T>, false);
  }
  // No memory yet, for Ts: what resize makes it hold grows.
  template <class T>
  static host_block none() {
    host_block b;
    b.kind_ = &block_kind<T>;
    return b;
  }
  template <class T>
  T* as() const {
    return reinterpret_cast<T*>(data_);
  }
  explicit operator bool() const { return data_ != nullptr; }

  // Makes the block hold at least `bytes` (at least 1), keeping its first `keep` bytes
  // (keep no more than either length). A mapping grows where it is, into the address
  // space it keeps free after itself, or moves its pages elsewhere (with room to grow),
  // its contents never copied; any other block is replaced by a new one that
  // takes a copy. False, and the block as it was, when the memory cannot be had.
  bool resize(std::size_t bytes, std::size_t keep) {
#if defined(__linux__)
    if (mapped_ != 0 && grow_mapping(bytes)) return true;
#endif
    host_block other(bytes, kind_, true);
    if (!other) return false;
    if (keep != 0) std::memcpy(other.data_, data_, keep);
    *this = std::move(other);
    return true;
  }

 private:
  static constexpr std::size_t huge = std::size_t(1) << 21, page = 4096, own_mapping = std::size_t(1) << 16;
  host_block(std::size_t bytes, const void* kind, bool growing) : kind_(kind) {
#if defined(__linux__)
    if (bytes >= own_mapping) {
      map(bytes, growing);
      return;
    }
#endif
    storage_.reset(new (std::nothrow) unsigned char[bytes]);
    data_ = storage_.get();
  }
  void take(host_block& other) {
    storage_ = std::move(other.storage_);
    data_ = std::exchange(other.data_, nullptr);
    mapped_ = std::exchange(other.mapped_, 0);
    reserved_ = std::exchange(other.reserved_, 0);
    kind_ = other.kind_;
  }
#if defined(__linux__)
  // A block takes a kept mapping that holds it, else maps a new one; a large block maps a
  // huge page more than asked and unmaps what lies outside the boundary.
  void map(std::size_t bytes, bool growing) {
    const std::size_t length = (bytes + page - 1) / page * page, pad = bytes >= 2 * huge ? huge : 0;
    kept_mapping kept;
    if (mapping_pool::shared().take(length, kind_, growing, kept)) {
      data_ = kept.data, mapped_ = kept.mapped, reserved_ = kept.reserved;
      return;
    }
    void* p = mmap(nullptr, length + pad, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) return;
    const std::uintptr_t at = reinterpret_cast<std::uintptr_t>(p);
    const std::uintptr_t start = pad == 0 ? at : (at + huge - 1) & ~(huge - 1);
    if (start > at) munmap(p, start - at);
    if (at + pad > start) munmap(reinterpret_cast<void*>(start + length), at + pad - start);
    data_ = reinterpret_cast<unsigned char*>(start), mapped_ = reserved_ = length;
    advise_mapping();
  }
  // Grows the mapping to hold bytes, one region of the address space throughout. Within
  // its reserve it grows in place; beyond, it moves, with a reserve of 8 times its new
  // length (address space only), to where it starts at the same place within a huge page
  // as now, for which the system moves the huge pages' entries whole (any other place
  // splits them into 4 KiB pages: moving those took 11 ms for an array growing to 700
  // MB). A move costs the other threads' TLBs, hence the large reserve: an array growing
  // to 70 MB beside 14 busy threads took 4.5 ms in its moves with twice the length, 1.2
  // ms with 8 times. False, and the mapping as it was, when that cannot be done.
  bool grow_mapping(std::size_t bytes) {
    const std::size_t length = (bytes + page - 1) / page * page;
    if (length <= mapped_) return true;
    if (length <= reserved_) {
      // mremap grows a mapping in place only over free address space: the reserve's part
      // goes first.
      munmap(data_ + mapped_, length - mapped_);
      if (mremap(data_, mapped_, length, 0) != MAP_FAILED) {
        mapped_ = length;
        advise_mapping();
        return true;
      }
      // Another mapping took the gap: the rest of the reserve goes too, and the mapping moves.
      if (reserved_ > length) munmap(data_ + length, reserved_ - length);
      reserved_ = mapped_;
    }
    const std::size_t reserve = 8 * length;
    void* room = mmap(nullptr, reserve + huge, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (room == MAP_FAILED) return false;
    const std::uintptr_t at = reinterpret_cast<std::uintptr_t>(room), end = at + reserve + huge;
    std::uintptr_t to = (at & ~(huge - 1)) | (reinterpret_cast<std::uintptr_t>(data_) & (huge - 1));
    if (to < at) to += huge;
    void* moved = mremap(data_, mapped_, length, MREMAP_MAYMOVE | MREMAP_FIXED, reinterpret_cast<void*>(to));
    if (moved == MAP_FAILED) {
      munmap(room, reserve + huge);
      return false;
    }
    if (reserved_ > mapped_) munmap(data_ + mapped_, reserved_ - mapped_);
    if (to > at) munmap(room, to - at);
    if (end > to + reserve) munmap(reinterpret_cast<void*>(to + reserve), end - (to + reserve));
    data_ = static_cast<unsigned char*>(moved), mapped_ = length, reserved_ = reserve;
    advise_mapping();
    return true;
  }
  // The advice covers the whole mapping, so that it stays one region of the address space
  // (advice on part of it would split it, and mremap moves no range that spans two).
  void advise_mapping() {
#if defined(MADV_HUGEPAGE)
    madvise(data_, mapped_, MADV_HUGEPAGE);
#endif
  }
  // The mapping goes back to the pool, which keeps it for another block or unmaps it.
  void unmap() {
    if (reserved_ != 0) mapping_pool::shared().give(kept_mapping{data_, mapped_, reserved_, kind_});
    mapped_ = reserved_ = 0;
  }
#else
  void unmap() {}
#endif
  std::unique_ptr<unsigned char[]> storage_;
  unsigned char* data_ = nullptr;
  std::size_t mapped_ = 0;    // the mapping's bytes
  std::size_t reserved_ = 0;  // and the address space it keeps, from data_ on
  const void* kind_ = nullptr;  // what it holds, for the pool
};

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
