#ifndef ZEMCUFRACLS_MESHER_SLAB_CUH
#define ZEMCUFRACLS_MESHER_SLAB_CUH

// The per-layer work of the whole-grid mesher, as host-and-device functions of one chunk
// of owners: the kernels run one chunk per thread, the host path loops over the chunks.
//
// A layer k of cells comes with its top plane p = k + 1. Its arrays hold one entry per
// owner (i, j), index o = i + j * (nx + 1), for the values at the points the owner owns
// (top-plane corner and z face centre, the layer's x and y face centres and cell
// centre), and the owner's slot mask and first vertex number. The bottom plane's values
// and owner records are the layer below's top ones. Owners are cut into chunks of
// chunk_owners consecutive indices; the count pass sums each chunk's vertices and
// triangles, the host turns the sums into each chunk's first vertex and triangle, and
// the fill passes walk their chunk again with running numbers: no atomics, and the
// output order is that of the owners (vertices) and cells (triangles) whatever the
// thread count.

#include <cstdint>

#include "../core/zemcu_hostdevice.cuh"
#include "../linalg/cuvec3f.cuh"
#include "zemcufracls_mesher_lattice.cuh"

namespace zemcuda::fractallevelset::lattice {

constexpr std::int64_t chunk_owners = 64;

// Coordinates of the half indices along one axis: lower + (upper - lower) * (m / 2) / n
// for even m (exactly upper at the end), the midpoint of the two neighbours for odd m,
// all in float, so that every point has one position whatever cell asks for it.
struct axis_map {
  float lower = 0.0f;
  float upper = 0.0f;
  float span = 0.0f;       // upper - lower
  float step = 0.0f;       // 1 / n
  std::int64_t n = 1;

  ZEMCU_HOSTDEVICE static axis_map of(float lo, float hi, std::int64_t cells) {
    return axis_map{lo, hi, hi - lo, 1.0f / float(cells), cells};
  }
  // lower + span * (i / n) for i < n, and exactly upper for i = n.
  ZEMCU_HOSTDEVICE float corner(std::int64_t i) const { return i >= n ? upper : lower + span * (float(i) * step); }
  ZEMCU_HOSTDEVICE float at(std::int64_t m) const {
    if ((m & 1) == 0) return corner(m / 2);
    return (corner(m / 2) + corner(m / 2 + 1)) * 0.5f;
  }
};

// An owner's column and row, stepped along a chunk without divisions.
struct owner_cursor {
  std::int64_t i, j, row;

  ZEMCU_HOSTDEVICE owner_cursor(std::int64_t o, std::int64_t nx) : i(o % (nx + 1)), j(o / (nx + 1)), row(nx + 1) {}
  ZEMCU_HOSTDEVICE void next() {
    if (++i == row) i = 0, ++j;
  }
};

// The pointers and sizes of one layer.
struct slab_view {
  std::int64_t nx = 0, ny = 0;
  std::int64_t layer = 0;       // k; -1 for the first step, which only numbers plane 0
  float iso = 0.0f;
  axis_map ax, ay, az;

  // Values: the corner and z face centre values of the bottom and top planes, and the
  // layer's x face, y face and cell centre values, one per owner. With means_of_corners
  // (a volume) only the corner planes are kept: the other values are the means of their
  // corners, computed wherever they are read, in one order, so always to the same bits.
  bool means_of_corners = false;
  const float* corner_bottom = nullptr;
  const float* corner_top = nullptr;
  const float* zface_bottom = nullptr;
  const float* zface_top = nullptr;
  const float* xface = nullptr;
  const float* yface = nullptr;
  const float* centre = nullptr;

  // Owner records: the previous slab's (bottom plane) and this slab's.
  const std::uint64_t* mask_prev = nullptr;
  const std::int32_t* first_prev = nullptr;
  std::uint64_t* mask = nullptr;
  std::int32_t* first = nullptr;

  // Per chunk: the count pass writes vertices, triangles and point vertices (3 ints);
  // the fill passes read them and each chunk's first vertex and first triangle (2 ints).
  std::int32_t* chunk_counts = nullptr;
  const std::int32_t* chunk_firsts = nullptr;

