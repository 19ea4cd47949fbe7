#include "zemcufracls_weld.cuh"

#include <cstring>
#include <limits>
#include <new>
#include <vector>

#include "zemcufracls_lattice_key.cuh"
#include "zemcufracls_mesher_lattice.cuh"

namespace zemcuda::fractallevelset {

namespace {

constexpr std::size_t max_count = std::size_t(std::numeric_limits<std::int32_t>::max());

bool keyed(const indexed_mesh& m) {
  if (m.keys.size() != m.vertices.size()) return false;
  for (std::size_t v = 1; v < m.keys.size(); ++v)
    if (!(m.keys[v - 1] < m.keys[v])) return false;
  return true;
}

// The cell of a triangle as one sortable number (k, then j, then i), from the key of a
// vertex on an edge from the cell's centre, which every triangle has: the centre edges
// are layer edges of the cell's own owner. Negative when the triangle has none.
std::int64_t triangle_cell(const indexed_mesh& m, const std::array<std::int32_t, 3>& t) {
  for (std::int32_t v : t) {
    const std::uint64_t key = m.keys[std::size_t(v)];
    if (lattice::is_centre_edge(key_edge(key)))
      return (key_z(key) - 1) << 40 | key_j(key) << 20 | key_i(key);
  }
  return -1;
}

bool same_bits(const cuvec3f& p, const cuvec3f& q) { return std::memcmp(&p, &q, sizeof p) == 0; }

int weld_two(const indexed_mesh& a, const indexed_mesh& b, indexed_mesh& out) {
  if (!keyed(a) || !keyed(b)) return mesh_bad_input;
  std::vector<std::int32_t> from_a(a.vertices.size()), from_b(b.vertices.size());
  indexed_mesh w;
  w.vertices.reserve(a.vertices.size() + b.vertices.size());
  w.keys.reserve(w.vertices.capacity());
  std::size_t i = 0, j = 0;
  const auto take = [&w](const indexed_mesh& m, std::size_t v) {
    w.vertices.push_back(m.vertices[v]);
    w.keys.push_back(m.keys[v]);
    return std::int32_t(w.vertices.size() - 1);
  };
  while (i < a.vertices.size() || j < b.vertices.size()) {
    if (w.vertices.size() >= max_count) return mesh_too_large;
    if (j == b.vertices.size() || (i < a.vertices.size() && a.keys[i] < b.keys[j])) {
      from_a[i] = take(a, i), ++i;
    } else if (i == a.vertices.size() || b.keys[j] < a.keys[i]) {
      from_b[j] = take(b, j), ++j;
    } else {
      // One edge in both chunks: the same vertex, computed from the same values.
      if (!same_bits(a.vertices[i], b.vertices[j])) return mesh_bad_input;
      from_a[i] = from_b[j] = take(a, i), ++i, ++j;
    }
  }
  if (a.triangles.size() + b.triangles.size() > max_count) return mesh_too_large;
  w.triangles.reserve(a.triangles.size() + b.triangles.size());
  i = j = 0;
  std::int64_t cell_a = -1, cell_b = -1;
  const auto remap = [](const std::array<std::int32_t, 3>& t, const std::vector<std::int32_t>& to) {
    return std::array<std::int32_t, 3>{to[std::size_t(t[0])], to[std::size_t(t[1])], to[std::size_t(t[2])]};
  };
  while (i < a.triangles.size() || j < b.triangles.size()) {
    if (i < a.triangles.size() && cell_a < 0 && (cell_a = triangle_cell(a, a.triangles[i])) < 0) return mesh_bad_input;
    if (j < b.triangles.size() && cell_b < 0 && (cell_b = triangle_cell(b, b.triangles[j])) < 0) return mesh_bad_input;
    if (j == b.triangles.size() || (i < a.triangles.size() && cell_a <= cell_b)) {
      w.triangles.push_back(remap(a.triangles[i++], from_a));
      cell_a = -1;
    } else {
      w.triangles.push_back(remap(b.triangles[j++], from_b));
      cell_b = -1;
    }
  }
  out = std::move(w);
  return mesh_ok;
}

int weld_range(const indexed_mesh* const* parts, std::size_t count, indexed_mesh& out) {
  if (count == 1) {
    if (!keyed(*parts[0])) return mesh_bad_input;
    out = *parts[0];
    return mesh_ok;
  }
  indexed_mesh left, right;
  int status = weld_range(parts, count / 2, left);
  if (status == mesh_ok) status = weld_range(parts + count / 2, count - count / 2, right);
  return status == mesh_ok ? weld_two(left, right, out) : status;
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

int weld_meshes(const indexed_mesh& a, const indexed_mesh& b, indexed_mesh& out) {
  return guarded(out, [&] { return weld_two(a, b, out); });
}

int weld_meshes(const indexed_mesh* const* parts, std::size_t count, indexed_mesh& out) {
  return guarded(out, [&] {
    if (count == 0) {
      out = indexed_mesh{};
      return mesh_ok;
    }
    return weld_range(parts, count, out);
  });
}

}  // namespace zemcuda::fractallevelset
