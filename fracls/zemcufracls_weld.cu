#include "zemcufracls_weld.cuh"

#include <algorithm>
#include <array>
#include <cstring>
#include <future>
#include <limits>
#include <new>
#include <vector>

#include "zemcufracls_host_memory.cuh"
#include "zemcufracls_host_shares.cuh"
#include "zemcufracls_lattice_key.cuh"
#include "zemcufracls_mesher_lattice.cuh"

namespace zemcuda::fractallevelset {

namespace {

constexpr std::size_t max_count = std::size_t(std::numeric_limits<std::int32_t>::max());

// True when every share's results say so.
bool all_of(const std::vector<char>& ok) { return std::all_of(ok.begin(), ok.end(), [](char c) { return c != 0; }); }

bool keyed(const indexed_mesh& m, int threads) {
  if (m.keys.size() != m.vertices.size()) return false;
  const std::size_t n = m.keys.size();
  const int shares = share_count(n, threads);
  std::vector<char> ok(std::size_t(shares), 1);
  run_shares(shares, [&](int s) {
    const std::size_t end = share_start(n, s + 1, shares);
    for (std::size_t v = std::max<std::size_t>(share_start(n, s, shares), 1); v < end; ++v)
      if (!(m.keys[v - 1] < m.keys[v])) {
        ok[std::size_t(s)] = 0;
        return;
      }
  });
  return all_of(ok);
}

// The cell of a triangle as one sortable number (k, then j, then i), from the key of a
// vertex on an edge from the cell's centre, which every triangle has: the centre edges
// are layer edges of the cell's own owner. Negative when the triangle has none, or names
// a vertex outside the mesh.
std::int64_t triangle_cell(const indexed_mesh& m, std::size_t t) {
  const std::array<std::int32_t, 3>& corners = m.triangles[t];
  for (std::int32_t v : corners)
    if (v < 0 || std::size_t(v) >= m.keys.size()) return -1;
  for (std::int32_t v : corners) {
    const std::uint64_t key = m.keys[std::size_t(v)];
    if (lattice::is_centre_edge(key_edge(key)))
      return (key_z(key) - 1) << 40 | key_j(key) << 20 | key_i(key);
  }
  return -1;
}

bool same_bits(const cuvec3f& p, const cuvec3f& q) { return std::memcmp(&p, &q, sizeof p) == 0; }

// Where a share of a merge starts in each of the two meshes' arrays.
struct merge_cut {
  std::size_t a = 0, b = 0;
};

// Cuts two sorted sequences of lengths na and nb into `shares` consecutive ranges that
// merge on their own: share s starts at the first element of the longer sequence's s-th
// equal share (its value v = value(longer, index)) and, in both, at the first element
// not below v, found by lower_bound(sequence, v). Empty when the cuts do not increase
// (unsorted input).
template <class Value, class LowerBound>
std::vector<merge_cut> merge_cuts(std::size_t na, std::size_t nb, int shares, const Value& value,
                                  const LowerBound& lower_bound) {
  std::vector<merge_cut> cuts(std::size_t(shares) + 1);
  const bool a_leads = na >= nb;
  for (int s = 1; s < shares; ++s) {
    const auto v = value(a_leads, share_start(a_leads ? na : nb, s, shares));
    cuts[std::size_t(s)] = {lower_bound(true, v), lower_bound(false, v)};
  }
  cuts.back() = {na, nb};
  for (std::size_t s = 1; s < cuts.size(); ++s)
    if (cuts[s].a < cuts[s - 1].a || cuts[s].b < cuts[s - 1].b) return {};
  return cuts;
}

// Walks the keys of a[from.a, to.a) and b[from.b, to.b) in merged order, calling only_a(i),
// only_b(j) or both(i, j) for one key in both; both returns false to stop the walk.
template <class OnlyA, class OnlyB, class Both>
bool merge_keys(const indexed_mesh& a, const indexed_mesh& b, merge_cut from, merge_cut to, const OnlyA& only_a,
                const OnlyB& only_b, const Both& both) {
  std::size_t i = from.a, j = from.b;
  while (i < to.a && j < to.b) {
    if (a.keys[i] < b.keys[j]) {
      only_a(i++);
    } else if (b.keys[j] < a.keys[i]) {
      only_b(j++);
    } else if (!both(i++, j++)) {
      return false;
    }
  }
  while (i < to.a) only_a(i++);
  while (j < to.b) only_b(j++);
  return true;
}

// One mesh's triangles in a share of the triangle merge, with the cell of the next one.
struct triangle_run {
  const indexed_mesh& m;
  std::size_t next, end;
  std::int64_t cell = 0;

