#ifndef ZEMCUFRACLS_MESHSTATS_CUH
#define ZEMCUFRACLS_MESHSTATS_CUH

// Measures of an indexed triangle mesh: its area, enclosed volume and edge structure.

#include <cstdint>

#include "zemcufracls_mesh.cuh"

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

// The measures of m, in double precision, on the calling thread: area and volume summed
// over the triangles in order; the edges found with 12 bytes a triangle and 4 a vertex of
// working memory. Triangles whose indices are out of range are not expected (the mesher
// makes none).
mesh_stats measure_mesh(const indexed_mesh& m);

}  // namespace zemcuda::fractallevelset

#endif
