#ifndef ZEMCUFRACLS_MESHER_SLAB_CUH
#define ZEMCUFRACLS_MESHER_SLAB_CUH

// The per-layer work of the whole-grid mesher, as host-and-device functions of one chunk
// of owners: the kernels run one chunk per thread, the host path loops over the chunks.
//
// A layer k of cells comes with its top plane p = k + 1. Its arrays hold one entry per
// owner (i, j), index o = i + j * (nx + 1), for the values at the points the owner owns
// (top-plane corner and z face centre, the layer's x and y face centres and cell
// centre), and the owner's edge mask and first vertex number. The bottom plane's values
// and owner records are the layer below's top ones. Owners are cut into chunks of
// chunk_owners consecutive indices; the count pass sums each chunk's vertices and
// triangles, the host turns the sums into each chunk's first vertex and triangle, and
// the fill passes walk their chunk again with running numbers: no atomics, and the
// output order is that of the owners (vertices) and cells (triangles) whatever the
// thread count.
//
// Indices here are local to the meshed box of cells (a chunk of the lattice, or all of
// it); the axes and the key fields carry the box's place in the lattice.

#include <cstdint>
#include <cstring>

#include "../core/zemcu_gridstride_walk.cuh"
#include "../core/zemcu_hostdevice.cuh"
#include "../linalg/cuvec3f.cuh"
#include "zemcufracls_lattice_key.cuh"
#include "zemcufracls_mesher_lattice.cuh"

namespace zemcuda::fractallevelset::lattice {

constexpr std::int64_t chunk_owners = 64;  // at most 64: the fills keep a chunk's owners as bits

// How far a vertex stays from both ends of its edge, in units in the last place of each
// coordinate in which the ends differ; a usable lattice's half steps are twice as wide.
constexpr int vertex_margin_ulps = 4;

// x moved n units in the last place up (n > 0) or down (n < 0) through the floats in
// their order, -0 and +0 counted as one; n must not carry x past infinity.
ZEMCU_HOSTDEVICE inline float ulps_from(float x, int n) {
  std::int32_t bits;
  std::memcpy(&bits, &x, 4);
  // The floats' order as integers: negative floats mirrored below zero.
  std::int32_t ordered = bits < 0 ? std::int32_t(0x80000000u - std::uint32_t(bits)) : bits;
  ordered += n;
  bits = ordered < 0 ? std::int32_t(0x80000000u - std::uint32_t(ordered)) : ordered;
  std::memcpy(&x, &bits, 4);
  return x;
}

// The coordinates of one axis of the lattice, by half index m (2i at sample i, 2i + 1
// halfway to sample i + 1), m counted from the meshed box's first sample (first is that
// sample's global half index).
//  - A function's grid (lattice false): lower + span * (i * step) at sample i < n,
//    exactly upper at i = n, the mean of the two neighbours halfway.
//  - A volume's lattice (lattice true): origin + spacing * (m * 0.5).
struct axis_coordinates {
  bool lattice = false;
  float lower = 0.0f, upper = 0.0f, span = 0.0f, step = 0.0f;  // a function's box
  std::int64_t n = 1;                                          // and its cells
  float origin = 0.0f, spacing = 1.0f;                         // a volume's lattice
  std::int64_t first = 0;

  ZEMCU_HOSTDEVICE float sample(std::int64_t i) const { return i >= n ? upper : lower + span * (float(i) * step); }
  ZEMCU_HOSTDEVICE float global_at(std::int64_t g) const {
    if (lattice) return origin + spacing * (float(g) * 0.5f);
    if ((g & 1) == 0) return sample(g / 2);
    return (sample(g / 2) + sample(g / 2 + 1)) * 0.5f;
  }
  ZEMCU_HOSTDEVICE float at(std::int64_t m) const { return global_at(first + m); }

