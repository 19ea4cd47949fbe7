#ifndef ZEMCUPY_MESH_DATA_HPP
#define ZEMCUPY_MESH_DATA_HPP

// The mesh behind a Python zemcuda.Mesh: the mesher's mesh_arrays, or an indexed_mesh of
// the caller's arrays or of a weld, whose buffers the module's numpy arrays view in
// place, with its vertex normals and measures computed once, on first use, by whichever
// thread asks first. Host code.

#include <cstddef>
#include <mutex>
#include <utility>
#include <variant>
#include <vector>

#include "fracls/zemcufracls_mesh.cuh"
#include "fracls/zemcufracls_mesh_arrays.cuh"
#include "fracls/zemcufracls_meshio.cuh"
#include "fracls/zemcufracls_meshstats.cuh"

namespace zemcuda::python {

namespace fls = zemcuda::fractallevelset;

// Unit outward vertex normals of a whole mesh (fls::whole_mesh): the normalised sum,
// over the triangles around a vertex, of their cross products (v1 - v0) x (v2 - v0),
// each twice its triangle's area, so every face counts by its area; summed in double in
// triangle order; (0, 0, 0) for a vertex that no triangle uses or whose sum is 0.
// Triangle indices must lie in [0, vertex_count).
std::vector<cuvec3f> vertex_normals(const fls::mesh_piece& mesh);

class mesh_data {
 public:
  // has_keys: the mesh carries lattice keys (mesh.keys, one a vertex; none needed for a
  // mesh without vertices). Triangle indices must lie in [0, vertex_count()).
  using storage = std::variant<fls::indexed_mesh, fls::mesh_arrays>;

  mesh_data(storage mesh, bool has_keys) : mesh_(std::move(mesh)), has_keys_(has_keys) {}

  // The whole mesh as one piece, viewing its buffers.
  fls::mesh_piece whole() const {
    return std::visit([](const auto& mesh) { return fls::whole_mesh(mesh); }, mesh_);
  }
  // The mesh as an indexed_mesh: this one, or, for mesh_arrays, a copy made into copy.
  const fls::indexed_mesh& indexed(fls::indexed_mesh& copy) const;
  bool has_keys() const { return has_keys_; }

  // fls::write_mesh of the mesh to path: 0 when the whole file was written, otherwise the
  // errno that the failure left (-1 when it left none). A failed write leaves no file.
  int save(const char* path, fls::mesh_format format) const;

  // Computed on the first call; later calls and other threads get the same object.
  const std::vector<cuvec3f>& normals();
  const fls::mesh_stats& stats();

 private:
  storage mesh_;
  bool has_keys_;
  std::once_flag normals_once_, stats_once_;
  std::vector<cuvec3f> normals_;
  fls::mesh_stats stats_;
};

// The index of the first triangle with an index outside [0, vertex_count), or -1 when
// there is none.
std::ptrdiff_t first_bad_triangle(const fls::indexed_mesh& mesh);

}  // namespace zemcuda::python

#endif
