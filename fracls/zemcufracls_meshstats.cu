#include "zemcufracls_meshstats.cuh"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

#include "zemcufracls_host_memory.cuh"

namespace zemcuda::fractallevelset {

namespace {

// Adds the area of the triangle v0 v1 v2 and its signed volume det(v0, v1, v2) / 6 to s.
void add_area_and_volume(const cuvec3f& v0, const cuvec3f& v1, const cuvec3f& v2, mesh_stats& s) {
  const cuvec3f* v[3] = {&v0, &v1, &v2};
  double p[3][3];
  for (int c = 0; c < 3; ++c) p[c][0] = v[c]->x, p[c][1] = v[c]->y, p[c][2] = v[c]->z;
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

// Counts the edges of the sorted directed entries [first, last) (edge_entry, with the
// smaller end in higher bits when the entries hold several): each undirected edge is one
// run of entries equal but for the lowest bit, its length the edge's multiplicity, and a
// directed edge used twice gives two equal entries. False when one did.
template <class Entry>
bool count_edges(const Entry* first, const Entry* last, mesh_stats& s) {
  bool oriented = true;
  for (const Entry* p = first; p != last;) {
    const Entry* q = p + 1;
    while (q != last && *q >> 1 == *p >> 1) ++q;
    for (const Entry* r = p + 1; r != q; ++r)
      if (*r == r[-1]) oriented = false;
    ++s.edges;
    if (q - p == 1) ++s.boundary_edges;
    if (q - p > 2) ++s.nonmanifold_edges;
    p = q;
  }
  return oriented;
}

// Everything but the edge structure comes from one pass over the triangles, which also
// counts the entries of every bucket; a counting sort then files the 3F directed edges
// (12 bytes a triangle, 4 a vertex in start) by their smaller end. Sorted, a bucket holds
// each undirected edge as one run of equal larger ends, its length the edge's
// multiplicity, and a directed edge used twice as two equal entries. Offset holds 3F.
template <class Offset, class Mesh>
mesh_stats measure(const Mesh& m) {
  mesh_stats s;
  const std::size_t V = m.vertices.size();
  // Both arrays on huge pages: filling them fresh otherwise takes a page fault every 4 KiB.
  std::unique_ptr<Offset[]> start(new Offset[V + 1]);
  advise_huge_pages(start.get(), (V + 1) * sizeof(Offset));
  std::fill(start.get(), start.get() + V + 1, Offset(0));
  std::vector<bool> used(V, false);
  for (const auto& t : m.triangles) {
    add_area_and_volume(m.vertices[std::size_t(t[0])], m.vertices[std::size_t(t[1])], m.vertices[std::size_t(t[2])], s);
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
    if (!count_edges(first, last, s)) oriented = false;
  }
  s.oriented = oriented;
  s.closed = s.boundary_edges == 0 && s.nonmanifold_edges == 0;
  s.euler = std::int64_t(std::count(used.begin(), used.end(), true)) - s.edges + std::int64_t(m.triangles.size());
  return s;
}

template <class Mesh>
mesh_stats measure_any(const Mesh& m) {
  // 32-bit bucket offsets whenever the 3F directed edges fit in them.
  if (3 * std::uint64_t(m.triangles.size()) <= std::numeric_limits<std::uint32_t>::max())
    return measure<std::uint32_t>(m);
  return measure<std::uint64_t>(m);
}

}  // namespace

bool mesh_stats_builder::take(const mesh_piece& piece) {
  if (!window_.covers(piece)) return false;
  used_.resize(std::size_t(piece.first_vertex + piece.vertex_count), false);
  for (std::int64_t i = 0; i < piece.triangle_count; ++i) {
    const std::array<std::int32_t, 3>& t = piece.triangles[i];
    add_area_and_volume(window_.position(piece, t[0]), window_.position(piece, t[1]), window_.position(piece, t[2]),
                        stats_);
    for (int c = 0; c < 3; ++c) {
      const std::uint32_t a = std::uint32_t(t[c]), b = std::uint32_t(t[(c + 1) % 3]);
      used_[a] = true;
      pending_.push_back(std::uint64_t(a < b ? a : b) << 32 | edge_entry(a, b));
    }
  }
  triangles_ += piece.triangle_count;
  window_.advance(piece, true);
  settle(window_.first());
  return true;
}

void mesh_stats_builder::settle(std::int64_t below) {
  // A counting sort by smaller end, as measure's, over the ends from the last bound on:
  // every pending entry's smaller end lies at or above it.
  below = std::min(below, window_.end());
  if (below <= settled_) return;
  const std::size_t ends = std::size_t(below - settled_);
  start_.assign(ends + 1, 0);
  std::size_t kept = 0;
  for (const std::uint64_t e : pending_)
    if (std::int64_t(e >> 32) < below) ++start_[std::size_t((e >> 32) - std::uint64_t(settled_))];
  for (std::size_t u = 1; u <= ends; ++u) start_[u] += start_[u - 1];
  entries_.resize(start_[ends]);
  for (const std::uint64_t e : pending_) {
    if (std::int64_t(e >> 32) < below)
      entries_[--start_[std::size_t((e >> 32) - std::uint64_t(settled_))]] = std::uint32_t(e);
    else
      pending_[kept++] = e;
  }
  pending_.resize(kept);
  for (std::size_t u = 0; u < ends; ++u) {
    std::uint32_t* const first = entries_.data() + start_[u];
    std::uint32_t* const last = entries_.data() + start_[u + 1];
    std::sort(first, last);
    if (!count_edges(first, last, stats_)) oriented_ = false;
  }
  settled_ = below;
}

mesh_stats mesh_stats_builder::finish() {
  settle(window_.end());
  mesh_stats s = stats_;
  s.oriented = oriented_;
  s.closed = s.boundary_edges == 0 && s.nonmanifold_edges == 0;
  s.euler = std::int64_t(std::count(used_.begin(), used_.end(), true)) - s.edges + triangles_;
  *this = mesh_stats_builder{};
  return s;
}

mesh_stats measure_mesh(const indexed_mesh& m) { return measure_any(m); }

mesh_stats measure_mesh(const mesh_arrays& m) { return measure_any(m); }

}  // namespace zemcuda::fractallevelset