  // The coordinate of the point a fraction t (in [0, 1]) of the way from half index ma
  // to mb: a volume's origin + spacing * (ma * 0.5 + (mb - ma) * 0.5 * t), a function's
  // x_a + (x_b - x_a) t; where the ends differ, held vertex_margin_ulps inside both.
  ZEMCU_HOSTDEVICE float along(std::int64_t ma, std::int64_t mb, float t) const {
    const float xa = at(ma);
    if (ma == mb) return xa;
    const float xb = at(mb);
    return along_within(ma, mb, xa, xb, margin_low(xa, xb), margin_high(xa, xb), t);
  }
  // along() with the ends' coordinates xa, xb and its bounds lo, hi already at hand.
  ZEMCU_HOSTDEVICE float along_within(std::int64_t ma, std::int64_t mb, float xa, float xb, float lo, float hi,
                                      float t) const {
    const std::int64_t ga = first + ma;
    const float x = lattice ? origin + spacing * (float(ga) * 0.5f + float(mb - ma) * 0.5f * t) : xa + (xb - xa) * t;
    return x < lo ? lo : x > hi ? hi : x;
  }
  ZEMCU_HOSTDEVICE static float margin_low(float xa, float xb) {
    return ulps_from(xa < xb ? xa : xb, vertex_margin_ulps);
  }
  ZEMCU_HOSTDEVICE static float margin_high(float xa, float xb) {
    return ulps_from(xa < xb ? xb : xa, -vertex_margin_ulps);
  }
};

// What one axis's along() needs around an owner's corner at half index m: the
// coordinates at m, m + 1 and m + 2, and the bounds for each pair of them, pair (a, b)
// at a + b - 1.
struct axis_span {
  std::int64_t m = 0;
  float x[3] = {0.0f, 0.0f, 0.0f};
  float lo[3] = {0.0f, 0.0f, 0.0f}, hi[3] = {0.0f, 0.0f, 0.0f};

  ZEMCU_HOSTDEVICE axis_span() = default;
  ZEMCU_HOSTDEVICE axis_span(const axis_coordinates& a, std::int64_t m0) : m(m0) {
    for (int d = 0; d < 3; ++d) x[d] = a.at(m0 + d);
    for (int p = 0; p < 3; ++p) {
      const int da = p == 2 ? 1 : 0, db = p == 0 ? 1 : 2;
      lo[p] = axis_coordinates::margin_low(x[da], x[db]);
      hi[p] = axis_coordinates::margin_high(x[da], x[db]);
    }
  }
  // a.along(m + da, m + db, t), a being the axis the span was made from.
  ZEMCU_HOSTDEVICE float along(const axis_coordinates& a, int da, int db, float t) const {
    if (da == db) return x[da];
    const int p = da + db - 1;
    return a.along_within(m + da, m + db, x[da], x[db], lo[p], hi[p], t);
  }
};

// An owner's column and row, stepped along a chunk without divisions.
struct owner_cursor {
  std::int64_t i, j, row;

  ZEMCU_HOSTDEVICE owner_cursor(std::int64_t o, std::int64_t nx) : i(o % (nx + 1)), j(o / (nx + 1)), row(nx + 1) {}
  ZEMCU_HOSTDEVICE void next() {
    if (++i == row) i = 0, ++j;
  }
  // n owners on (n >= 0).
  ZEMCU_HOSTDEVICE void advance(std::int64_t n) {
    for (i += n; i >= row; i -= row) ++j;
  }
};

// The mean of a face's 4 values in lattice order (x fastest, then y, then z), and the
// cell centre's from the sums of its bottom and top faces: the one definition of a
// volume's face and centre values.
ZEMCU_HOSTDEVICE inline float face_sum(float a, float b, float c, float d) { return (a + b) + (c + d); }
ZEMCU_HOSTDEVICE inline float face_mean(float a, float b, float c, float d) { return face_sum(a, b, c, d) * 0.25f; }
ZEMCU_HOSTDEVICE inline float centre_mean(float bottom_sum, float top_sum) { return (bottom_sum + top_sum) * 0.125f; }

// The pointers and sizes of one layer.
struct slab_view {
  std::int64_t nx = 0, ny = 0;
  std::int64_t layer = 0;  // k; -1 for the first step, which only numbers plane 0
  float iso = 0.0f;
  axis_coordinates ax, ay, az;
  // The key fields of the box's owner (0, 0) and of this layer's edges.
  std::int64_t key_i0 = 0, key_j0 = 0, level = 0;

