#ifndef ZEMCUFRACLS_MESH_PIECES_CUH
#define ZEMCUFRACLS_MESH_PIECES_CUH

// A mesh vector kept as pieces of host memory, one per slab, and joined into a
// std::vector once the mesh is complete, its exact size known.

#include <cstddef>
#include <utility>
#include <vector>

#include "zemcufracls_host_memory.cuh"

namespace zemcuda::fractallevelset::lattice {

// The pieces of one vector, in order.
template <class T>
class piece_list {
 public:
  // Room for the next piece, of n elements, uninitialised; null when it cannot be had.
  T* add(std::size_t n) {
    host_block block = host_block::of<T>(n);
    if (!block) return nullptr;
    T* p = block.as<T>();
    blocks_.push_back(std::move(block));
    sources_.push_back(p);
    sizes_.push_back(n);
    total_ += n;
    return p;
  }
  // Moves the pieces into v, which must be empty, on this thread, and releases each
  // once it is in; std::bad_alloc when v cannot hold them.
  void join_into(std::vector<T>& v) {
    // One pass that writes each element once: sizing v first (std::vector writes every
    // element it adds) and copying in after took longer, even with the copy and the
    // faults of the fresh pages spread over all the workers and the sizing beside them,
    // for the join is bound by the memory's traffic, not by one thread.
    v.reserve(total_);
    advise_huge_pages(v.data(), v.capacity() * sizeof(T));
    for (std::size_t i = 0; i < sources_.size(); ++i) {
      v.insert(v.end(), sources_[i], sources_[i] + sizes_[i]);
      blocks_[i] = host_block{};
    }
    *this = piece_list{};
  }

 private:
  std::vector<host_block> blocks_;
  std::vector<T*> sources_;
  std::vector<std::size_t> sizes_;
  std::size_t total_ = 0;
};

}  // namespace zemcuda::fractallevelset::lattice

#endif
