/*
 * Computes area-weighted vertex normals and supplies the parts of mesh_data that do more than
 * return a field. The stored mesh is one of two types, so the methods visit the variant or, in
 * indexed, test for indexed_mesh first. normals and stats each fill their cache under a once_flag
 * of their own, so neither waits for the other. vertex_normals indexes without a range check,
 * which is why first_bad_triangle exists for meshes from a caller.
 */
#include "zemcupy_mesh_data.hpp"

#include <array>
#include <cerrno>
#include <cstdint>

#include "linalg/cuvec3.cuh"

namespace zemcuda::python {

namespace {

cuvec3 to_double(const cuvec3f& v) { return cuvec3(v.x, v.y, v.z); }

}  // namespace

std::vector<cuvec3f> vertex_normals(const fls::mesh_piece& mesh) {
  std::vector<cuvec3> sums(std::size_t(mesh.vertex_count));
  for (std::int64_t i = 0; i < mesh.triangle_count; ++i) {
    const std::array<std::int32_t, 3>& t = mesh.triangles[i];
    const cuvec3 a = to_double(mesh.vertices[std::size_t(t[0])]);
    // For (0,0,0), (2,0,0), (0,2,0) this is (0,0,4): length 4 for an area of 2.
    const cuvec3 n = cuvec3_cross(to_double(mesh.vertices[std::size_t(t[1])]) - a,
                                  to_double(mesh.vertices[std::size_t(t[2])]) - a);
    for (const std::int32_t v : t) sums[std::size_t(v)] += n;
  }
  std::vector<cuvec3f> normals(sums.size());
  for (std::size_t v = 0; v < sums.size(); ++v) {
    const double length = cuvec3_norm(sums[v]);
    // Skips the division by zero; the element keeps its initial value.
    if (length > 0.0)
      normals[v] = cuvec3f(float(sums[v].x / length), float(sums[v].y / length), float(sums[v].z / length));
  }
  return normals;
}

const fls::indexed_mesh& mesh_data::indexed(fls::indexed_mesh& copy) const {
  if (const auto* mesh = std::get_if<fls::indexed_mesh>(&mesh_)) return *mesh;
  const fls::mesh_arrays& arrays = std::get<fls::mesh_arrays>(mesh_);
  copy.vertices.assign(arrays.vertices.begin(), arrays.vertices.end());
  copy.triangles.assign(arrays.triangles.begin(), arrays.triangles.end());
  copy.keys.assign(arrays.keys.begin(), arrays.keys.end());
  return copy;
}

const std::vector<cuvec3f>& mesh_data::normals() {
  // Should vertex_normals throw, the flag stays unset and the next call tries again.
  std::call_once(normals_once_, [this] { normals_ = vertex_normals(whole()); });
  return normals_;
}

const fls::mesh_stats& mesh_data::stats() {
  std::call_once(stats_once_, [this] { stats_ = std::visit([](const auto& m) { return fls::measure_mesh(m); }, mesh_); });
  return stats_;
}

int mesh_data::save(const char* path, fls::mesh_format format) const {
  // Cleared first, so that an errno left by some earlier call is not reported as this failure's.
  errno = 0;
  const int written = std::visit([&](const auto& m) { return fls::write_mesh(m, path, format); }, mesh_);
  if (written == 1) return 0;
  return errno != 0 ? errno : -1;
}

std::ptrdiff_t first_bad_triangle(const fls::indexed_mesh& mesh) {
  const std::int64_t count = mesh.vertex_count();
  for (std::size_t t = 0; t < mesh.triangles.size(); ++t)
    for (const std::int32_t v : mesh.triangles[t])
      if (v < 0 || v >= count) return std::ptrdiff_t(t);
  return -1;
}

}  // namespace zemcuda::python