  // Values: the corner and z face centre values of the bottom and top planes, and the
  // layer's x face, y face and cell centre values, one per owner. With means_of_corners
  // (a volume) only the corner planes are kept: the other values are the means of their
  // corners, computed wherever they are read by face_mean and centre_mean.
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

  // Per chunk: the count pass writes its vertices and triangles (2 ints), the fill
  // passes read them and the chunk's first vertex and first triangle (2 ints).
  std::int32_t* chunk_counts = nullptr;
  const std::int32_t* chunk_firsts = nullptr;

  // Global numbers of this slab's and the previous slab's first vertex, and the output
  // of this slab: its vertices (with their keys, when keys is not null) and triangles
  // from number 0 on.
  std::int32_t vertex_base = 0;
  std::int32_t vertex_base_prev = 0;
  cuvec3f* vertices = nullptr;
  std::uint64_t* keys = nullptr;
  std::int32_t* triangles = nullptr;

  ZEMCU_HOSTDEVICE std::int64_t owners() const { return (nx + 1) * (ny + 1); }
  ZEMCU_HOSTDEVICE std::int64_t row() const { return nx + 1; }
  ZEMCU_HOSTDEVICE std::int64_t chunks() const { return (owners() + chunk_owners - 1) / chunk_owners; }
  ZEMCU_HOSTDEVICE bool has_layer() const { return layer >= 0; }

  // The values of the points of owner o: its x face (0,1,1), y face (1,0,1), cell centre
  // (1,1,1) and the z face centres (1,1,0) and (1,1,2).
  ZEMCU_HOSTDEVICE float xface_value(std::int64_t o) const {
    if (!means_of_corners) return xface[o];
    return face_mean(corner_bottom[o], corner_bottom[o + row()], corner_top[o], corner_top[o + row()]);
  }
  ZEMCU_HOSTDEVICE float yface_value(std::int64_t o) const {
    if (!means_of_corners) return yface[o];
    return face_mean(corner_bottom[o], corner_bottom[o + 1], corner_top[o], corner_top[o + 1]);
  }
  ZEMCU_HOSTDEVICE float centre_value(std::int64_t o) const {
    if (!means_of_corners) return centre[o];
    return centre_mean(zface_sum(corner_bottom, o), zface_sum(corner_top, o));
  }
  ZEMCU_HOSTDEVICE float zface_bottom_value(std::int64_t o) const {
    return means_of_corners ? zface_sum(corner_bottom, o) * 0.25f : zface_bottom[o];
  }
  ZEMCU_HOSTDEVICE float zface_top_value(std::int64_t o) const {
    return means_of_corners ? zface_sum(corner_top, o) * 0.25f : zface_top[o];
  }
  // The sum of the 4 corners of owner o's z face in a corner plane.
  ZEMCU_HOSTDEVICE float zface_sum(const float* plane, std::int64_t o) const {
    return face_sum(plane[o], plane[o + 1], plane[o + row()], plane[o + row() + 1]);
  }

  // The value at the point h of owner o's layer.
  ZEMCU_HOSTDEVICE float point_value(std::int64_t o, half_point h) const {
    const std::int64_t q = o + h.x / 2 + (h.y / 2) * row();
    const bool odd_x = h.x & 1, odd_y = h.y & 1;
    if (!odd_x && !odd_y) return h.z == 0 ? corner_bottom[q] : corner_top[q];
    if (!odd_x) return xface_value(q);
    if (!odd_y) return yface_value(q);
    return h.z == 0 ? zface_bottom_value(q) : h.z == 2 ? zface_top_value(q) : centre_value(q);
  }

