#include "zemcufracls_meshstats.cuh"

#include <algorithm>
#include <cmath>
#include <vector>

namespace zemcuda::fractallevelset {

mesh_stats measure_mesh(const indexed_mesh& m) {
  mesh_stats s;
  std::vector<std::uint64_t> directed;
  directed.reserve(3 * m.triangles.size());
  std::vector<bool> used(m.vertices.size(), false);
  for (const auto& t : m.triangles) {
    double p[3][3];
    for (int c = 0; c < 3; ++c) {
      const cuvec3f& v = m.vertices[std::size_t(t[c])];
      p[c][0] = v.x, p[c][1] = v.y, p[c][2] = v.z;
      used[std::size_t(t[c])] = true;
      directed.push_back(std::uint64_t(std::uint32_t(t[c])) << 32 | std::uint32_t(t[(c + 1) % 3]));
    }
    const double a[3] = {p[1][0] - p[0][0], p[1][1] - p[0][1], p[1][2] - p[0][2]};
    const double b[3] = {p[2][0] - p[0][0], p[2][1] - p[0][1], p[2][2] - p[0][2]};
    const double cx = a[1] * b[2] - a[2] * b[1], cy = a[2] * b[0] - a[0] * b[2], cz = a[0] * b[1] - a[1] * b[0];
    s.area += 0.5 * std::sqrt(cx * cx + cy * cy + cz * cz);
    s.volume += (p[0][0] * (p[1][1] * p[2][2] - p[1][2] * p[2][1]) - p[0][1] * (p[1][0] * p[2][2] - p[1][2] * p[2][0]) +
                 p[0][2] * (p[1][0] * p[2][1] - p[1][1] * p[2][0])) /
                6.0;
  }
  std::sort(directed.begin(), directed.end());
  s.oriented = std::adjacent_find(directed.begin(), directed.end()) == directed.end();
  // The same edges undirected, smaller index first.
  for (std::uint64_t& e : directed) {
    const std::uint64_t a = e >> 32, b = e & 0xFFFFFFFFu;
    e = std::min(a, b) << 32 | std::max(a, b);
  }
  std::sort(directed.begin(), directed.end());
  for (std::size_t i = 0; i < directed.size();) {
    std::size_t j = i;
    while (j < directed.size() && directed[j] == directed[i]) ++j;
    ++s.edges;
    if (j - i == 1) ++s.boundary_edges;
    if (j - i > 2) ++s.nonmanifold_edges;
    i = j;
  }
  s.closed = s.boundary_edges == 0 && s.nonmanifold_edges == 0;
  const std::int64_t vertices = std::count(used.begin(), used.end(), true);
  s.euler = vertices - s.edges + std::int64_t(m.triangles.size());
  return s;
}

}  // namespace zemcuda::fractallevelset