  // Global numbers of this slab's and the previous slab's first vertex, and the output
  // of this slab: its vertices and triangles from number 0 on.
  std::int32_t vertex_base = 0;
  std::int32_t vertex_base_prev = 0;
  cuvec3f* vertices = nullptr;
  std::int32_t* triangles = nullptr;

  ZEMCU_HOSTDEVICE std::int64_t owners() const { return (nx + 1) * (ny + 1); }
  ZEMCU_HOSTDEVICE std::int64_t chunks() const { return (owners() + chunk_owners - 1) / chunk_owners; }
  ZEMCU_HOSTDEVICE bool has_layer() const { return layer >= 0; }

  // The values of owner o's points: its x face (0,1,1), y face (1,0,1) and cell centre
  // (1,1,1), and the z face centres (1,1,0) and (1,1,2). Means of corners: ((a + b) +
  // (c + d)) * 0.25 with the face's corners in lattice order (x fastest, then y, then z),
  // and the centre's 8 as its bottom and top faces' sums, (bottom + top) * 0.125.
  ZEMCU_HOSTDEVICE float xface_value(std::int64_t o) const {
    if (!means_of_corners) return xface[o];
    const std::int64_t row = nx + 1;
    return ((corner_bottom[o] + corner_bottom[o + row]) + (corner_top[o] + corner_top[o + row])) * 0.25f;
  }
  ZEMCU_HOSTDEVICE float yface_value(std::int64_t o) const {
    if (!means_of_corners) return yface[o];
    return ((corner_bottom[o] + corner_bottom[o + 1]) + (corner_top[o] + corner_top[o + 1])) * 0.25f;
  }
  ZEMCU_HOSTDEVICE float centre_value(std::int64_t o) const {
    if (!means_of_corners) return centre[o];
    return (face_sum(corner_bottom, o) + face_sum(corner_top, o)) * 0.125f;
  }
  ZEMCU_HOSTDEVICE float zface_bottom_value(std::int64_t o) const {
    return means_of_corners ? face_sum(corner_bottom, o) * 0.25f : zface_bottom[o];
  }
  ZEMCU_HOSTDEVICE float zface_top_value(std::int64_t o) const {
    return means_of_corners ? face_sum(corner_top, o) * 0.25f : zface_top[o];
  }
  // The sum of the 4 corners of owner o's z face in a corner plane.
  ZEMCU_HOSTDEVICE float face_sum(const float* plane, std::int64_t o) const {
    const std::int64_t row = nx + 1;
    return (plane[o] + plane[o + 1]) + (plane[o + row] + plane[o + row + 1]);
  }
};

// One past the last owner of chunk c of owners owners.
ZEMCU_HOSTDEVICE inline std::int64_t chunk_end(std::int64_t c, std::int64_t owners) {
  const std::int64_t end = (c + 1) * chunk_owners;
  return end < owners ? end : owners;
}

// The value of the item point of slot s at owner o (slot points only).
ZEMCU_HOSTDEVICE inline float point_value(const slab_view& v, std::int64_t o, int slot) {
  switch (slot) {
    case 1: return v.xface_value(o);
    case 6: return v.yface_value(o);
    case 11: return v.centre_value(o);
    case 26: return v.corner_top[o];
    default: return v.zface_top_value(o);
  }
}

// A point of the lattice relative to an owner: half offsets and which value it has.
struct lattice_point {
  int x, y, z;     // half offsets from the owner's corner (2i, 2j, 2k); z in 0..2
  float value;
};

// Value at a corner (x, y in {0, 2}, z in {0, 2}) of owner o's layer.
ZEMCU_HOSTDEVICE inline float corner_value(const slab_view& v, std::int64_t o, int x, int y, int z) {
  const std::int64_t q = o + x / 2 + (y / 2) * (v.nx + 1);
  return z == 0 ? v.corner_bottom[q] : v.corner_top[q];
}

// The two end points of the edge of slot s at owner o (edge slots only), the lower
// lattice index first (z, then y, then x), so that its vertex is computed in one order.
ZEMCU_HOSTDEVICE inline void edge_ends(const slab_view& v, std::int64_t o, int s, lattice_point& a,
                                       lattice_point& b) {
  const std::int64_t row = v.nx + 1;
  const auto corner = [&](int x, int y, int z) { return lattice_point{x, y, z, corner_value(v, o, x, y, z)}; };
  if (s >= plane_slot0) {
    // Plane items sit on the top plane: z offset 2.
    switch (s) {
      case 27: a = corner(0, 0, 2), b = corner(2, 0, 2); return;
      case 28: a = corner(0, 0, 2), b = corner(0, 2, 2); return;
      default: {
        const int c = s - 30;
        const lattice_point f{1, 1, 2, v.zface_top_value(o)};
        const lattice_point q = corner(2 * (c & 1), 2 * (c >> 1), 2);
        // The corners (0,0), (2,0) lie below the centre's row, (0,2), (2,2) above it.
        if (c < 2) a = q, b = f; else a = f, b = q;
        return;
      }
    }
  }
  if (s == 0) {
    a = corner(0, 0, 0), b = corner(0, 0, 2);
    return;
  }
  if (s >= 2 && s <= 5) {
    const int c = s - 2;
    const lattice_point f{0, 1, 1, v.xface_value(o)};
    const lattice_point q = corner(0, 2 * (c & 1), 2 * (c >> 1));
    if (c < 2) a = q, b = f; else a = f, b = q;
    return;
  }
  if (s >= 7 && s <= 10) {
    const int c = s - 7;
    const lattice_point f{1, 0, 1, v.yface_value(o)};
    const lattice_point q = corner(2 * (c & 1), 0, 2 * (c >> 1));
    if (c < 2) a = q, b = f; else a = f, b = q;
    return;
  }
  const lattice_point m{1, 1, 1, v.centre_value(o)};
  if (s >= 12 && s <= 19) {
    const int c = s - 12;
    const lattice_point q = corner(2 * (c & 1), 2 * (c >> 1 & 1), 2 * (c >> 2));
    if (c < 4) a = q, b = m; else a = m, b = q;
    return;
  }
  // The cell centre to a face centre: x-, x+ and y-, y+ share the centre's plane and
  // order by y then x; z- lies below, z+ above.
  switch (s) {
    case 20: a = lattice_point{0, 1, 1, v.xface_value(o)}, b = m; return;
    case 21: a = m, b = lattice_point{2, 1, 1, v.xface_value(o + 1)}; return;
    case 22: a = lattice_point{1, 0, 1, v.yface_value(o)}, b = m; return;
    case 23: a = m, b = lattice_point{1, 2, 1, v.yface_value(o + row)}; return;
    case 24: a = lattice_point{1, 1, 0, v.zface_bottom_value(o)}, b = m; return;
    default: a = m, b = lattice_point{1, 1, 2, v.zface_top_value(o)}; return;
  }
}

// The slot mask of owner o: the slots whose items exist and hold a vertex.
ZEMCU_HOSTDEVICE inline std::uint64_t owner_mask(const slab_view& v, std::int64_t o, std::int64_t i, std::int64_t j) {
  const bool in_x = i < v.nx, in_y = j < v.ny;
  const float iso = v.iso;
  std::uint64_t m = 0;
  const auto crosses = [iso](float fa, float fb) {
    // One end negative, the other not (NaN included) and not exactly at iso, where the
    // vertex is its point's.
    const bool na = fa < iso, nb = fb < iso;
    return na != nb && (na ? fb : fa) != iso;
  };
  // Slots that exist for this owner: plane slots always (within the x and y extent),
  // layer slots only when there is a layer.
  std::uint64_t exists = (std::uint64_t(1) << 26);
  if (in_x) exists |= std::uint64_t(1) << 27;
  if (in_y) exists |= std::uint64_t(1) << 28;
  if (in_x && in_y) exists |= std::uint64_t(0x1F) << 29;
  if (v.has_layer()) {
    exists |= 1;
    if (in_y) exists |= std::uint64_t(0x3E);
    if (in_x) exists |= std::uint64_t(0x7C0);
    if (in_x && in_y) exists |= std::uint64_t(0x3FFF800);
  }
  for (int s = 0; s < slot_count; ++s) {
    if (!(exists >> s & 1u)) continue;
    if (s == 1 || s == 6 || s == 11 || s == 26 || s == 29) {
      if (point_value(v, o, s) == iso) m |= std::uint64_t(1) << s;
      continue;
    }
    lattice_point a, b;
    edge_ends(v, o, s, a, b);
    if (crosses(a.value, b.value)) m |= std::uint64_t(1) << s;
  }
  return m;
}

ZEMCU_HOSTDEVICE inline int popcount64(std::uint64_t x) {
#if defined(__CUDA_ARCH__)
  return __popcll(x);
#else
  // Bit-parallel sums: no popcnt instruction is assumed of the host.
  x = x - ((x >> 1) & 0x5555555555555555ull);
  x = (x & 0x3333333333333333ull) + ((x >> 2) & 0x3333333333333333ull);
  x = (x + (x >> 4)) & 0x0F0F0F0F0F0F0F0Full;
  return int((x * 0x0101010101010101ull) >> 56);
#endif
}

// The index of the lowest set bit of x, which must not be 0.
ZEMCU_HOSTDEVICE inline int lowest_bit(std::uint64_t x) {
#if defined(__CUDA_ARCH__)
  return __ffsll(static_cast<long long>(x)) - 1;
#else
  return __builtin_ctzll(x);
#endif
}

// The 15 values of cell (i, j) of the slab's layer, in mtcube's numbering.
ZEMCU_HOSTDEVICE inline void cell_values(const slab_view& v, std::int64_t o, float f[15]) {
  const std::int64_t row = v.nx + 1;
  f[0] = v.corner_bottom[o];
  f[1] = v.corner_bottom[o + 1];
  f[2] = v.corner_bottom[o + 1 + row];
  f[3] = v.corner_bottom[o + row];
  f[4] = v.corner_top[o];
  f[5] = v.corner_top[o + 1];
  f[6] = v.corner_top[o + 1 + row];
  f[7] = v.corner_top[o + row];
  f[8] = v.centre_value(o);
  f[9] = v.yface_value(o);
  f[10] = v.yface_value(o + row);
  f[11] = v.xface_value(o);
  f[12] = v.xface_value(o + 1);
  f[13] = v.zface_bottom_value(o);
  f[14] = v.zface_top_value(o);
}

// An owner's mask word: its slots in bits 0 to 33 and, when its cell has triangles, the
// cell's signs above them (negative bits from bit 34, at-iso bits from bit 49), which the
// triangle fill reuses; 0 there for a cell without triangles.
constexpr std::uint64_t slot_bits = (std::uint64_t(1) << slot_count) - 1;
ZEMCU_HOSTDEVICE inline std::uint64_t mask_with_signs(std::uint64_t slots, const cell_signs& s) {
  return slots | std::uint64_t(s.negative) << slot_count | std::uint64_t(s.at_iso) << (slot_count + 15);
}
ZEMCU_HOSTDEVICE inline cell_signs signs_of_mask(std::uint64_t m) {
  cell_signs s;
  s.negative = unsigned(m >> slot_count) & 0x7FFFu;
  s.at_iso = unsigned(m >> (slot_count + 15)) & 0x7FFFu;
  return s;
}

// Count pass of chunk c: every owner's mask, and the chunk's vertices, triangles and
// point vertices.
ZEMCU_HOSTDEVICE inline void count_chunk(const slab_view& v, std::int64_t c) {
  std::int32_t vertices = 0, triangles = 0, points = 0;
  constexpr std::uint64_t point_bits = (std::uint64_t(1) << 1) | (std::uint64_t(1) << 6) |
                                       (std::uint64_t(1) << 11) | (std::uint64_t(1) << 26) |
                                       (std::uint64_t(1) << 29);
  const std::int64_t begin = c * chunk_owners, end = chunk_end(c, v.owners()), row = v.nx + 1;
  // First, branch-free so that it vectorises, which cells lie on one side with no value
  // at iso: everything an owner holds lies in its cell, so such an owner has no vertex
  // either. Most cells are such. Owners on the last row and column read past their
  // cell here (the arrays have room) and are decided below. The counts are read only
  // for owners with a cell, so only when there is a layer.
  std::int32_t negative[chunk_owners], at_iso[chunk_owners];
  const float iso = v.iso;
  const std::int64_t n = end - begin;
  // Counts the values of owner q's cell below and at iso, in one loop over the owners.
  const auto tally = [&](std::int64_t q, const float (&f)[15]) {
    std::int32_t below = 0, level = 0;
    for (float x : f) {
      below += x < iso;
      level += x == iso;
    }
    negative[q] = below;
    at_iso[q] = level;
  };
  if (v.has_layer()) {
    const float *b = v.corner_bottom + begin, *t = v.corner_top + begin;
    if (v.means_of_corners) {
      // The 8 corners and the 7 means from them, as the value functions compute them.
      for (std::int64_t q = 0; q < n; ++q) {
        const float b0 = b[q], b1 = b[q + 1], b2 = b[q + row], b3 = b[q + row + 1];
        const float t0 = t[q], t1 = t[q + 1], t2 = t[q + row], t3 = t[q + row + 1];
        const float b01 = b0 + b1, b23 = b2 + b3, t01 = t0 + t1, t23 = t2 + t3;
        const float bottom = b01 + b23, top = t01 + t23;
        tally(q, {b0, b1, b2, b3, t0, t1, t2, t3, (bottom + top) * 0.125f, (b01 + t01) * 0.25f, (b23 + t23) * 0.25f,
                  ((b0 + b2) + (t0 + t2)) * 0.25f, ((b1 + b3) + (t1 + t3)) * 0.25f, bottom * 0.25f, top * 0.25f});
      }
    } else {
      const float *m = v.centre + begin, *y = v.yface + begin, *x = v.xface + begin;
      const float *zb = v.zface_bottom + begin, *zt = v.zface_top + begin;
      for (std::int64_t q = 0; q < n; ++q)
        tally(q, {b[q], b[q + 1], b[q + row], b[q + row + 1], t[q], t[q + 1], t[q + row], t[q + row + 1], m[q], y[q],
                  y[q + row], x[q], x[q + 1], zb[q], zt[q]});
    }
  }
  const auto one_side = [&](std::int64_t q) { return (negative[q] == 0 || negative[q] == 15) && at_iso[q] == 0; };
  if (v.has_layer() && end <= v.ny * row) {
    // A chunk of cells that all lie on one side writes nothing, not even its owners'
    // (empty) masks: most chunks are such, and a mask is read only by its own chunk's
    // fill passes, which leave a chunk without vertices or triangles at once, and
    // through slots that hold a vertex.
    bool nothing = true;
    owner_cursor at(begin, v.nx);
    for (std::int64_t q = 0; q < n && nothing; ++q, at.next()) nothing = at.i != v.nx && one_side(q);
    if (nothing) {
      v.chunk_counts[3 * c] = v.chunk_counts[3 * c + 1] = v.chunk_counts[3 * c + 2] = 0;
      return;
    }
  }
  owner_cursor at(begin, v.nx);
  for (std::int64_t o = begin; o < end; ++o, at.next()) {
    const bool has_cell = v.has_layer() && at.i != v.nx && at.j != v.ny;
    const std::int64_t q = o - begin;
    if (has_cell && one_side(q)) {
      v.mask[o] = 0;
      continue;
    }
    std::int32_t n = 0;
    std::uint64_t m;
    cell_signs s;
    if (has_cell) {
      float f[15];
      cell_values(v, o, f);
      s = classify_cell(f, iso);
      n = count_cell_triangles(s);
      m = cell_owner_mask(s);
    } else {
      m = owner_mask(v, o, at.i, at.j);
    }
    v.mask[o] = n > 0 ? mask_with_signs(m, s) : m;
    vertices += popcount64(m);
    points += popcount64(m & point_bits);
    triangles += n;
  }
  v.chunk_counts[3 * c] = vertices;
  v.chunk_counts[3 * c + 1] = triangles;
  v.chunk_counts[3 * c + 2] = points;
}

// Position of the vertex of slot s at owner o.
ZEMCU_HOSTDEVICE inline cuvec3f slot_position(const slab_view& v, std::int64_t o, std::int64_t i, std::int64_t j,
                                              int s) {
  const std::int64_t kz = 2 * (v.layer < 0 ? 0 : v.layer);
  const auto position = [&](int x, int y, int z) {
    return cuvec3f(v.ax.at(2 * i + x), v.ay.at(2 * j + y), v.az.at(kz + z));
  };
  if (s == 1 || s == 6 || s == 11 || s == 26 || s == 29) {
    switch (s) {
      case 1: return position(0, 1, 1);
      case 6: return position(1, 0, 1);
      case 11: return position(1, 1, 1);
      case 26: return v.has_layer() ? position(0, 0, 2) : position(0, 0, 0);
      default: return v.has_layer() ? position(1, 1, 2) : position(1, 1, 0);
    }
  }
  lattice_point a, b;
  edge_ends(v, o, s, a, b);
  // The first slab numbers plane 0 as its "top": its items lie at z offset 0.
  const int dz = v.has_layer() ? 0 : -2;
  const cuvec3f pa = position(a.x, a.y, a.z + dz), pb = position(b.x, b.y, b.z + dz);
  float t = (v.iso - a.value) / (b.value - a.value);
  // A NaN end (non-negative by the sign rule) has no crossing point: take the midpoint.
  if (!(t >= 0.0f && t <= 1.0f)) t = 0.5f;
  return pa + (pb - pa) * t;
}

// Vertex fill of chunk c: each owner's first vertex number and its vertices' positions.
// Most chunks hold no vertex and are left at once: an owner's first vertex number is
// read only through a slot of its mask that holds a vertex.
ZEMCU_HOSTDEVICE inline void fill_vertices_chunk(const slab_view& v, std::int64_t c) {
  if (v.chunk_counts[3 * c] == 0) return;
  const std::int64_t begin = c * chunk_owners;
  const std::int64_t end = chunk_end(c, v.owners());
  std::int32_t next = v.chunk_firsts[2 * c];
  owner_cursor at(begin, v.nx);
  for (std::int64_t o = begin; o < end; ++o, at.next()) {
    v.first[o] = next;
    for (std::uint64_t m = v.mask[o] & slot_bits; m; m &= m - 1) {
      v.vertices[next++] = slot_position(v, o, at.i, at.j, lowest_bit(m));
    }
  }
}

// The global vertex number of the item a cell at owner o refers to.
ZEMCU_HOSTDEVICE inline std::int32_t ref_vertex(const slab_view& v, std::int64_t o, int ref) {
  const std::int64_t q = o + ((ref >> 1) & 1) + ((ref >> 2) & 1) * (v.nx + 1);
  const int slot = ref >> 3;
  const std::uint64_t below = (std::uint64_t(1) << slot) - 1;
  if (ref & 1) return v.vertex_base + v.first[q] + popcount64(v.mask[q] & below);
  return v.vertex_base_prev + v.first_prev[q] + popcount64(v.mask_prev[q] & below);
}

// Triangle fill of chunk c: the triangles of its cells in cell order, as global vertex
// numbers.
ZEMCU_HOSTDEVICE inline void fill_triangles_chunk(const slab_view& v, std::int64_t c) {
  if (v.chunk_counts[3 * c + 1] == 0) return;
  const std::int64_t begin = c * chunk_owners;
  const std::int64_t end = chunk_end(c, v.owners());
  std::int32_t next = v.chunk_firsts[2 * c + 1];
  for (std::int64_t o = begin; o < end; ++o) {
    const std::uint64_t word = v.mask[o];
    if (!(word & ~slot_bits)) continue;
    for_each_cell_triangle(signs_of_mask(word), [&](int r0, int r1, int r2) {
      std::int32_t* t = v.triangles + 3 * std::int64_t(next++);
      t[0] = ref_vertex(v, o, r0);
      t[1] = ref_vertex(v, o, r1);
      t[2] = ref_vertex(v, o, r2);
    });
  }
}

}  // namespace zemcuda::fractallevelset::lattice

#endif