  // The 15 values of owner o's cell, in mtcube's numbering.
  ZEMCU_HOSTDEVICE void cell_values(std::int64_t o, float f[15]) const {
    for (int p = 0; p < 15; ++p) f[p] = point_value(o, cell_point_offset(p));
  }
};

// One past the last owner of chunk c of owners owners.
ZEMCU_HOSTDEVICE inline std::int64_t chunk_end(std::int64_t c, std::int64_t owners) {
  const std::int64_t end = (c + 1) * chunk_owners;
  return end < owners ? end : owners;
}

ZEMCU_HOSTDEVICE inline int popcount64(std::uint64_t x) {
#if defined(__CUDA_ARCH__)
  return __popcll(x);
#elif defined(__POPCNT__)
  return __builtin_popcountll(x);
#else
  // Bit-parallel sums where the build assumes no popcnt instruction (plain x86-64).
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

// The edges of owner (i, j) that the box has.
ZEMCU_HOSTDEVICE inline std::uint32_t edges_present(const slab_view& v, std::int64_t i, std::int64_t j) {
  return tables().edges_present[int(i < v.nx) | int(j < v.ny) << 1 | int(v.has_layer()) << 2];
}

// The edge mask of owner o at (i, j): the edges that it has and whose ends lie on two
// sides.
ZEMCU_HOSTDEVICE inline std::uint32_t owner_mask(const slab_view& v, std::int64_t o, std::int64_t i, std::int64_t j) {
  std::uint32_t m = 0;
  for (std::uint32_t present = edges_present(v, i, j); present; present &= present - 1) {
    const int e = lowest_bit(present);
    const edge_points d = tables().edges[e];
    m |= std::uint32_t((v.point_value(o, d.a) < v.iso) != (v.point_value(o, d.b) < v.iso)) << e;
  }
  return m;
}

// An owner's mask word: its edges in bits 0 to 28 and, when its cell has triangles, the
// cell's negative bits above them, which the triangle fill reuses; 0 there for a cell
// without triangles.
constexpr std::uint64_t edge_bits = (std::uint64_t(1) << edge_count) - 1;
ZEMCU_HOSTDEVICE inline std::uint64_t mask_with_signs(std::uint32_t edges, unsigned negative) {
  return edges | std::uint64_t(negative) << edge_count;
}
ZEMCU_HOSTDEVICE inline unsigned signs_of_mask(std::uint64_t m) { return unsigned(m >> edge_count) & 0x7FFFu; }

// Corner values of at most this size sum, 8 at a time, without overflow: a cell whose
// corners all lie on one side and within it has its face and centre means there too
// (rounding is monotone), which spares the count pass the means of most cells.
constexpr float corner_test_limit = 1.0e30f;

// Adds to `below` the values of r[0 .. n - 1] below iso and to `bounded` those within
// corner_test_limit (NaN is neither): branch-free, so that it vectorises.
ZEMCU_HOSTDEVICE inline void count_run_sides(const float* r, std::int64_t n, float iso, int& below, int& bounded) {
  int b = 0, w = 0;
  for (std::int64_t q = 0; q < n; ++q) {
    const float x = r[q];
    b += int(x < iso);
    w += int(x <= corner_test_limit) & int(x >= -corner_test_limit);
  }
  below += b, bounded += w;
}

// True when the corners of the cells of the n owners from `begin` on, in corner planes
// b and t, all lie on one side of iso and within corner_test_limit: the planes' runs
// from begin and begin + row, one value past each (the cells' far corners).
ZEMCU_HOSTDEVICE inline bool corner_runs_one_side(const float* b, const float* t, std::int64_t begin, std::int64_t n,
                                                  std::int64_t row, float iso) {
  int below = 0, bounded = 0;
  count_run_sides(b + begin, n + 1, iso, below, bounded);
  count_run_sides(b + begin + row, n + 1, iso, below, bounded);
  count_run_sides(t + begin, n + 1, iso, below, bounded);
  count_run_sides(t + begin + row, n + 1, iso, below, bounded);
  const int total = int(4 * (n + 1));
  return (below == 0 || below == total) && bounded == total;
}

// True when chunk c of a volume's layer of nx x ny cells, with corner planes b and t, has
// cells and their corners all lie on one side: the chunk is then decided from its corner
// runs alone, before any cell is looked at, and needs nothing written but its zero counts
// (see count_chunk for why). Its cells have their means on that side too, and an owner at
// i = nx has no points but its own corners in the two planes and the x face between them.
ZEMCU_HOSTDEVICE inline bool volume_chunk_one_side(const float* b, const float* t, std::int64_t nx, std::int64_t ny,
                                                   float iso, std::int64_t c) {
  const std::int64_t row = nx + 1, begin = c * chunk_owners, end = chunk_end(c, row * (ny + 1));
  return end <= ny * row && corner_runs_one_side(b, t, begin, end - begin, row, iso);
}

// The t of edge e's vertex from the values fa and fb at its lower and upper end: the
// midpoint where t is not a number in [0, 1] (a NaN or infinite end).
ZEMCU_HOSTDEVICE inline float vertex_fraction(float iso, float fa, float fb) {
  const float t = (iso - fa) / (fb - fa);
  return t >= 0.0f && t <= 1.0f ? t : 0.5f;
}

// Prefetching. The cells of the owners begin .. end - 1 of a chunk read entries
// begin .. end + row of the plane arrays; the owners between are those of the chunks
// that follow, most often the same thread's (the same CPU worker's in the stand-in).
// Asking for the whole band at once, before the chunk's work, keeps many lines on their
// way; without it each row's lines come one miss after another. Nothing on a GPU. The
// fills ask for their bands themselves: GCC takes a function that only prefetches for
// one without effects and drops the calls to it that it does not inline.
template <class T>
ZEMCU_HOSTDEVICE void prefetch_band(const T* p, std::int64_t begin, std::int64_t end, std::int64_t row) {
  prefetch_elements(p, begin, end + row + 1);
}

// Vertex fill of chunk c: each owner's first vertex number and its vertices' positions
// (and keys). An owner's first vertex number is read only through an edge of its mask
// that holds a vertex, so only owners with vertices get one, and most chunks, which hold
// none, are left at once. Each point's value is computed once per owner, and each axis's
// coordinates once per owner (x), row (y) or chunk (z).
ZEMCU_HOSTDEVICE inline void fill_vertices_chunk(const slab_view& v, std::int64_t c) {
  if (v.chunk_counts[2 * c] == 0) return;
  const derived_tables& tab = tables();
  const std::int64_t begin = c * chunk_owners;
  const std::int64_t end = chunk_end(c, v.owners());
  std::int32_t next = v.chunk_firsts[2 * c];
  const std::int64_t row = v.row();
  prefetch_band(static_cast<const std::uint64_t*>(v.mask), begin, end, row);
  prefetch_band(v.corner_bottom, begin, end, row);
  prefetch_band(v.corner_top, begin, end, row);
  if (!v.means_of_corners) prefetch_band(v.xface, begin, end, row), prefetch_band(v.yface, begin, end, row);
  // The first step numbers plane 0 as the top of layer -1.
  const axis_span sz(v.az, 2 * v.layer);
  axis_span sy(v.ay, 2 * (begin / row));
  // The owners with vertices as bits, branch-free: most owners of a chunk have none, and
  // a branch on each would go wrong often.
  std::uint64_t with_vertices = 0;
  for (std::int64_t q = 0; q < end - begin; ++q)
    with_vertices |= std::uint64_t((v.mask[begin + q] & edge_bits) != 0) << q;
  owner_cursor at(begin, v.nx);
  for (std::int64_t done = 0; with_vertices; with_vertices &= with_vertices - 1) {
    const int q = lowest_bit(with_vertices);
    at.advance(q - done);
    done = q;
    const std::int64_t o = begin + q;
    const std::uint32_t m = std::uint32_t(v.mask[o] & edge_bits);
    v.first[o] = next;
    if (sy.m != 2 * at.j) sy = axis_span(v.ay, 2 * at.j);
    const axis_span sx(v.ax, 2 * at.i);
    // All 15 values, branch-free, cost less than choosing the few that the edges need
    // (an owner without a cell reads past it; the arrays have room, and those values go
    // unused).
    float f[15];
    v.cell_values(o, f);
    for (std::uint32_t rest = m; rest; rest &= rest - 1) {
      const int e = lowest_bit(rest);
      const edge_points d = tab.edges[e];
      const float t = vertex_fraction(v.iso, f[tab.edge_cell_point[e][0]], f[tab.edge_cell_point[e][1]]);
      if (v.keys != nullptr) v.keys[next] = lattice_key(v.key_i0 + at.i, v.key_j0 + at.j, v.level, e);
      v.vertices[next++] = cuvec3f(sx.along(v.ax, d.a.x, d.b.x, t), sy.along(v.ay, d.a.y, d.b.y, t),
                                   sz.along(v.az, d.a.z, d.b.z, t));
    }
  }
}

// The global vertex number of the edge a cell at owner o refers to.
ZEMCU_HOSTDEVICE inline std::int32_t ref_vertex(const slab_view& v, std::int64_t o, int ref) {
  const std::int64_t q = o + ref_di(ref) + ref_dj(ref) * v.row();
  const std::uint64_t below = (std::uint64_t(1) << ref_edge(ref)) - 1;
  if (ref_row(ref)) return v.vertex_base + v.first[q] + popcount64(v.mask[q] & below);
  return v.vertex_base_prev + v.first_prev[q] + popcount64(v.mask_prev[q] & below);
}

// Writes to vertex[l] the global vertex number of every cell edge l that the signs of the
// cell at owner o, whose mask word is `word`, cross. Many triangles share each vertex, so
// each is looked up once per cell; the owner's own vertices are its consecutive numbers.
ZEMCU_HOSTDEVICE inline void cell_vertices(const slab_view& v, std::int64_t o, std::uint64_t word,
                                           std::int32_t vertex[cell_edge_count]) {
  std::uint32_t own = std::uint32_t(word & edge_bits);
  for (std::int32_t next = own ? v.vertex_base + v.first[o] : 0; own; own &= own - 1) vertex[lowest_bit(own)] = next++;
  const short* refs = tables().cell_edge_refs + edge_count;
  for (std::uint32_t others = cell_other_edges(signs_of_mask(word)); others; others &= others - 1) {
    const int l = lowest_bit(others);
    vertex[edge_count + l] = ref_vertex(v, o, refs[l]);
  }
}

// Triangle fill of chunk c: the triangles of its cells in cell order, as global vertex
// numbers.
ZEMCU_HOSTDEVICE inline void fill_triangles_chunk(const slab_view& v, std::int64_t c) {
  if (v.chunk_counts[2 * c + 1] == 0) return;
  const std::int64_t begin = c * chunk_owners;
  const std::int64_t end = chunk_end(c, v.owners());
  std::int32_t* t = v.triangles + 3 * std::int64_t(v.chunk_firsts[2 * c + 1]);
  const std::int64_t row = v.row();
  // Its own masks the chunk reads at once; the next row's it asks for.
  prefetch_elements(static_cast<const std::uint64_t*>(v.mask), begin + row, end + row + 1);
  prefetch_band(static_cast<const std::int32_t*>(v.first), begin, end, row);
  prefetch_band(v.mask_prev, begin, end, row);
  prefetch_band(v.first_prev, begin, end, row);
  for (std::int64_t o = begin; o < end; ++o) {
    const std::uint64_t word = v.mask[o];
    if (!(word & ~edge_bits)) continue;
    std::int32_t vertex[cell_edge_count];
    cell_vertices(v, o, word, vertex);
    for_each_cell_triangle(signs_of_mask(word), [&](int l0, int l1, int l2) {
      t[0] = vertex[l0];
      t[1] = vertex[l1];
      t[2] = vertex[l2];
      t += 3;
    });
  }
}

}  // namespace zemcuda::fractallevelset::lattice

#endif
