#ifndef ZEMCU_TESTS_RECORDING_SINK_CUH
#define ZEMCU_TESTS_RECORDING_SINK_CUH

// A mesh_sink for tests that keeps what it is handed and checks the order of the pieces.

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "fracls/zemcufracls_mesh.cuh"
#include "fracls/zemcufracls_mesh_sink.cuh"

namespace zemcuda::fractallevelset::testing {

// Collects the pieces into a mesh and checks the order they promise: each starts where
// the last ended, oldest_referenced never falls, no triangle reaches below the previous
// piece's oldest_referenced, and the last piece's is the count of all vertices.
class recording_sink final : public mesh_sink {
 public:
  bool take(const mesh_piece& p) override {
    EXPECT_EQ(p.first_vertex, mesh.vertex_count());
    EXPECT_GE(p.oldest_referenced, oldest);
    for (std::int64_t t = 0; t < p.triangle_count; ++t)
      for (std::int32_t v : p.triangles[t]) {
        EXPECT_GE(v, oldest);
        EXPECT_LT(v, p.first_vertex + p.vertex_count);
      }
    oldest = p.oldest_referenced;
    mesh.vertices.insert(mesh.vertices.end(), p.vertices, p.vertices + p.vertex_count);
    mesh.triangles.insert(mesh.triangles.end(), p.triangles, p.triangles + p.triangle_count);
    if (p.keys != nullptr) mesh.keys.insert(mesh.keys.end(), p.keys, p.keys + p.vertex_count);
    mesh_piece shape = p;
    shape.vertices = nullptr, shape.keys = nullptr, shape.triangles = nullptr;
    shapes.push_back(shape);
    ++pieces;
    return refuse_at < 0 || pieces <= refuse_at;
  }
  // The pieces again, pointing into mesh.
  std::vector<mesh_piece> pieces_of_mesh() const {
    std::vector<mesh_piece> out = shapes;
    std::int64_t t = 0;
    for (mesh_piece& p : out) {
      p.vertices = mesh.vertices.data() + p.first_vertex;
      p.triangles = mesh.triangles.data() + t;
      t += p.triangle_count;
    }
    return out;
  }

  indexed_mesh mesh;
  std::vector<mesh_piece> shapes;  // the pieces without their pointers
  std::int64_t oldest = 0;
  int pieces = 0;
  int refuse_at = -1;  // refuse the piece after this many, when not negative
};

}  // namespace zemcuda::fractallevelset::testing

#endif
