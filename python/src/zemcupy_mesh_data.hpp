#ifndef ZEMCUPY_MESH_DATA_HPP
#define ZEMCUPY_MESH_DATA_HPP

// The mesh behind a Python zemcuda.Mesh: the library's indexed_mesh, whose buffers the
// module's numpy arrays view in place, with its vertex normals and measures computed
// once, on first use, by whichever thread asks first. Host code.

#include <cstddef>
#include <mutex>
#include <utility>
#include <vector>

#include "fracls/zemcufracls_mesh.cuh"
#include "fracls/zemcufracls_meshio.cuh"
#include "fracls/zemcufracls_meshstats.cuh"

namespace zemcuda::python {

namespace fls = zemcuda::fractallevelset;

// Unit outward vertex normals: the normalised sum, over the triangles around a vertex,
// of their cross products (v1 - v0) x (v2 - v0), each twice its triangle's area, so
// every face counts by its area; summed in double in triangle order; (0, 0, 0) for a
// vertex that no triangle uses or whose sum is 0. Triangle indices must lie in
// [0, vertex_count()).
std::vector<cuvec3f> vertex_normals(const fls::indexed_mesh& mesh);

class mesh_data {
 public:
  // has_keys: the mesh carries lattice keys (mesh.keys, one a vertex; none needed for a
  // mesh without vertices). Triangle indices must lie in [0, vertex_count()).
  mesh_data(fls::indexed_mesh mesh, bool has_keys) : mesh_(std::move(mesh)), has_keys_(has_keys) {}

  const fls::indexed_mesh& mesh() const { return mesh_; }
  bool has_keys() const { return has_keys_; }

  // Computed on the first call; later calls and other threads get the same object.
  const std::vector<cuvec3f>& normals();
  const fls::mesh_stats& stats();

 private:
  fls::indexed_mesh mesh_;
  bool has_keys_;
  std::once_flag normals_once_, stats_once_;
  std::vector<cuvec3f> normals_;
  fls::mesh_stats stats_;
};

// fls::write_mesh of mesh to path: 0 when the whole file was written, otherwise the
// errno that the failure left (-1 when it left none). A failed write leaves no file.
int save_mesh(const fls::indexed_mesh& mesh, const char* path, fls::mesh_format format);

// The index of the first triangle with an index outside [0, vertex_count), or -1 when
// there is none.
std::ptrdiff_t first_bad_triangle(const fls::indexed_mesh& mesh);

}  // namespace zemcuda::python

#endif
