#include "zemcufracls_mesh_window_join.cuh"

#include <algorithm>
#include <limits>

#include "zemcufracls_lattice_key.cuh"
#include "zemcufracls_mesh.cuh"

namespace zemcuda::fractallevelset {

namespace {
constexpr std::int64_t index_limit = std::numeric_limits<std::int32_t>::max();
}

mesh_window_join::mesh_window_join(mesh_sink& out, std::int64_t lower, std::int64_t upper)
    : out_(out), lower_(lower), upper_(upper), window_bottom_(lower), window_top_(lower),
      status_(lower < upper ? mesh_ok : mesh_bad_input) {}

bool mesh_window_join::fail(int status) {
  status_ = status;
  return false;
}

bool mesh_window_join::begin_window(std::int64_t k0, std::int64_t k1) {
  if (status_ != mesh_ok) return false;
  if (k0 != window_top_ || !(k0 < k1 && k1 <= upper_)) return fail(mesh_bad_input);
  window_bottom_ = k0, window_top_ = k1;
  in_window_ = true;
  shared_keys_.swap(top_keys_), shared_global_.swap(top_global_);
  top_keys_.clear(), top_global_.clear();
  bottom_global_.clear();
  // The first window's bottom plane is the mesh's own: nothing gave it before.
  past_bottom_ = k0 == lower_;
  local_count_ = 0;
  window_base_ = vertices_;
  return true;
}

bool mesh_window_join::take(const mesh_piece& piece) {
  if (status_ != mesh_ok) return false;
  if (!in_window_ || piece.first_vertex != local_count_ || (piece.keys == nullptr && piece.vertex_count > 0))
    return fail(mesh_bad_input);

  // The bottom plane's vertices come first (keys sort by level): each is one that the
  // window below gave, found by its key among that window's top level.
  std::int64_t dropped = 0;
  while (!past_bottom_ && dropped < piece.vertex_count) {
    const std::uint64_t key = piece.keys[dropped];
    if (key_z(key) != window_bottom_) {
      past_bottom_ = true;
      break;
    }
    const auto at = std::lower_bound(shared_keys_.begin(), shared_keys_.end(), key);
    if (at == shared_keys_.end() || *at != key) return fail(mesh_bad_input);
    bottom_global_.push_back(shared_global_[std::size_t(at - shared_keys_.begin())]);
    ++dropped;
  }
  const std::int64_t fresh = piece.vertex_count - dropped;
  if (vertices_ + fresh > index_limit || triangles_ + piece.triangle_count > index_limit)
    return fail(mesh_too_large);
  local_count_ += piece.vertex_count;

  // The top level's vertices close the window; the next window's bottom plane is among them.
  if (window_top_ < upper_) {
    std::int64_t top = piece.vertex_count;
    while (top > dropped && key_z(piece.keys[top - 1]) == window_top_) --top;
    for (std::int64_t v = top; v < piece.vertex_count; ++v) {
      top_keys_.push_back(piece.keys[v]);
      top_global_.push_back(vertices_ + (v - dropped));
    }
  }

  // The first window numbers its vertices as the whole mesh does; later ones are renumbered.
  const std::array<std::int32_t, 3>* triangles = piece.triangles;
  if (window_base_ != 0 || !bottom_global_.empty()) {
    renumbered_.resize(std::size_t(piece.triangle_count));
    for (std::int64_t t = 0; t < piece.triangle_count; ++t)
      for (int c = 0; c < 3; ++c) {
        const std::int32_t local = piece.triangles[t][std::size_t(c)];
        if (local < 0 || local >= local_count_) return fail(mesh_bad_input);
        renumbered_[std::size_t(t)][std::size_t(c)] = std::int32_t(global_of(local));
      }
    triangles = renumbered_.data();
  }

  mesh_piece joined;
  joined.vertices = piece.vertices + dropped;
  joined.keys = piece.keys == nullptr ? nullptr : piece.keys + dropped;
  joined.first_vertex = vertices_;
  joined.vertex_count = fresh;
  joined.triangles = triangles;
  joined.triangle_count = piece.triangle_count;
  joined.oldest_referenced = global_of(std::min(piece.oldest_referenced, local_count_));
  if (!top_global_.empty()) joined.oldest_referenced = std::min(joined.oldest_referenced, top_global_.front());
  if (!out_.take(joined)) return fail(mesh_output_failed);
  vertices_ += fresh;
  triangles_ += piece.triangle_count;
  return true;
}

}  // namespace zemcuda::fractallevelset
