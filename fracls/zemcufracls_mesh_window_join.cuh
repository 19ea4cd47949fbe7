#ifndef ZEMCUFRACLS_MESH_WINDOW_JOIN_CUH
#define ZEMCUFRACLS_MESH_WINDOW_JOIN_CUH

// Windows along z joined into one mesh stream: a volume meshed window by window (chunks
// of whole layers of cells, one after the other upwards, each from samples staged on
// their own) reaches its sink as the pieces of the whole volume's mesh.
//
// Two consecutive windows share the plane of samples between them: the lower window
// ends with the vertices of the key level of that plane (its top plane's edges and the
// edges inside its top layer), the upper one starts with the vertices of its bottom
// plane, which are among those. mesh_window_join drops the second copies, numbers every
// other vertex globally, and rewrites each triangle's indices from the window's own
// numbers to the global ones, the shared vertices found by their lattice keys.
//
// Host code.

#include <array>
#include <cstdint>
#include <vector>

#include "zemcufracls_mesh_sink.cuh"

namespace zemcuda::fractallevelset {

// A mesh_sink that takes the pieces of windows (each window the mesher's output for
// options.cells = the same x and y range, layers k0 <= k < k1 in z, options.keys set)
// and hands out to `out` pieces whose concatenation (vertices, keys, triangles) is,
// bit for bit, the mesh of the union of the windows' cells in one run. Before a
// window's first piece, begin_window names its layers; the windows must follow one
// another upwards without a gap from `lower` and end at `upper`. A piece handed out
// keeps oldest_referenced low enough for the next window's triangles to reach the
// shared vertices.
//
// take returns false (and the mesher stops with mesh_output_failed) when out refuses a
// piece or the windows break the contract; status() then tells which:
//   mesh_output_failed  out refused a piece (its own error says why);
//   mesh_bad_input      a piece without keys, a take outside a window, a window out of
//                       order, or a bottom vertex the window below did not give;
//   mesh_too_large      the joined mesh would pass 2^31 - 1 vertices or triangles.
// Every later take fails too.
class mesh_window_join final : public mesh_sink {
 public:
  // out must outlive the join; lower < upper are the layers of cells of the whole run.
  mesh_window_join(mesh_sink& out, std::int64_t lower, std::int64_t upper);

  // Starts the window of layers k0 <= k < k1: false (status mesh_bad_input) unless k0
  // is where the previous window ended (lower for the first) and k0 < k1 <= upper.
  bool begin_window(std::int64_t k0, std::int64_t k1);

  bool take(const mesh_piece& piece) override;

  int status() const { return status_; }  // mesh_ok while nothing failed

 private:
  bool fail(int status);
  // The global number of the current window's vertex local. Defined here, for every index
  // of a window's triangles: so that it is inlined also where the library is built as
  // position-independent code (the Python module's), which would call it through the PLT.
  std::int64_t global_of(std::int64_t local) const {
    const auto bottom = std::int64_t(bottom_global_.size());
    return local < bottom ? bottom_global_[std::size_t(local)] : window_base_ + (local - bottom);
  }

  mesh_sink& out_;
  std::int64_t lower_, upper_;
  std::int64_t window_bottom_, window_top_;  // layers of the current window
  bool in_window_ = false;
  int status_;
  std::int64_t vertices_ = 0, triangles_ = 0;  // handed out so far
  // The current window: its vertices so far, the global number of its first new one,
  // and the global numbers of its bottom plane's vertices (the window's first vertices).
  std::int64_t local_count_ = 0, window_base_ = 0;
  std::vector<std::int64_t> bottom_global_;
  bool past_bottom_ = false;
  // The vertices of the previous window's top level, then the current one's as they
  // come: keys in increasing order and their global numbers.
  std::vector<std::uint64_t> shared_keys_, top_keys_;
  std::vector<std::int64_t> shared_global_, top_global_;
  std::vector<std::array<std::int32_t, 3>> renumbered_;
};

}  // namespace zemcuda::fractallevelset

#endif
