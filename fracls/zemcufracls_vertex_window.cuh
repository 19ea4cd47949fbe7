#ifndef ZEMCUFRACLS_VERTEX_WINDOW_CUH
#define ZEMCUFRACLS_VERTEX_WINDOW_CUH

// The vertices a consumer of mesh pieces still needs for positions: those from the last
// piece's oldest_referenced on, copied out of the pieces (whose memory the mesher
// reuses). Host code.

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

#include "zemcufracls_mesh_sink.cuh"

namespace zemcuda::fractallevelset {

class vertex_window {
 public:
  // True when the piece starts where the vertices so far end, its counts not negative.
  bool starts(const mesh_piece& p) const {
    return p.first_vertex == end_ && p.vertex_count >= 0 && p.triangle_count >= 0;
  }

  // True when every index of the piece's triangles names a vertex still kept or in the
  // piece itself (and the piece starts where the vertices so far end).
  bool covers(const mesh_piece& p) const {
    if (!starts(p)) return false;
    for (std::int64_t t = 0; t < p.triangle_count; ++t)
      if (!holds(p, p.triangles[t])) return false;
    return true;
  }

  // True when every index of triangle t of a piece that starts() accepted names a vertex
  // still kept or in the piece.
  bool holds(const mesh_piece& p, const std::array<std::int32_t, 3>& t) const {
    const std::int64_t end = p.first_vertex + p.vertex_count;
    for (std::int32_t v : t)
      if (v < first_ || v >= end) return false;
    return true;
  }

  // The position of vertex v of a piece that covers() accepted.
  const cuvec3f& position(const mesh_piece& p, std::int32_t v) const {
    return v >= p.first_vertex ? p.vertices[v - p.first_vertex] : kept_[std::size_t(v - first_)];
  }

  // After the piece: keeps its vertices and the kept ones from its oldest_referenced on.
  // With positions false only the numbers are tracked.
  void advance(const mesh_piece& p, bool positions) {
    end_ = p.first_vertex + p.vertex_count;
    const std::int64_t first = std::min(std::max(first_, p.oldest_referenced), end_);
    if (positions) {
      if (first >= p.first_vertex) {
        kept_.assign(p.vertices + (first - p.first_vertex), p.vertices + p.vertex_count);
      } else {
        kept_.erase(kept_.begin(), kept_.begin() + (first - first_));
        kept_.insert(kept_.end(), p.vertices, p.vertices + p.vertex_count);
      }
    }
    first_ = first;
  }

  std::int64_t first() const { return first_; }  // the oldest vertex still referable
  std::int64_t end() const { return end_; }      // the vertices so far

 private:
  std::vector<cuvec3f> kept_;
  std::int64_t first_ = 0, end_ = 0;
};

}  // namespace zemcuda::fractallevelset

#endif
