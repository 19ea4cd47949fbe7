#include "zemcufracls_meshstats.cuh"

#include <algorithm>
#include <array>
#include <bitset>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <utility>
#include <vector>

#include "zemcufracls_host_memory.cuh"
#include "zemcufracls_host_shares.cuh"

namespace zemcuda::fractallevelset {

namespace {

// Triangles or edges in a share of a piece's measures: with the pool's threads kept, a
// share of this size takes a few hundred microseconds.
constexpr std::size_t least_share = std::size_t(1) << 14;

struct triangle_measures {
  double area = 0.0, volume = 0.0;
};

// The area of the triangle v0 v1 v2 and its signed volume det(v0, v1, v2) / 6.
triangle_measures measures_of(const cuvec3f& v0, const cuvec3f& v1, const cuvec3f& v2) {
  const cuvec3f* v[3] = {&v0, &v1, &v2};
  double p[3][3];
  for (int c = 0; c < 3; ++c) p[c][0] = v[c]->x, p[c][1] = v[c]->y, p[c][2] = v[c]->z;
  const double a[3] = {p[1][0] - p[0][0], p[1][1] - p[0][1], p[1][2] - p[0][2]};
  const double b[3] = {p[2][0] - p[0][0], p[2][1] - p[0][1], p[2][2] - p[0][2]};
  const double cx = a[1] * b[2] - a[2] * b[1], cy = a[2] * b[0] - a[0] * b[2], cz = a[0] * b[1] - a[1] * b[0];
  triangle_measures m;
  m.area = 0.5 * std::sqrt(cx * cx + cy * cy + cz * cz);
  m.volume = (p[0][0] * (p[1][1] * p[2][2] - p[1][2] * p[2][1]) - p[0][1] * (p[1][0] * p[2][2] - p[1][2] * p[2][0]) +
              p[0][2] * (p[1][0] * p[2][1] - p[1][1] * p[2][0])) /
             6.0;
  return m;
}

// Adds n triangles' areas and volumes, held as pairs in terms, in their order.
void add_terms(mesh_stats& s, const double* terms, std::size_t n) {
  // In registers: the terms might alias the sums, which would then go through memory.
  double area = s.area, volume = s.volume;
  for (std::size_t i = 0; i < n; ++i) area += terms[2 * i], volume += terms[2 * i + 1];
  s.area = area, s.volume = volume;
}

// Adds the edge counts of c to s.
void add_edges(mesh_stats& s, const mesh_stats& c) {
  s.edges += c.edges;
  s.boundary_edges += c.boundary_edges;
  s.nonmanifold_edges += c.nonmanifold_edges;
}

// The bits set in words: the vertices marked in a used-vertex bitmap.
std::int64_t bits_set(const std::vector<std::uint64_t>& words) {
  std::int64_t n = 0;
  for (const std::uint64_t w : words) n += std::int64_t(std::bitset<64>(w).count());
  return n;
}

// Calls edge(a, b) for the directed edges a -> b of triangle t, in winding order.
template <class Triangle, class Edge>
void for_each_directed_edge(const Triangle& t, const Edge& edge) {
  for (int c = 0; c < 3; ++c) edge(std::uint32_t(t[c]), std::uint32_t(t[(c + 1) % 3]));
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

// Sorts the buckets b = 0 .. buckets - 1 of entries (bucket b from start[b] to start[b + 1],
// the last one to end) and adds their edges to s. False when a directed edge is used twice.
template <class Offset>
bool count_buckets(std::uint32_t* entries, const Offset* start, std::size_t buckets, Offset end, mesh_stats& s) {
  bool oriented = true;
  // Counted here and added once: the threads' counts lie side by side in memory.
  mesh_stats counted;
  for (std::size_t b = 0; b < buckets; ++b) {
    std::uint32_t* const first = entries + start[b];
    std::uint32_t* const last = entries + (b + 1 < buckets ? start[b + 1] : end);
    std::sort(first, last);
    if (!count_edges(first, last, counted)) oriented = false;
  }
  add_edges(s, counted);
  return oriented;
}

// Sets bit v % 64 of words[v / 64], a word whose other bits other threads may set at once.
void mark_used(std::uint64_t* words, std::uint32_t v) {
  std::uint64_t* const w = words + v / 64;
  const std::uint64_t bit = std::uint64_t(1) << (v % 64);
  // A vertex is in several triangles: reading first spares most of the atomic writes.
  if ((__atomic_load_n(w, __ATOMIC_RELAXED) & bit) == 0) __atomic_fetch_or(w, bit, __ATOMIC_RELAXED);
}

// The measures on the hardware's threads, with the working memory of one thread's. The
// vertices are cut into ranges of 2^shift (a multiple of 64), each a thread's: it counts
// the directed edges filed under its vertices (their smaller end) and marks its vertices
// that triangles use, then, the buckets' places known, files those edges, by a counting
// sort (12 bytes a triangle, 4 a vertex in start), and counts its buckets' edges. Sorted,
// a bucket holds each undirected edge as one run of equal larger ends, its length the
// edge's multiplicity, and a directed edge used twice as two equal entries. A range reads
// only the blocks of triangles that have a vertex in it, known from a first pass over the
// blocks that also counts each block's edges by range: in a mesher's mesh, whose
// triangles come in the order of their vertices, a range reads a few blocks, not all of
// them. Area and volume are summed in triangle order, from terms that shares of a block
// of triangles compute at once. Offset holds 3F.
template <class Offset, class Mesh>
mesh_stats measure(const Mesh& m) {
  mesh_stats s;
  const std::size_t V = m.vertices.size(), F = m.triangles.size();
  const auto* const triangles = m.triangles.data();
  share_pool pool;
  const int threads = thread_budget(0);

  // Blocks of triangles small enough for their terms to stay in cache, in two buffers: one
  // share of the run that computes a block's terms adds the last block's, the sum (in
  // order, so on one thread) the longest part of the work.
  constexpr std::size_t block = std::size_t(1) << 16;
  std::vector<double> terms[2] = {std::vector<double>(2 * std::min(F, block)), std::vector<double>(2 * std::min(F, block))};
  for (std::size_t b0 = 0; b0 < F + block; b0 += block) {
    const std::size_t n = b0 < F ? std::min(block, F - b0) : 0, last = b0 == 0 ? 0 : std::min(block, F - (b0 - block));
    double* const fill = terms[b0 / block % 2].data();
    const double* const sum = terms[(b0 / block + 1) % 2].data();
    const int shares = share_count(n, threads, least_share / 4);
    // The sum is share 0, the first taken, so that it runs beside the other shares and not
    // after them.
    pool.run(shares + 1, [&](int p) {
      if (p == 0) {
        add_terms(s, sum, last);
        return;
      }
      for (std::size_t i = share_start(n, p - 1, shares), end = share_start(n, p, shares); i < end; ++i) {
        const auto& t = triangles[b0 + i];
        const triangle_measures tm = measures_of(m.vertices[std::size_t(t[0])], m.vertices[std::size_t(t[1])],
                                                 m.vertices[std::size_t(t[2])]);
        fill[2 * i] = tm.area, fill[2 * i + 1] = tm.volume;
      }
    });
  }

  int shift = 6;
  while ((V >> shift) >= std::size_t(share_count(3 * F, threads, least_share))) ++shift;
  const std::size_t ranges = std::max<std::size_t>(1, (V + (std::size_t(1) << shift) - 1) >> shift);
  // edge_blocks[b * ranges + r]: the directed edges of triangle block b filed under range
  // r; touched[b * ranges + r]: whether a vertex of the block lies in range r.
  constexpr std::size_t edge_block = std::size_t(1) << 12;
  const std::size_t blocks = (F + edge_block - 1) / edge_block;
  std::vector<Offset> edge_blocks(blocks * ranges, 0);
  std::vector<char> touched(blocks * ranges, 0);
  const int block_shares = share_count(blocks, threads, 1);
  pool.run(block_shares, [&](int p) {
    for (std::size_t b = share_start(blocks, p, block_shares); b < share_start(blocks, p + 1, block_shares); ++b) {
      Offset* const counts = edge_blocks.data() + b * ranges;
      char* const in = touched.data() + b * ranges;
      for (std::size_t f = b * edge_block, end = std::min(F, f + edge_block); f < end; ++f)
        for_each_directed_edge(triangles[f], [&](std::uint32_t a, std::uint32_t b2) {
          in[a >> shift] = 1;
          ++counts[(a < b2 ? a : b2) >> shift];
        });
    }
  });
  // Range r's buckets take the places from first[r] to first[r + 1].
  std::vector<Offset> first(ranges + 1, 0);
  for (std::size_t r = 0; r < ranges; ++r) {
    Offset n = 0;
    for (std::size_t b = 0; b < blocks; ++b) n += edge_blocks[b * ranges + r];
    first[r + 1] = first[r] + n;
  }

  // Host blocks: on huge pages, and the pages of the last measures' kept for these.
  const host_block start_block = host_block::of<Offset>(V + 1), entry_block = host_block::of<std::uint32_t>(3 * F);
  if (!start_block || !entry_block) throw std::bad_alloc();
  Offset* const start = start_block.as<Offset>();
  std::uint32_t* const entries = entry_block.as<std::uint32_t>();
  std::vector<std::uint64_t> used((V + 63) / 64, 0);
  std::vector<mesh_stats> counts(ranges);
  std::vector<char> oriented(ranges, 1);
  // Calls edge(a, b) for every directed edge a -> b of the blocks that touch range r.
  const auto for_each_edge = [&](std::size_t r, const auto& edge) {
    for (std::size_t b = 0; b < blocks; ++b) {
      if (!touched[b * ranges + r]) continue;
      for (std::size_t f = b * edge_block, end = std::min(F, f + edge_block); f < end; ++f)
        for_each_directed_edge(triangles[f], edge);
    }
  };
  pool.run(int(ranges), [&](int rs) {
    const std::size_t r = std::size_t(rs), lo = r << shift, hi = std::min(V, (r + 1) << shift);
    std::fill(start + lo, start + hi, Offset(0));
    for_each_edge(r, [&](std::uint32_t a, std::uint32_t b) {
      if (a >> shift == r) used[a / 64] |= std::uint64_t(1) << (a % 64);
      const std::uint32_t u = a < b ? a : b;
      if (u >> shift == r) ++start[u];
    });
    // Running sums make start[u] the end of u's bucket; filing from the back moves it to
    // the bucket's beginning.
    Offset at = first[r];
    for (std::size_t u = lo; u < hi; ++u) start[u] = at += start[u];
    for_each_edge(r, [&](std::uint32_t a, std::uint32_t b) {
      const std::uint32_t u = a < b ? a : b;
      if (u >> shift == r) entries[--start[u]] = edge_entry(a, b);
    });
    if (!count_buckets(entries, start + lo, hi - lo, first[r + 1], counts[r])) oriented[r] = 0;
  });
  s.oriented = std::all_of(oriented.begin(), oriented.end(), [](char o) { return o != 0; });
  for (const mesh_stats& c : counts) add_edges(s, c);
  s.closed = s.boundary_edges == 0 && s.nonmanifold_edges == 0;
  s.euler = bits_set(used) - s.edges + std::int64_t(F);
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
  if (!window_.starts(piece)) return false;
  const std::size_t n = std::size_t(piece.triangle_count), first = pending_.size();
  if (!pending_.resize(first + 3 * n) || !terms_.resize(2 * n)) throw std::bad_alloc();
  // Each triangle's measures and directed edges have places of their own, which shares of
  // the piece fill at once (the first to touch those pages); the sums then run in
  // triangle order, as measure_mesh's. A share that meets an index outside the vertices
  // says so, and the piece is refused as though it had not come.
  const int shares = share_count(n, thread_budget(threads_), least_share);
  std::vector<char> in_window(std::size_t(shares), 1);
  pool_->run(shares, [&](int s) {
    double* terms = terms_.data();
    std::uint64_t* edges = pending_.data() + first;
    for (std::size_t i = share_start(n, s, shares), stop = share_start(n, s + 1, shares); i < stop; ++i) {
      const std::array<std::int32_t, 3>& t = piece.triangles[i];
      if (!window_.holds(piece, t)) {
        in_window[std::size_t(s)] = 0;
        return;
      }
      const triangle_measures m =
          measures_of(window_.position(piece, t[0]), window_.position(piece, t[1]), window_.position(piece, t[2]));
      terms[2 * i] = m.area, terms[2 * i + 1] = m.volume;
      std::uint64_t* e = edges + 3 * i;
      for_each_directed_edge(t, [&e](std::uint32_t a, std::uint32_t b) {
        *e++ = std::uint64_t(a < b ? a : b) << 32 | edge_entry(a, b);
      });
    }
  });
  if (std::find(in_window.begin(), in_window.end(), 0) != in_window.end()) {
    pending_.resize(first);
    return false;
  }
  used_.resize(std::size_t((piece.first_vertex + piece.vertex_count + 63) / 64), 0);
  // Shares of a piece share the words of the vertices at their borders.
  pool_->run(shares, [&](int s) {
    for (std::size_t i = share_start(n, s, shares), stop = share_start(n, s + 1, shares); i < stop; ++i)
      for (const std::int32_t v : piece.triangles[i]) mark_used(used_.data(), std::uint32_t(v));
  });
  add_terms(stats_, terms_.data(), n);
  triangles_ += piece.triangle_count;
  window_.advance(piece, true);
  settle(window_.first());
  return true;
}

void mesh_stats_builder::settle(std::int64_t below) {
  // Every pending entry's smaller end lies at or above the last bound. The entries are
  // filed into parts: part 0 those still pending, part 1 + r those of smaller ends in
  // range r, the ranges a power of two wide, at most one per share. Shares of the entries
  // count and then file their own; each range is then sorted by a counting sort, as
  // measure's, and its edges counted, on a thread of its own.
  below = std::min(below, window_.end());
  if (below <= settled_) return;
  const std::size_t n = pending_.size();
  const std::uint64_t lowest = std::uint64_t(settled_), ends = std::uint64_t(below) - lowest;
  const int shares = share_count(n, thread_budget(threads_), least_share);
  int shift = 0;
  while (((ends - 1) >> shift) >= std::uint64_t(shares)) ++shift;
  const int ranges = int(((ends - 1) >> shift) + 1), parts = ranges + 1;
  const auto part_of = [&](std::uint64_t e) {
    const std::uint64_t u = e >> 32;
    return u < std::uint64_t(below) ? std::size_t(1 + ((u - lowest) >> shift)) : std::size_t(0);
  };
  // places[s * row + p]: where share s files its next entry of part p, each share's in
  // cache lines of its own (the shares count and file at once).
  const std::size_t row = (std::size_t(parts) + 7) & ~std::size_t(7);
  place_.assign(std::size_t(shares) * row + 7, 0);
  std::size_t* const places = place_.data() + (-(reinterpret_cast<std::uintptr_t>(place_.data()) / 8) & 7);
  pool_->run(shares, [&](int s) {
    std::size_t* counts = places + std::size_t(s) * row;
    for (std::size_t i = share_start(n, s, shares), end = share_start(n, s + 1, shares); i < end; ++i)
      ++counts[part_of(pending_[i])];
  });
  part_start_.assign(std::size_t(parts + 1), 0);
  std::size_t at = 0;
  for (int p = 0; p < parts; ++p) {
    part_start_[std::size_t(p)] = at;
    for (int s = 0; s < shares; ++s) at += std::exchange(places[std::size_t(s) * row + std::size_t(p)], at);
  }
  part_start_[std::size_t(parts)] = at;
  if (!filed_.resize(n)) throw std::bad_alloc();
  pool_->run(shares, [&](int s) {
    std::size_t* place = places + std::size_t(s) * row;
    for (std::size_t i = share_start(n, s, shares), end = share_start(n, s + 1, shares); i < end; ++i)
      filed_[place[part_of(pending_[i])]++] = pending_[i];
  });
  // The ranges' buckets are sized here, where a failed allocation throws to the caller.
  const auto first_end = [&](int r) { return lowest + (std::uint64_t(r) << shift); };
  if (shares_.size() < std::size_t(ranges)) shares_.resize(std::size_t(ranges));
  for (int r = 0; r < ranges; ++r) {
    edge_share& h = shares_[std::size_t(r)];
    if (!h.start.resize(std::size_t(std::min(std::uint64_t(1) << shift, std::uint64_t(below) - first_end(r))) + 1) ||
        !h.entries.resize(part_start_[std::size_t(r + 2)] - part_start_[std::size_t(r + 1)]))
      throw std::bad_alloc();
  }
  pool_->run(ranges, [&](int r) {
    edge_share& h = shares_[std::size_t(r)];
    const std::uint64_t lowest_end = first_end(r);
    const std::size_t width = h.start.size() - 1;
    const std::uint64_t* const begin = filed_.data() + part_start_[std::size_t(r + 1)];
    const std::uint64_t* const end = filed_.data() + part_start_[std::size_t(r + 2)];
    std::fill(h.start.data(), h.start.data() + h.start.size(), std::size_t(0));
    for (const std::uint64_t* e = begin; e != end; ++e) ++h.start[std::size_t((*e >> 32) - lowest_end)];
    for (std::size_t u = 1; u <= width; ++u) h.start[u] += h.start[u - 1];
    for (const std::uint64_t* e = begin; e != end; ++e)
      h.entries[--h.start[std::size_t((*e >> 32) - lowest_end)]] = std::uint32_t(*e);
    h.counts = mesh_stats{};
    h.oriented = count_buckets(h.entries.data(), h.start.data(), width, h.start[width], h.counts);
  });
  filed_.resize(part_start_[1]);
  std::swap(pending_, filed_);
  for (int r = 0; r < ranges; ++r) {
    const edge_share& h = shares_[std::size_t(r)];
    add_edges(stats_, h.counts);
    oriented_ = oriented_ && h.oriented;
  }
  settled_ = below;
}

mesh_stats mesh_stats_builder::finish() {
  settle(window_.end());
  mesh_stats s = stats_;
  s.oriented = oriented_;
  s.closed = s.boundary_edges == 0 && s.nonmanifold_edges == 0;
  s.euler = bits_set(used_) - s.edges + triangles_;
  std::unique_ptr<share_pool> pool = std::move(pool_);
  *this = mesh_stats_builder(threads_);
  pool_ = std::move(pool);
  return s;
}

mesh_stats measure_mesh(const indexed_mesh& m) { return measure_any(m); }

mesh_stats measure_mesh(const mesh_arrays& m) { return measure_any(m); }

}  // namespace zemcuda::fractallevelset
