#include "zemcufracls_meshstats.cuh"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

#include "zemcufracls_host_growth.cuh"

namespace zemcuda::fractallevelset {

namespace {

// Adds the triangle's area and its signed volume det(p0, p1, p2) / 6 to s.
void add_area_and_volume(const indexed_mesh& m, const std::array<std::int32_t, 3>& t, mesh_stats& s) {
  double p[3][3];
  for (int c = 0; c < 3; ++c) {
    const cuvec3f& v = m.vertices[std::size_t(t[c])];
    p[c][0] = v.x, p[c][1] = v.y, p[c][2] = v.z;
  }
  const double a[3] = {p[1][0] - p[0][0], p[1][1] - p[0][1], p[1][2] - p[0][2]};
  const double b[3] = {p[2][0] - p[0][0], p[2][1] - p[0][1], p[2][2] - p[0][2]};
  const double cx = a[1] * b[2] - a[2] * b[1], cy = a[2] * b[0] - a[0] * b[2], cz = a[0] * b[1] - a[1] * b[0];
  s.area += 0.5 * std::sqrt(cx * cx + cy * cy + cz * cz);
  s.volume += (p[0][0] * (p[1][1] * p[2][2] - p[1][2] * p[2][1]) - p[0][1] * (p[1][0] * p[2][2] - p[1][2] * p[2][0]) +
               p[0][2] * (p[1][0] * p[2][1] - p[1][1] * p[2][0])) /
              6.0;
}

// The directed edge a -> b filed under its smaller end: its larger end and, in the
// lowest bit, whether it runs from the larger end to the smaller (indices are below 2^31).
std::uint32_t edge_entry(std::uint32_t a, std::uint32_t b) {
  return (a > b ? a : b) << 1 | std::uint32_t(a > b);
}

// Everything but the edge structure comes from one pass over the triangles, which also
// counts the entries of every bucket; a counting sort then files the 3F directed edges
// (12 bytes a triangle, 4 a vertex in start) by their smaller end. Sorted, a bucket holds
// each undirected edge as one run of equal larger ends, its length the edge's
// multiplicity, and a directed edge used twice as two equal entries. Offset holds 3F.
template <class Offset>
mesh_stats measure(const indexed_mesh& m) {
  mesh_stats s;
  const std::size_t V = m.vertices.size();
  // Both arrays on huge pages: filling them fresh otherwise takes a page fault every 4 KiB.
  std::unique_ptr<Offset[]> start(new Offset[V + 1]);
  advise_huge_pages(start.get(), (V + 1) * sizeof(Offset));
  std::fill(start.get(), start.get() + V + 1, Offset(0));
  std::vector<bool> used(V, false);
  for (const auto& t : m.triangles) {
    add_area_and_volume(m, t, s);
    for (int c = 0; c < 3; ++c) {
      const std::uint32_t a = std::uint32_t(t[c]), b = std::uint32_t(t[(c + 1) % 3]);
      used[a] = true;
      ++start[a < b ? a : b];
    }
  }
  // Running sums make start[u] the end of u's bucket; filing from the back moves it to the
  // bucket's beginning, and start[V] stays at 3F, the end of the last one.
  for (std::size_t u = 1; u <= V; ++u) start[u] += start[u - 1];
  std::unique_ptr<std::uint32_t[]> entries(new std::uint32_t[3 * m.triangles.size()]);
  advise_huge_pages(entries.get(), 3 * m.triangles.size() * sizeof(std::uint32_t));
  for (const auto& t : m.triangles)
    for (int c = 0; c < 3; ++c) {
      const std::uint32_t a = std::uint32_t(t[c]), b = std::uint32_t(t[(c + 1) % 3]);
      entries[--start[a < b ? a : b]] = edge_entry(a, b);
    }
  bool oriented = true;
  for (std::size_t u = 0; u < V; ++u) {
    std::uint32_t* const first = entries.get() + start[u];
    std::uint32_t* const last = entries.get() + start[u + 1];
    std::sort(first, last);
    for (const std::uint32_t* p = first; p != last;) {
      const std::uint32_t* q = p + 1;
      while (q != last && *q >> 1 == *p >> 1) ++q;
      for (const std::uint32_t* r = p + 1; r != q; ++r)
        if (*r == r[-1]) oriented = false;
      ++s.edges;
      if (q - p == 1) ++s.boundary_edges;
      if (q - p > 2) ++s.nonmanifold_edges;
      p = q;
    }
  }
  s.oriented = oriented;
  s.closed = s.boundary_edges == 0 && s.nonmanifold_edges == 0;
  s.euler = std::int64_t(std::count(used.begin(), used.end(), true)) - s.edges + std::int64_t(m.triangles.size());
  return s;
}

}  // namespace

mesh_stats measure_mesh(const indexed_mesh& m) {
  // 32-bit bucket offsets whenever the 3F directed edges fit in them.
  if (3 * std::uint64_t(m.triangles.size()) <= std::numeric_limits<std::uint32_t>::max())
    return measure<std::uint32_t>(m);
  return measure<std::uint64_t>(m);
}

}  // namespace zemcuda::fractallevelset
