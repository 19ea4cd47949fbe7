#include "zemcufracls_mesher.cuh"

#include <algorithm>
#include <numeric>

namespace zemcuda::fractallevelset {

namespace lattice {

int split_point_vertices(indexed_mesh& m) {
  try {
    const std::size_t nv = m.vertices.size(), nt = m.triangles.size();
    // The triangle corners at every vertex, in triangle order.
    std::vector<std::int64_t> start(nv + 1, 0);
    for (const auto& t : m.triangles)
      for (std::int32_t v : t) ++start[std::size_t(v) + 1];
    std::partial_sum(start.begin(), start.end(), start.begin());
    std::vector<std::int64_t> corners(3 * nt);
    {
      std::vector<std::int64_t> next(start.begin(), start.end() - 1);
      for (std::size_t t = 0; t < nt; ++t)
        for (int c = 0; c < 3; ++c) corners[std::size_t(next[std::size_t(m.triangles[t][c])]++)] = std::int64_t(3 * t + c);
    }
    std::vector<cuvec3f> vertices;
    vertices.reserve(nv);
    std::vector<std::int32_t> fan, neighbour_fan;
    std::vector<std::pair<std::int32_t, std::int32_t>> neighbours;
    std::vector<std::int32_t> fan_vertex;
    for (std::size_t v = 0; v < nv; ++v) {
      const std::int64_t b = start[v], e = start[v + 1];
      if (b == e) continue;  // no triangle uses it
      const std::int32_t n = std::int32_t(e - b);
      // Union-find over the corners at v: two triangles join when they share an edge
      // (v, w), that is a neighbour w.
      fan.resize(std::size_t(n));
      std::iota(fan.begin(), fan.end(), 0);
      const auto root = [&](std::int32_t x) {
        while (fan[std::size_t(x)] != x) x = fan[std::size_t(x)] = fan[std::size_t(fan[std::size_t(x)])];
        return x;
      };
      neighbours.clear();
      for (std::int32_t q = 0; q < n; ++q) {
        const std::int64_t tc = corners[std::size_t(b + q)];
        const auto& t = m.triangles[std::size_t(tc / 3)];
        const int c = int(tc % 3);
        neighbours.emplace_back(t[(c + 1) % 3], q);
        neighbours.emplace_back(t[(c + 2) % 3], q);
      }
      std::sort(neighbours.begin(), neighbours.end());
      for (std::size_t a = 1; a < neighbours.size(); ++a)
        if (neighbours[a].first == neighbours[a - 1].first) {
          const std::int32_t x = root(neighbours[a].second), y = root(neighbours[a - 1].second);
          if (x != y) fan[std::size_t(std::max(x, y))] = std::min(x, y);
        }
      // One vertex per fan, fans in the order of their first triangle.
      fan_vertex.assign(std::size_t(n), -1);
      for (std::int32_t q = 0; q < n; ++q) {
        const std::int32_t r = root(q);
        if (fan_vertex[std::size_t(r)] < 0) {
          fan_vertex[std::size_t(r)] = std::int32_t(vertices.size());
          vertices.push_back(m.vertices[v]);
        }
        const std::int64_t tc = corners[std::size_t(b + q)];
        m.triangles[std::size_t(tc / 3)][std::size_t(tc % 3)] = fan_vertex[std::size_t(r)];
      }
    }
    if (vertices.size() > std::size_t(std::numeric_limits<std::int32_t>::max())) return mesh_too_large;
    m.vertices = std::move(vertices);
  } catch (const std::bad_alloc&) {
    return mesh_out_of_memory;
  }
  return mesh_ok;
}

}  // namespace lattice

int mesh_volume(const float* corners, const mesh_grid& grid, indexed_mesh& out, const mesh_options& options) {
  if (corners == nullptr) {
    out = indexed_mesh{};
    return mesh_bad_grid;
  }
  return lattice::run_mesher<lattice::device_executor>(lattice::volume_source{corners}, grid, out, options);
}

int mesh_volume_host(const float* corners, const mesh_grid& grid, indexed_mesh& out, const mesh_options& options) {
  if (corners == nullptr) {
    out = indexed_mesh{};
    return mesh_bad_grid;
  }
  return lattice::run_mesher<lattice::host_executor>(lattice::volume_source{corners}, grid, out, options);
}

}  // namespace zemcuda::fractallevelset
