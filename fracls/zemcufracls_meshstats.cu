#include "zemcufracls_meshstats.cuh"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>

namespace zemcuda::fractallevelset {

namespace {

// The triangles' directed edges a -> b bucketed by their source a: the targets of a are
// targets[start[a]] to targets[start[a + 1] - 1], sorted. Offset is wide enough for 3F.
template <class Offset>
struct edge_buckets {
  std::unique_ptr<Offset[]> start;  // V + 1 entries
  std::unique_ptr<std::uint32_t[]> targets;

  const std::uint32_t* begin(std::size_t a) const { return targets.get() + start[a]; }
  const std::uint32_t* end(std::size_t a) const { return targets.get() + start[a + 1]; }

  // How many times a -> b occurs.
  std::size_t count(std::size_t a, std::uint32_t b) const {
    const std::uint32_t* first = begin(a);
    const std::uint32_t* last = end(a);
    // Buckets hold a vertex's few neighbours: a plain scan beats a binary search there.
    if (last - first <= 16) return std::size_t(std::count(first, last, b));
    const auto range = std::equal_range(first, last, b);
    return std::size_t(range.second - range.first);
  }
};

// A counting sort of the directed edges by source vertex: out-degrees (in start, shifted
// by one), their running sums, then the targets placed from the back of each bucket.
template <class Offset>
edge_buckets<Offset> bucket_edges(const indexed_mesh& m) {
  const std::size_t V = m.vertices.size();
  edge_buckets<Offset> e;
  e.start.reset(new Offset[V + 1]());
  for (const auto& t : m.triangles)
    for (int c = 0; c < 3; ++c) ++e.start[std::size_t(t[c])];
  for (std::size_t a = 1; a <= V; ++a) e.start[a] += e.start[a - 1];
  e.targets.reset(new std::uint32_t[3 * m.triangles.size()]);
  for (std::size_t f = m.triangles.size(); f-- > 0;) {
    const auto& t = m.triangles[f];
    for (int c = 3; c-- > 0;) e.targets[--e.start[std::size_t(t[c])]] = std::uint32_t(t[(c + 1) % 3]);
  }
  // start[V] was never decremented: it is 3F, the end of the last bucket.
  for (std::size_t a = 0; a < V; ++a) std::sort(e.targets.get() + e.start[a], e.targets.get() + e.start[a + 1]);
  return e;
}

// Counts every undirected edge {a, b} once, with its multiplicity count(a -> b) + count(b -> a):
// from a when a <= b, and from a > b only when b -> a does not occur (b then never sees it).
template <class Offset>
void measure_edges(const indexed_mesh& m, mesh_stats& s) {
  const edge_buckets<Offset> e = bucket_edges<Offset>(m);
  std::int64_t used = 0;
  bool oriented = true;
  for (std::size_t a = 0; a < m.vertices.size(); ++a) {
    const std::uint32_t* p = e.begin(a);
    const std::uint32_t* const last = e.end(a);
    // A vertex of some triangle is the source of that triangle's edge leaving it.
    if (p != last) ++used;
    while (p != last) {
      const std::uint32_t b = *p;
      const std::uint32_t* q = p + 1;
      while (q != last && *q == b) ++q;
      const std::size_t forward = std::size_t(q - p);
      p = q;
      if (forward > 1) oriented = false;
      // A triangle that repeats a vertex makes the loop a -> a, an edge of its own.
      const std::size_t backward = b == a ? 0 : e.count(b, std::uint32_t(a));
      if (b < a && backward > 0) continue;
      const std::size_t multiplicity = forward + backward;
      ++s.edges;
      if (multiplicity == 1) ++s.boundary_edges;
      if (multiplicity > 2) ++s.nonmanifold_edges;
    }
  }
  s.oriented = oriented;
  s.euler = used - s.edges + std::int64_t(m.triangles.size());
}

}  // namespace

mesh_stats measure_mesh(const indexed_mesh& m) {
  mesh_stats s;
  for (const auto& t : m.triangles) {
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
  // 32-bit bucket offsets (4 bytes a vertex) whenever the 3F directed edges fit in them.
  if (3 * std::uint64_t(m.triangles.size()) <= std::numeric_limits<std::uint32_t>::max())
    measure_edges<std::uint32_t>(m, s);
  else
    measure_edges<std::uint64_t>(m, s);
  s.closed = s.boundary_edges == 0 && s.nonmanifold_edges == 0;
  return s;
}

}  // namespace zemcuda::fractallevelset