  // Moves to triangle t (when there is one): false when its cell is missing or below the
  // cell before it.
  bool load(std::size_t t) {
    next = t;
    if (t == end) return true;
    const std::int64_t c = triangle_cell(m, t);
    if (c < cell) return false;
    cell = c;
    return true;
  }
};

// Merges the triangles of a share, stably by cell (a's first among equal cells), into
// out from from.a + from.b on, through the vertex maps; false for a triangle out of
// cell order or without a cell.
bool merge_triangles(const indexed_mesh& a, const indexed_mesh& b, merge_cut from, merge_cut to,
                     const std::vector<std::int32_t>& from_a, const std::vector<std::int32_t>& from_b,
                     std::array<std::int32_t, 3>* out) {
  triangle_run ra{a, from.a, to.a}, rb{b, from.b, to.b};
  // The cells before the share bound its first ones from below (the share before checks
  // that those have cells).
  if (from.a > 0) ra.cell = std::max<std::int64_t>(triangle_cell(a, from.a - 1), 0);
  if (from.b > 0) rb.cell = std::max<std::int64_t>(triangle_cell(b, from.b - 1), 0);
  if (!ra.load(from.a) || !rb.load(from.b)) return false;
  std::size_t o = from.a + from.b;
  const auto copy = [&out, &o](triangle_run& r, const std::vector<std::int32_t>& to_whole) {
    const std::array<std::int32_t, 3>& t = r.m.triangles[r.next];
    out[o++] = {to_whole[std::size_t(t[0])], to_whole[std::size_t(t[1])], to_whole[std::size_t(t[2])]};
    return r.load(r.next + 1);
  };
  while (ra.next < ra.end || rb.next < rb.end) {
    const bool take_a = rb.next == rb.end || (ra.next < ra.end && ra.cell <= rb.cell);
    if (!(take_a ? copy(ra, from_a) : copy(rb, from_b))) return false;
  }
  return true;
}

template <class T>
void resize_for_writes(std::vector<T>& v, std::size_t n) {
  v.reserve(n);
  advise_huge_pages(v.data(), n * sizeof(T));
  v.resize(n);
}

int weld_two(const indexed_mesh& a, const indexed_mesh& b, indexed_mesh& out, int threads) {
  if (!keyed(a, threads) || !keyed(b, threads)) return mesh_bad_input;

  // The vertices: each share counts its shared keys (checking their positions), then
  // writes its vertices from the sum of the shares' counts before it.
  const std::size_t na = a.vertices.size(), nb = b.vertices.size();
  int shares = share_count(na + nb, threads);
  const std::vector<merge_cut> vertex_cuts = merge_cuts(
      na, nb, shares, [&](bool in_a, std::size_t v) { return (in_a ? a : b).keys[v]; },
      [&](bool in_a, std::uint64_t key) {
        const std::vector<std::uint64_t>& keys = (in_a ? a : b).keys;
        return std::size_t(std::lower_bound(keys.begin(), keys.end(), key) - keys.begin());
      });
  std::vector<std::size_t> starts(std::size_t(shares) + 1, 0);
  std::vector<char> ok(std::size_t(shares), 1);
  run_shares(shares, [&](int s) {
    const merge_cut from = vertex_cuts[std::size_t(s)], to = vertex_cuts[std::size_t(s) + 1];
    std::size_t shared = 0;
    // One edge in both chunks: the same vertex, computed from the same values.
    ok[std::size_t(s)] = merge_keys(
        a, b, from, to, [](std::size_t) {}, [](std::size_t) {},
        [&](std::size_t i, std::size_t j) { return ++shared, same_bits(a.vertices[i], b.vertices[j]); });
    starts[std::size_t(s) + 1] = (to.a - from.a) + (to.b - from.b) - shared;
  });
  if (!all_of(ok)) return mesh_bad_input;
  for (std::size_t s = 1; s < starts.size(); ++s) starts[s] += starts[s - 1];
  if (starts.back() > max_count) return mesh_too_large;
  if (a.triangles.size() + b.triangles.size() > max_count) return mesh_too_large;

  indexed_mesh w;
  resize_for_writes(w.vertices, starts.back());
  resize_for_writes(w.keys, starts.back());
  std::vector<std::int32_t> from_a(na), from_b(nb);
  run_shares(shares, [&](int s) {
    std::size_t o = starts[std::size_t(s)];
    const auto take = [&](const indexed_mesh& m, std::size_t v) {
      w.vertices[o] = m.vertices[v];
      w.keys[o] = m.keys[v];
      return std::int32_t(o++);
    };
    merge_keys(
        a, b, vertex_cuts[std::size_t(s)], vertex_cuts[std::size_t(s) + 1],
        [&](std::size_t i) { from_a[i] = take(a, i); }, [&](std::size_t j) { from_b[j] = take(b, j); },
        [&](std::size_t i, std::size_t j) { return from_a[i] = from_b[j] = take(a, i), true; });
  });

  // The triangles: shares cut at equal cells, each written where the triangles before it
  // in both meshes end.
  const std::size_t ta = a.triangles.size(), tb = b.triangles.size();
  shares = share_count(ta + tb, threads);
  const std::vector<merge_cut> triangle_cuts = merge_cuts(
      ta, tb, shares, [&](bool in_a, std::size_t t) { return triangle_cell(in_a ? a : b, t); },
      [&](bool in_a, std::int64_t cell) {
        const indexed_mesh& m = in_a ? a : b;
        std::size_t lo = 0, hi = m.triangles.size();
        while (lo < hi) {
          const std::size_t mid = lo + (hi - lo) / 2;
          if (triangle_cell(m, mid) < cell) lo = mid + 1;
          else hi = mid;
        }
        return lo;
      });
  if (triangle_cuts.empty()) return mesh_bad_input;
  resize_for_writes(w.triangles, ta + tb);
  ok.assign(std::size_t(shares), 1);
  run_shares(shares, [&](int s) {
    ok[std::size_t(s)] = merge_triangles(a, b, triangle_cuts[std::size_t(s)], triangle_cuts[std::size_t(s) + 1],
                                         from_a, from_b, w.triangles.data());
  });
  if (!all_of(ok)) return mesh_bad_input;
  out = std::move(w);
  return mesh_ok;
}

// Welds parts[0, count) on `threads` threads into storage and points result at it, or
// (one part) checks the part and points result at the part itself.
int weld_tree(const indexed_mesh* const* parts, std::size_t count, int threads, indexed_mesh& storage,
              const indexed_mesh*& result) {
  if (count == 1) {
    result = parts[0];
    return keyed(*parts[0], threads) ? mesh_ok : mesh_bad_input;
  }
  const std::size_t half = count / 2;
  const int low_threads = std::max(threads / 2, 1);
  indexed_mesh low_storage, high_storage;
  const indexed_mesh *low = nullptr, *high = nullptr;
  int low_status = mesh_ok, high_status = mesh_ok;
  {
    std::future<void> low_done;
    const auto weld_low = [&] { low_status = weld_tree(parts, half, low_threads, low_storage, low); };
    if (threads > 1)
      low_done = run_beside(weld_low);
    else
      weld_low();
    high_status = weld_tree(parts + half, count - half, std::max(threads - low_threads, 1), high_storage, high);
    if (low_done.valid()) low_done.get();
  }
  if (low_status != mesh_ok) return low_status;
  if (high_status != mesh_ok) return high_status;
  result = &storage;
  return weld_two(*low, *high, storage, threads);
}

// Runs a weld, emptying out on every failure.
template <class Weld>
int guarded(indexed_mesh& out, Weld weld) {
  int status;
  try {
    status = weld();
  } catch (const std::bad_alloc&) {
    status = mesh_out_of_memory;
  }
  if (status != mesh_ok) out = indexed_mesh{};
  return status;
}

}  // namespace

int weld_meshes(const indexed_mesh& a, const indexed_mesh& b, indexed_mesh& out, int threads) {
  return guarded(out, [&] { return weld_two(a, b, out, thread_budget(threads)); });
}

int weld_meshes(const indexed_mesh* const* parts, std::size_t count, indexed_mesh& out, int threads) {
  return guarded(out, [&] {
    if (count == 0) {
      out = indexed_mesh{};
      return mesh_ok;
    }
    indexed_mesh storage;
    const indexed_mesh* result = nullptr;
    const int status = weld_tree(parts, count, thread_budget(threads), storage, result);
    if (status != mesh_ok) return status;
    if (result == &storage)
      out = std::move(storage);
    else
      out = *result;
    return mesh_ok;
  });
}

}  // namespace zemcuda::fractallevelset
