#include "zemcupy_mesh_data.hpp"

#include <cerrno>

#include "linalg/cuvec3.cuh"

namespace zemcuda::python {

namespace {

cuvec3 to_double(const cuvec3f& v) { return cuvec3(v.x, v.y, v.z); }

}  // namespace

std::vector<cuvec3f> vertex_normals(const fls::indexed_mesh& mesh) {
  std::vector<cuvec3> sums(mesh.vertices.size());
  for (const auto& t : mesh.triangles) {
    const cuvec3 a = to_double(mesh.vertices[std::size_t(t[0])]);
    const cuvec3 n = cuvec3_cross(to_double(mesh.vertices[std::size_t(t[1])]) - a,
                                  to_double(mesh.vertices[std::size_t(t[2])]) - a);
    for (const std::int32_t v : t) sums[std::size_t(v)] += n;
  }
  std::vector<cuvec3f> normals(sums.size());
  for (std::size_t v = 0; v < sums.size(); ++v) {
    const double length = cuvec3_norm(sums[v]);
    if (length > 0.0)
      normals[v] = cuvec3f(float(sums[v].x / length), float(sums[v].y / length), float(sums[v].z / length));
  }
  return normals;
}

const std::vector<cuvec3f>& mesh_data::normals() {
  std::call_once(normals_once_, [this] { normals_ = vertex_normals(mesh_); });
  return normals_;
}

const fls::mesh_stats& mesh_data::stats() {
  std::call_once(stats_once_, [this] { stats_ = fls::measure_mesh(mesh_); });
  return stats_;
}

int save_mesh(const fls::indexed_mesh& mesh, const char* path, fls::mesh_format format) {
  errno = 0;
  if (fls::write_mesh(mesh, path, format) == 1) return 0;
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
