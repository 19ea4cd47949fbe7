#ifndef ZEMCUFRACLS_MESH_ARRAYS_CUH
#define ZEMCUFRACLS_MESH_ARRAYS_CUH

// A mesh in host arrays that the mesher fills in place, and the view of a whole mesh as
// one piece that the writers and the measures take.

#include <array>
#include <cstdint>

#include "zemcufracls_host_array.cuh"
#include "zemcufracls_mesh.cuh"
#include "zemcufracls_mesh_sink.cuh"

namespace zemcuda::fractallevelset {

// The same mesh as indexed_mesh, in host_arrays: the in-memory mesher writes each slab
// straight into them, where they stay, where it copies an indexed_mesh's vectors out of
// its pieces once the mesh is complete. For callers that keep the mesh as it is made (a
// Python array views it in place); the counts stay below 2^31 as indexed_mesh's do.
struct mesh_arrays {
  host_array<cuvec3f> vertices;
  host_array<std::array<std::int32_t, 3>> triangles;
  host_array<std::uint64_t> keys;  // empty unless the mesher was asked for keys

  std::int64_t vertex_count() const { return std::int64_t(vertices.size()); }
  std::int64_t triangle_count() const { return std::int64_t(triangles.size()); }
};

// The whole of a mesh as one piece (first_vertex 0, nothing referenced after it), viewing
// its memory; keys null when it has none.
template <class Mesh>
mesh_piece whole_mesh(const Mesh& mesh) {
  mesh_piece piece;
  piece.vertices = mesh.vertices.data();
  piece.keys = mesh.keys.empty() ? nullptr : mesh.keys.data();
  piece.vertex_count = mesh.vertex_count();
  piece.triangles = mesh.triangles.data();
  piece.triangle_count = mesh.triangle_count();
  piece.oldest_referenced = mesh.vertex_count();
  return piece;
}

}  // namespace zemcuda::fractallevelset

#endif
