#ifndef ZEMCUFRACLS_MESHSTATS_CUH
#define ZEMCUFRACLS_MESHSTATS_CUH

// Measures of an indexed triangle mesh: its area, enclosed volume and edge structure.

#include <cstdint>
#include <memory>
#include <vector>

#include "zemcufracls_host_array.cuh"
#include "zemcufracls_host_shares.cuh"
#include "zemcufracls_mesh.cuh"
#include "zemcufracls_mesh_arrays.cuh"
#include "zemcufracls_mesh_sink.cuh"
#include "zemcufracls_vertex_window.cuh"

namespace zemcuda::fractallevelset {

struct mesh_stats {
  double area = 0.0;                   // sum of the triangle areas
  double volume = 0.0;                 // sum of det(v0, v1, v2) / 6: the enclosed volume of a closed mesh
  std::int64_t edges = 0;              // undirected edges
  std::int64_t boundary_edges = 0;     // edges of exactly one triangle
  std::int64_t nonmanifold_edges = 0;  // edges of more than two triangles
  bool closed = false;                 // no boundary and no non-manifold edge
  bool oriented = false;               // every directed edge in at most one triangle
  std::int64_t euler = 0;              // V - E + F, V counting the vertices triangles use
};

// The measures of m, in double precision, on the hardware's threads: area and volume
// summed over the triangles in order; the edges found with 12 bytes a triangle and 4 a
// vertex of working memory. Triangles whose indices are out of range are not expected (the
// mesher makes none).
mesh_stats measure_mesh(const indexed_mesh& m);
mesh_stats measure_mesh(const mesh_arrays& m);

// The same measures of a mesh that arrives in pieces (a mesh_sink): finish() gives
// exactly what measure_mesh gives for the pieces concatenated (area and volume summed in
// triangle order). An edge is settled once its smaller end lies below a piece's
// oldest_referenced, and forgotten then: the working memory is the vertices and edges of
// the last pieces and 16 bytes a triangle of the piece in hand, plus one bit a vertex. A
// large piece is measured on up to `threads` host threads (0: one per hardware thread),
// with the same result. take refuses (false) a piece whose indices fall outside the
// vertices so far or below the oldest still referable, or that does not start at the
// vertices so far.
class mesh_stats_builder final : public mesh_sink {
 public:
  explicit mesh_stats_builder(int threads = 0) : threads_(threads) {}
  bool take(const mesh_piece& piece) override;
  // The measures of everything taken; the builder starts over afterwards.
  mesh_stats finish();

 private:
  // Counts the pending edges whose smaller end lies below `below` and drops them.
  void settle(std::int64_t below);

  // What one thread of a settle counts: the edges of a range of smaller ends, sorted by
  // a counting sort into buckets. Like the other working arrays, reused from settle to
  // settle.
  struct edge_share {
    host_array<std::size_t> start;
    host_array<std::uint32_t> entries;
    mesh_stats counts;
    bool oriented = true;
  };

  int threads_ = 0;
  std::unique_ptr<share_pool> pool_ = std::make_unique<share_pool>();
  mesh_stats stats_;
  vertex_window window_;
  std::vector<std::uint64_t> used_;  // bit v % 64 of word v / 64: vertex v is in a triangle
  // Directed edges not yet settled: smaller end << 32 | larger end << 1 | reversed.
  host_array<std::uint64_t> pending_;
  host_array<double> terms_;  // the area and volume of each triangle of the piece in hand
  host_array<std::uint64_t> filed_;  // the pending entries by part (see settle)
  std::vector<std::size_t> place_, part_start_;
  std::vector<edge_share> shares_;
  std::int64_t settled_ = 0;  // the edges of smaller ends below this are counted
  bool oriented_ = true;
  std::int64_t triangles_ = 0;
};

}  // namespace zemcuda::fractallevelset

#endif
