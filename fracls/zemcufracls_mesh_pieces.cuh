#ifndef ZEMCUFRACLS_MESH_PIECES_CUH
#define ZEMCUFRACLS_MESH_PIECES_CUH

// A mesh vector kept as pieces of host memory, one per slab, and joined into a
// std::vector once the mesh is complete, its exact size known: the joining passes go
// over chunks of the vector, so that many threads share the writing of its fresh pages.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "zemcufracls_host_memory.cuh"

namespace zemcuda::fractallevelset::lattice {

// Elements per chunk of the joining passes: 2 MiB, a huge page.
template <class T>
constexpr std::int64_t join_step = std::int64_t(1 << 21) / std::int64_t(sizeof(T));

// Populates the pages of chunk c (elements c * step on) of dst[0 .. n - 1].
template <class T>
struct populate_work {
  T* dst = nullptr;
  std::int64_t n = 0, step = 0;
  void operator()(std::int64_t c) const {
    const std::int64_t q = c * step;
    populate_pages(dst + q, std::size_t(std::min(n, q + step) - q) * sizeof(T));
  }
};

// Copies chunk c (elements first + c * step on) of the concatenated pieces into dst:
// piece i, at sources[i], holds elements starts[i] .. starts[i + 1] - 1, starts[0] =
// first and starts[pieces] = n.
template <class T>
struct join_work {
  T* dst = nullptr;
  const T* const* sources = nullptr;
  const std::int64_t* starts = nullptr;
  std::int64_t pieces = 0, first = 0, n = 0, step = 0;
  void operator()(std::int64_t c) const {
    std::int64_t q = first + c * step;
    const std::int64_t end = std::min(n, q + step);
    std::int64_t i = std::upper_bound(starts, starts + pieces, q) - starts - 1;
    for (; q < end; ++i) {
      const std::int64_t stop = std::min(end, starts[i + 1]);
      // An empty piece may have no memory at all (memcpy must not see its null).
      if (stop > q) std::memcpy(dst + q, sources[i] + (q - starts[i]), std::size_t(stop - q) * sizeof(T));
      q = stop;
    }
  }
};

// The pieces of one vector, in order.
template <class T>
class piece_list {
 public:
  // Room for the next piece, of n elements, uninitialised; null when it cannot be had.
  T* add(std::int64_t n) {
    host_block block = host_block::of<T>(std::size_t(n));
    if (!block) return nullptr;
    T* p = block.as<T>();
    blocks_.push_back(std::move(block));
    sources_.push_back(p);
    starts_.push_back(starts_.back() + n);
    return p;
  }
  // The last piece added.
  T* last() const { return sources_.back(); }

  // Moves the pieces into v, which must be empty, and releases them. run(work, chunks)
  // runs a pass over chunks 0 .. chunks - 1 of `step` elements, false when it failed (and
  // so does this); std::bad_alloc when v cannot hold them. The pieces go in sections of
  // about an eighth of v, each released once copied, so that v and its pieces are
  // resident together only a section at a time.
  template <class Run>
  bool join_into(std::vector<T>& v, Run&& run, std::int64_t step = join_step<T>) {
    const std::int64_t n = starts_.back(), section = std::max(step, n / 8);
    const std::int64_t pieces = std::int64_t(sources_.size());
    v.reserve(std::size_t(n));
    advise_huge_pages(v.data(), std::size_t(n) * sizeof(T));
    for (std::int64_t p0 = 0, p1 = 0; p0 < pieces; p0 = p1) {
      while (p1 < pieces && starts_[std::size_t(p1 + 1)] - starts_[std::size_t(p0)] <= section) ++p1;
      p1 = std::max(p1, p0 + 1);
      const std::int64_t lo = starts_[std::size_t(p0)], hi = starts_[std::size_t(p1)];
      const std::int64_t chunks = (hi - lo + step - 1) / step;
      // Resizing writes every element, on this thread: the pages are populated first.
      if (!run(populate_work<T>{v.data() + lo, hi - lo, step}, chunks)) return false;
      v.resize(std::size_t(hi));
      const join_work<T> join{v.data(), sources_.data() + p0, starts_.data() + p0, p1 - p0, lo, hi, step};
      if (!run(join, chunks)) return false;
      for (std::int64_t i = p0; i < p1; ++i) blocks_[std::size_t(i)] = host_block{};
    }
    *this = piece_list{};
    return true;
  }

 private:
  std::vector<host_block> blocks_;
  std::vector<T*> sources_;
  std::vector<std::int64_t> starts_{0};
};

}  // namespace zemcuda::fractallevelset::lattice

#endif
