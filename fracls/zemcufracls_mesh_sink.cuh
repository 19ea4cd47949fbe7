#ifndef ZEMCUFRACLS_MESH_SINK_CUH
#define ZEMCUFRACLS_MESH_SINK_CUH

// Where the whole-grid mesher's output goes when it is not kept whole in memory: a sink
// takes the mesh piece by piece (one slab of the lattice each), in mesh order, while the
// mesher reuses the pieces' memory for the next slab.

#include <array>
#include <cstdint>

#include "../linalg/cuvec3f.cuh"

namespace zemcuda::fractallevelset {

// One piece of a mesh, in mesh order. The pieces of a run, concatenated (vertices after
// vertices, triangles after triangles, keys after keys), are exactly the indexed_mesh
// that the in-memory overload makes for the same input and options. Everything the
// pointers lead to is valid only during the take that receives the piece.
struct mesh_piece {
  const cuvec3f* vertices = nullptr;      // the new vertices, numbers first_vertex ...
  const std::uint64_t* keys = nullptr;    // their lattice keys (null unless options.keys)
  std::int64_t first_vertex = 0;          // the number of the piece's first vertex: the vertices before it
  std::int64_t vertex_count = 0;
  const std::array<std::int32_t, 3>* triangles = nullptr;  // indices into all vertices so far
  std::int64_t triangle_count = 0;
  // No later piece refers to a vertex below this number (this piece's own triangles
  // may): the mesher's pieces give their first_vertex (the next slab's triangles reach
  // down to this slab's vertices), its last piece the count of all vertices.
  std::int64_t oldest_referenced = 0;
};

// Receives a mesh's pieces, one at a time and in order (from one thread at a time, not
// necessarily the thread that started the mesher). take returns false when the sink
// failed and can take no more: the mesher then stops and returns mesh_output_failed.
// After a failure of the mesher no more pieces come; the sink learns of the end from its
// owner, who has the status.
class mesh_sink {
 public:
  virtual ~mesh_sink() = default;
  virtual bool take(const mesh_piece& piece) = 0;
};

}  // namespace zemcuda::fractallevelset

#endif
