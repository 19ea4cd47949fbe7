#include "zemcufracls_mesher.cuh"

#include "zemcufracls_fields.cuh"

#include <algorithm>
#include <numeric>

namespace zemcuda::fractallevelset {

namespace lattice {

namespace {

// The fans of one vertex v: its triangles (v, a_q, b_q), in winding order from v, are
// the directed edges a_q -> b_q of v's link. The mesh is closed as a chain (every edge
// has as many triangles one way as the other), so every link node has as many edges in
// as out, and the link splits into simple cycles: each is a disk around v. Walks the
// edges in triangle order and cuts a cycle off whenever the walk returns to a node on
// its path; where the mesh has a boundary, the link also has open paths, one fan each.
// Writes the fan number of every triangle into fan_of and returns the count.
struct link_walker {
  std::vector<std::pair<std::int64_t, std::int32_t>> out;  // (a_q, q), sorted
  std::vector<std::size_t> next_out;                       // per q: next unused position
  std::vector<bool> used;
  std::vector<std::int64_t> ins;                           // the b_q, sorted
  std::vector<std::int64_t> path_nodes;
  std::vector<std::int32_t> path_edges;

  std::int32_t split(const std::vector<std::int64_t>& a, const std::vector<std::int64_t>& b,
                     std::vector<std::int32_t>& fan_of) {
    const std::int32_t n = std::int32_t(a.size());
    out.clear();
    for (std::int32_t q = 0; q < n; ++q) out.emplace_back(a[std::size_t(q)], q);
    std::sort(out.begin(), out.end());
    used.assign(std::size_t(n), false);
    fan_of.assign(std::size_t(n), -1);
    // The first unused out edge of node x, or -1.
    const auto take = [&](std::int64_t x) -> std::int32_t {
      auto it = std::lower_bound(out.begin(), out.end(), std::make_pair(x, std::int32_t(-1)));
      for (; it != out.end() && it->first == x; ++it)
        if (!used[std::size_t(it->second)]) {
          used[std::size_t(it->second)] = true;
          return it->second;
        }
      return -1;
    };
    // A vertex on the mesh's boundary has open paths in its link: walks start at the
    // paths' first nodes (more edges out than in), then on the cycles.
    ins.assign(b.begin(), b.end());
    std::sort(ins.begin(), ins.end());
    const auto opens_path = [&](std::int32_t q) {
      const std::int64_t x = a[std::size_t(q)];
      const auto outs = std::equal_range(out.begin(), out.end(), std::make_pair(x, std::int32_t(-1)),
                                         [](const auto& l, const auto& r) { return l.first < r.first; });
      const auto in = std::equal_range(ins.begin(), ins.end(), x);
      return outs.second - outs.first > in.second - in.first;
    };
    std::int32_t fans = 0;
    for (std::int32_t step = 0; step < 2 * n; ++step) {
      const std::int32_t q0 = step % n;
      if (used[std::size_t(q0)] || (step < n && !opens_path(q0))) continue;
      path_nodes.assign(1, a[std::size_t(q0)]);
      path_edges.clear();
      for (std::int32_t q = q0; q >= 0; q = take(path_nodes.back())) {
        used[std::size_t(q)] = true;
        path_edges.push_back(q);
        const std::int64_t y = b[std::size_t(q)];
        const auto at = std::find(path_nodes.begin(), path_nodes.end(), y);
        if (at == path_nodes.end()) {
          path_nodes.push_back(y);
          continue;
        }
        const std::size_t j = std::size_t(at - path_nodes.begin());
        for (std::size_t e = j; e < path_edges.size(); ++e) fan_of[std::size_t(path_edges[e])] = fans;
        ++fans;
        path_edges.resize(j);
        path_nodes.resize(j + 1);
      }
      // An open walk (a mesh that is not closed as a chain) is one fan of its own.
      if (!path_edges.empty()) {
        for (std::int32_t e : path_edges) fan_of[std::size_t(e)] = fans;
        ++fans;
      }
    }
    return fans;
  }
};

}  // namespace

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
        for (int c = 0; c < 3; ++c)
          corners[std::size_t(next[std::size_t(m.triangles[t][c])]++)] = std::int64_t(3 * t + c);
    }
    // Vertices are split one after the other, each seeing the splits before it: a
    // vertex already renumbered is held as -(new number + 1) until the end, so old and
    // new numbers never meet.
    std::vector<cuvec3f> vertices;
    vertices.reserve(nv);
    std::vector<std::int64_t> a, b;
    std::vector<std::int32_t> fan_of, fan_vertex;
    link_walker walker;
    for (std::size_t v = 0; v < nv; ++v) {
      const std::int64_t first = start[v], last = start[v + 1];
      if (first == last) continue;  // no triangle uses it
      a.clear(), b.clear();
      for (std::int64_t q = first; q < last; ++q) {
        const std::int64_t tc = corners[std::size_t(q)];
        const auto& t = m.triangles[std::size_t(tc / 3)];
        const int c = int(tc % 3);
        a.push_back(t[(c + 1) % 3]);
        b.push_back(t[(c + 2) % 3]);
      }
      const std::int32_t fans = walker.split(a, b, fan_of);
      // One vertex per fan, fans in the order of their first triangle.
      fan_vertex.assign(std::size_t(fans), -1);
      for (std::int64_t q = first; q < last; ++q) {
        std::int32_t& id = fan_vertex[std::size_t(fan_of[std::size_t(q - first)])];
        if (id < 0) {
          id = std::int32_t(vertices.size());
          vertices.push_back(m.vertices[v]);
        }
        const std::int64_t tc = corners[std::size_t(q)];
        m.triangles[std::size_t(tc / 3)][std::size_t(tc % 3)] = -(id + 1);
      }
    }
    for (auto& t : m.triangles)
      for (std::int32_t& x : t) x = -x - 1;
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

// The built-in fields' kernels, compiled once with the library.
template int mesh_function(const sphere_field&, const mesh_grid&, indexed_mesh&, const mesh_options&);
template int mesh_function(const torus_field&, const mesh_grid&, indexed_mesh&, const mesh_options&);
template int mesh_function(const gyroid_field&, const mesh_grid&, indexed_mesh&, const mesh_options&);
template int mesh_function(const mandelbulb_field&, const mesh_grid&, indexed_mesh&, const mesh_options&);

}  // namespace zemcuda::fractallevelset
