#ifndef ZEMCUFRACLS_KEPT_MAPPINGS_CUH
#define ZEMCUFRACLS_KEPT_MAPPINGS_CUH

// Mappings that host blocks gave up, kept with their pages for the next blocks: a fresh
// page costs a fault and the system's zeroing to touch (and, on a virtual machine whose
// host took it back, the host's backing: a 600 MB mesh written into fresh memory took 1-2
// s more on one thread than into the same memory written before), and a program that
// meshes one volume after another writes meshes of about one size each time.

#include <cstddef>
#include <mutex>
#include <utility>

#if defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace zemcuda::fractallevelset {

// A mapping of `mapped` readable and writable bytes at data, followed by address space
// only up to `reserved` bytes from data. `kind` names what its block held (its element
// type), so that an array takes back first what an array like it gave up.
struct kept_mapping {
  unsigned char* data = nullptr;
  std::size_t mapped = 0, reserved = 0;
  const void* kind = nullptr;
};

// A name for blocks of T.
template <class T>
inline constexpr char block_kind = 0;

// The mappings kept, at most `capacity` of them and `limit` mapped bytes in all, the
// oldest unmapped first to make room. Their pages are marked free (MADV_FREE): they stay
// until the system is short of memory, which may take them without a write back, and a
// later write keeps them again. Safe to call from any thread.
class mapping_pool {
 public:
  static constexpr int capacity = 64;
  explicit mapping_pool(std::size_t limit) : limit_(limit) {}
  mapping_pool(const mapping_pool&) = delete;
  mapping_pool& operator=(const mapping_pool&) = delete;
  ~mapping_pool() { release(); }

  // The process's pool, which keeps up to an eighth of the physical memory; never
  // destroyed, as blocks may go back to it while statics are destroyed at exit.
  static mapping_pool& shared() {
    static mapping_pool& pool = *new mapping_pool(physical_memory() / 8);
    return pool;
  }

  // Takes a kept mapping of at least `length` mapped bytes into m: for a block that will
  // grow, the largest one of its kind (the pages it may grow into without new ones), else
  // the smallest that holds it (so that a small block leaves the large ones). False, and
  // m as it was, when none holds length.
  bool take(std::size_t length, const void* kind, bool growing, kept_mapping& m) {
    // Lower ranks first: a growing block's own kind, the largest first; then the smallest.
    using rank_type = std::pair<int, std::size_t>;
    const auto rank = [&](const kept_mapping& k) {
      return growing && k.kind == kind ? rank_type(0, ~k.mapped) : rank_type(1, k.mapped);
    };
    std::lock_guard<std::mutex> guard(lock_);
    int best = -1;
    for (int i = 0; i < count_; ++i)
      if (kept_[i].mapped >= length && (best < 0 || rank(kept_[i]) < rank(kept_[best]))) best = i;
    if (best < 0) return false;
    m = kept_[best];
    drop(best);
    return true;
  }

  // Keeps m, or unmaps it when it alone is past the limit.
  void give(const kept_mapping& m) {
    if (m.mapped > limit_) {
      unmap(m);
      return;
    }
    mark_free(m);
    std::lock_guard<std::mutex> guard(lock_);
    while (count_ == capacity || bytes_ + m.mapped > limit_) {
      unmap(kept_[0]);
      drop(0);
    }
    kept_[count_++] = m;
    bytes_ += m.mapped;
  }

  // Unmaps every kept mapping; the bytes they held.
  std::size_t release() {
    std::lock_guard<std::mutex> guard(lock_);
    for (int i = 0; i < count_; ++i) unmap(kept_[i]);
    count_ = 0;
    return std::exchange(bytes_, 0);
  }

  int size() const {
    std::lock_guard<std::mutex> guard(lock_);
    return count_;
  }
  std::size_t bytes() const {
    std::lock_guard<std::mutex> guard(lock_);
    return bytes_;
  }

 private:
  static std::size_t physical_memory() {
#if defined(__linux__)
    const long pages = sysconf(_SC_PHYS_PAGES), page = sysconf(_SC_PAGE_SIZE);
    if (pages > 0 && page > 0) return std::size_t(pages) * std::size_t(page);
#endif
    return 0;
  }
  // Removes entry i, the lock held.
  void drop(int i) {
    bytes_ -= kept_[i].mapped;
    for (; i + 1 < count_; ++i) kept_[i] = kept_[i + 1];
    --count_;
  }
  static void mark_free(const kept_mapping& m) {
#if defined(__linux__) && defined(MADV_FREE)
    madvise(m.data, m.mapped, MADV_FREE);
#else
    (void)m;
#endif
  }
  static void unmap(const kept_mapping& m) {
#if defined(__linux__)
    munmap(m.data, m.reserved);
#else
    (void)m;
#endif
  }

  mutable std::mutex lock_;
  const std::size_t limit_;
  kept_mapping kept_[capacity];  // oldest first
  int count_ = 0;
  std::size_t bytes_ = 0;
};

}  // namespace zemcuda::fractallevelset

#endif
