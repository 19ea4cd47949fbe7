#ifndef ZEMCUFRACLS_MESHER_LATTICE_CUH
#define ZEMCUFRACLS_MESHER_LATTICE_CUH

// The global tetrahedral lattice of a grid and who owns what on it: the internal layer
// of the whole-grid mesher, shared by its kernels and its host path.
//
// Points carry half indices (a, b, c) with a in [0, 2 nx], ...: corners have even
// components, face centres one even and two odd, cell centres three odd. The lattice
// edges are those of the 24 tetrahedra of every cell: cell edges, face centre to the
// face's corners, cell centre to the cell's corners and face centres.
//
// Ownership. An edge belongs to the owner (i, j) = (floor(min a / 2), floor(min b / 2))
// over its two ends, i in [0, nx], j in [0, ny]. Its z extent makes it a plane edge of
// plane p (both ends at c = 2p) or a layer edge of layer k (c in 2k .. 2k + 2, not both
// on one plane). Relative to its owner's corner (2i, 2j, 2k), with a plane edge of plane
// p taken as the top plane of layer p - 1, an edge is one of the 29 of `edge_table`:
// every edge of the lattice, counted once. Everything else here derives from that table:
// the edges an owner has at the lattice's sides, the edges of a cell's tetrahedra as
// references to their owners, and which edges of a cell its signs cross.
//
// Sign rule: a value v is negative (inside) when v < iso and non-negative otherwise, the
// level itself and NaN included (the mesher negates values and level to mesh "v > iso
// is inside"). No value is "zero" for the case analysis, so every tetrahedron is one of
// its cases a to g or none, and every edge with one negative end has a vertex.

#include <cstdint>

#include "../core/zemcu_hostdevice.cuh"
#include "zemcufracls_lattice_key.cuh"
#include "zemcufracls_mtcube.cuh"

namespace zemcuda::fractallevelset::lattice {

// A point by its half offsets from an owner's corner (2i, 2j, 2k), each 0, 1 or 2.
struct half_point {
  int x, y, z;
};

// An edge by its two ends, the lower lattice index first (z, then y, then x), so that
// its vertex is computed from one end whichever cell asks for it.
struct edge_points {
  half_point a, b;
};

constexpr int edge_count = lattice_edge_count;
// The edges of one cell's 24 tetrahedra: 12 cell edges, 4 from each face centre, 14
// from the cell centre.
constexpr int cell_edge_count = 50;
constexpr int plane_edge0 = 23;  // edges from here on lie in the plane z = 2

struct edge_list {
  edge_points e[edge_count];
};

// The edges of an owner, numbered as in the lattice keys.
constexpr edge_list edge_table = {{
    // Layer edges: the z cell edge;
    {{0, 0, 0}, {0, 0, 2}},
    // 1..4 the x face centre (0,1,1) to the corners (0, 2y, 2z), in y + 2z order;
    {{0, 0, 0}, {0, 1, 1}},
    {{0, 2, 0}, {0, 1, 1}},
    {{0, 1, 1}, {0, 0, 2}},
    {{0, 1, 1}, {0, 2, 2}},
    // 5..8 the y face centre (1,0,1) to the corners (2x, 0, 2z), in x + 2z order;
    {{0, 0, 0}, {1, 0, 1}},
    {{2, 0, 0}, {1, 0, 1}},
    {{1, 0, 1}, {0, 0, 2}},
    {{1, 0, 1}, {2, 0, 2}},
    // 9..16 the cell centre to the corners (2x, 2y, 2z), in x + 2y + 4z order;
    {{0, 0, 0}, {1, 1, 1}},
    {{2, 0, 0}, {1, 1, 1}},
    {{0, 2, 0}, {1, 1, 1}},
    {{2, 2, 0}, {1, 1, 1}},
    {{1, 1, 1}, {0, 0, 2}},
    {{1, 1, 1}, {2, 0, 2}},
    {{1, 1, 1}, {0, 2, 2}},
    {{1, 1, 1}, {2, 2, 2}},
    // 17..22 the cell centre to the face centres x-, x+, y-, y+, z-, z+.
    {{0, 1, 1}, {1, 1, 1}},
    {{1, 1, 1}, {2, 1, 1}},
    {{1, 0, 1}, {1, 1, 1}},
    {{1, 1, 1}, {1, 2, 1}},
    {{1, 1, 0}, {1, 1, 1}},
    {{1, 1, 1}, {1, 1, 2}},
    // Plane edges: 23 the x and 24 the y cell edge;
    {{0, 0, 2}, {2, 0, 2}},
    {{0, 0, 2}, {0, 2, 2}},
    // 25..28 the z face centre (1,1,2) to the corners (2x, 2y, 2), in x + 2y order.
    {{0, 0, 2}, {1, 1, 2}},
    {{2, 0, 2}, {1, 1, 2}},
    {{1, 1, 2}, {0, 2, 2}},
    {{1, 1, 2}, {2, 2, 2}},
}};

// The edges from the cell centre, which only their cell's tetrahedra have.
ZEMCU_HOSTDEVICE constexpr bool is_centre_edge(int e) { return e >= 9 && e <= 22; }

namespace table_detail {

ZEMCU_HOSTDEVICE constexpr bool same_point(half_point p, half_point q) { return p.x == q.x && p.y == q.y && p.z == q.z; }

// p before q in lattice order: z, then y, then x.
ZEMCU_HOSTDEVICE constexpr bool lattice_before(half_point p, half_point q) {
  return p.z != q.z ? p.z < q.z : p.y != q.y ? p.y < q.y : p.x < q.x;
}

ZEMCU_HOSTDEVICE constexpr bool table_in_lattice_order() {
  for (int e = 0; e < edge_count; ++e) {
    const edge_points& d = edge_table.e[e];
    if (!lattice_before(d.a, d.b) || ((d.a.z == 2 && d.b.z == 2) != (e >= plane_edge0))) return false;
  }
  return true;
}
static_assert(table_in_lattice_order(), "edge ends in lattice order, plane edges last");

}  // namespace table_detail

// The half offsets of point p of a cell (mtcube's numbering) from the cell's corner.
ZEMCU_HOSTDEVICE constexpr half_point cell_point_offset(int p) {
  switch (p) {
    case 8: return {1, 1, 1};
    case 9: return {1, 0, 1};
    case 10: return {1, 2, 1};
    case 11: return {0, 1, 1};
    case 12: return {2, 1, 1};
    case 13: return {1, 1, 0};
    case 14: return {1, 1, 2};
    default: return {2 * (((p + 1) >> 1) & 1), 2 * ((p >> 1) & 1), 2 * (p >> 2)};
  }
}

// The cell point (mtcube's numbering) at half offsets h of the cell's corner.
ZEMCU_HOSTDEVICE constexpr int cell_point_at(half_point h) {
  for (int p = 0; p < 15; ++p)
    if (table_detail::same_point(cell_point_offset(p), h)) return p;
  return -1;
}

// A reference from a cell to an edge: which owner row (0: the bottom plane's owners,
// numbered with the layer below; 1: the cell's own layer's), the owner's offset from the
// cell (di, dj in 0..1) and the edge. Packed as row | di << 1 | dj << 2 | edge << 3.
ZEMCU_HOSTDEVICE constexpr int ref_pack(int row, int di, int dj, int edge) { return row | di << 1 | dj << 2 | edge << 3; }
ZEMCU_HOSTDEVICE constexpr int ref_row(int ref) { return ref & 1; }
ZEMCU_HOSTDEVICE constexpr int ref_di(int ref) { return (ref >> 1) & 1; }
ZEMCU_HOSTDEVICE constexpr int ref_dj(int ref) { return (ref >> 2) & 1; }
ZEMCU_HOSTDEVICE constexpr int ref_edge(int ref) { return ref >> 3; }

// The reference of the edge between cell points p and q, which must be a lattice edge.
ZEMCU_HOSTDEVICE constexpr int cell_edge_ref(int p, int q) {
  const half_point hp = cell_point_offset(p), hq = cell_point_offset(q);
  const int di = (hp.x < hq.x ? hp.x : hq.x) / 2, dj = (hp.y < hq.y ? hp.y : hq.y) / 2;
  // An edge in the cell's bottom plane is the top plane edge of the layer below's owner.
  const int row = hp.z == 0 && hq.z == 0 ? 0 : 1, dz = row == 0 ? 2 : 0;
  const half_point a{hp.x - 2 * di, hp.y - 2 * dj, hp.z + dz}, b{hq.x - 2 * di, hq.y - 2 * dj, hq.z + dz};
  for (int e = 0; e < edge_count; ++e) {
    const edge_points& d = edge_table.e[e];
    if ((table_detail::same_point(d.a, a) && table_detail::same_point(d.b, b)) ||
        (table_detail::same_point(d.a, b) && table_detail::same_point(d.b, a)))
      return ref_pack(row, di, dj, e);
  }
  return -1;
}

// The edges of a tetrahedron by number: 0 (0,1), 1 (0,2), 2 (0,3), 3 (1,2), 4 (1,3),
// 5 (2,3), as pairs of its vertex numbers.
ZEMCU_HOSTDEVICE constexpr int tet_edge_end(int edge, int end) {
  return end == 0 ? (edge < 3 ? 0 : edge < 5 ? 1 : 2) : (edge < 3 ? edge + 1 : edge == 5 ? 3 : edge - 1);
}

// Triangles of one tetrahedron whose vertex v is negative when bit v of the index is
// set: their count (0 to 2) and 3 edge numbers per triangle, the corners in winding
// order. These are mt_find_triangles' cases with the first two corners exchanged when
// vertex 0 is non-negative, tabulated by the 16 sign patterns (no value is at 0, so only
// the cases a to g occur).
constexpr unsigned char tet_case_count[16] = {0, 1, 1, 2, 1, 2, 2, 1, 1, 2, 2, 1, 2, 1, 1, 0};
constexpr unsigned char tet_case_edges[16][6] = {
    {0, 0, 0, 0, 0, 0}, {0, 1, 2, 0, 0, 0}, {3, 0, 4, 0, 0, 0}, {1, 2, 4, 3, 1, 4},
    {1, 3, 5, 0, 0, 0}, {2, 0, 5, 0, 3, 5}, {1, 0, 4, 1, 4, 5}, {2, 4, 5, 0, 0, 0},
    {4, 2, 5, 0, 0, 0}, {0, 1, 4, 4, 1, 5}, {0, 2, 5, 3, 0, 5}, {3, 1, 5, 0, 0, 0},
    {2, 1, 4, 1, 3, 4}, {0, 3, 4, 0, 0, 0}, {1, 0, 2, 0, 0, 0}, {0, 0, 0, 0, 0, 0}};

// The tables the mesher's passes read, derived from edge_table and mtcube's tetrahedra.
struct derived_tables {
  edge_points edges[edge_count];  // edge_table
  // cell_edge_ref of edge e of tetrahedron k.
  short tet_edge_ref[24][6];
  // The cell points at the ends of each edge of the cell's own owner.
  unsigned char edge_cell_point[edge_count][2];
  // The edges an owner has, by (has a cell along x) | (along y) << 1 | (has a layer) << 2.
  std::uint32_t edges_present[8];
  // tet_case_count and tet_case_edges.
  unsigned char case_count[16];
  unsigned char case_edges[16][6];
  // The edges of a cell's tetrahedra by cell edge number: its own owner's edges are
  // numbered as there (0 to 28), the other owners' edges from 29 on. Their references
  // and their cell points.
  short cell_edge_refs[cell_edge_count];
  unsigned char cell_edge_points[cell_edge_count][2];
  // The cell points of face f's corners in cycle order: tetrahedron 4 f + e is (centre,
  // face centre, corner e, corner e + 1).
  unsigned char face_corners[6][4];
  // The triangles of the four tetrahedra of face f together, in tetrahedron order, by
  // the negative bits of the centre (bit 0), the face centre (1) and the corners (2 to
  // 5): their count and the cell edge numbers of their corners. One look-up per face.
  unsigned char face_triangle_count[6][64];
  unsigned char face_triangle_edges[6][64][24];
  // The owner edge mask of a cell's negative bits n is linear in n (each edge's bit is
  // the exclusive or of its ends'): the masks of its low byte and of its high 7 bits.
  std::uint32_t mask_of_low_signs[256];
  std::uint32_t mask_of_high_signs[128];
  // The same for the cell's edges of other owners, cell edge l at bit l - edge_count.
  std::uint32_t others_of_low_signs[256];
  std::uint32_t others_of_high_signs[128];
};

// The cell edge number of reference ref among the cell's edges l < known, or -1.
ZEMCU_HOSTDEVICE constexpr int find_cell_edge(const derived_tables& t, int known, int ref) {
  if (ref_row(ref) == 1 && ref_di(ref) == 0 && ref_dj(ref) == 0) return ref_edge(ref);
  for (int l = edge_count; l < known; ++l)
    if (t.cell_edge_refs[l] == ref) return l;
  return -1;
}

// Bit l of the result set where the ends (a[l], b[l]) of edge l < n lie on two sides of
// the cell's negative bits `negative`.
ZEMCU_HOSTDEVICE constexpr std::uint32_t crossed_of_signs(const unsigned char (*ends)[2], int n, unsigned negative) {
  std::uint32_t m = 0;
  for (int l = 0; l < n; ++l) m |= std::uint32_t((negative >> ends[l][0] ^ negative >> ends[l][1]) & 1u) << l;
  return m;
}

ZEMCU_HOSTDEVICE constexpr derived_tables derive_tables() {
  derived_tables t{};
  for (int e = 0; e < edge_count; ++e) t.cell_edge_refs[e] = short(ref_pack(1, 0, 0, e));
  int known = edge_count;
  unsigned char tet_edge_cell_edge[24][6] = {};
  for (int k = 0; k < 24; ++k) {
    for (int e = 0; e < 6; ++e) {
      const int p = mtcube::tet_vertex_of(k, tet_edge_end(e, 0)), q = mtcube::tet_vertex_of(k, tet_edge_end(e, 1));
      const int ref = cell_edge_ref(p, q);
      t.tet_edge_ref[k][e] = short(ref);
      int l = find_cell_edge(t, known, ref);
      if (l < 0 && known < cell_edge_count) {
        l = known++;
        t.cell_edge_refs[l] = short(ref);
      }
      if (l < 0) continue;  // more edges than cell_edge_count: every_tet_edge_found fails
      t.cell_edge_points[l][0] = static_cast<unsigned char>(p);
      t.cell_edge_points[l][1] = static_cast<unsigned char>(q);
      tet_edge_cell_edge[k][e] = static_cast<unsigned char>(l);
    }
    t.face_corners[k / 4][k % 4] = static_cast<unsigned char>(mtcube::tet_vertex_of(k, 2));
  }
  for (int f = 0; f < 6; ++f)
    for (unsigned n = 0; n < 64; ++n) {
      int c = 0;
      for (int e = 0; e < 4; ++e) {
        const int k = 4 * f + e;
        const unsigned b = (n & 3u) | (n >> (2 + e) & 1u) << 2 | (n >> (2 + (e + 1) % 4) & 1u) << 3;
        for (int q = 0; q < 3 * tet_case_count[b]; ++q)
          t.face_triangle_edges[f][n][c++] = tet_edge_cell_edge[k][tet_case_edges[b][q]];
      }
      t.face_triangle_count[f][n] = static_cast<unsigned char>(c / 3);
    }
  for (unsigned n = 0; n < 256; ++n) {
    t.others_of_low_signs[n] = crossed_of_signs(t.cell_edge_points + edge_count, cell_edge_count - edge_count, n);
    if (n < 128)
      t.others_of_high_signs[n] = crossed_of_signs(t.cell_edge_points + edge_count, cell_edge_count - edge_count, n << 8);
  }
  for (int b = 0; b < 16; ++b) {
    t.case_count[b] = tet_case_count[b];
    for (int c = 0; c < 6; ++c) t.case_edges[b][c] = tet_case_edges[b][c];
  }
  for (int e = 0; e < edge_count; ++e) {
    const edge_points& d = edge_table.e[e];
    t.edges[e] = d;
    t.edge_cell_point[e][0] = static_cast<unsigned char>(cell_point_at(d.a));
    t.edge_cell_point[e][1] = static_cast<unsigned char>(cell_point_at(d.b));
    const bool along_x = d.a.x > 0 || d.b.x > 0, along_y = d.a.y > 0 || d.b.y > 0, in_layer = e < plane_edge0;
    for (int w = 0; w < 8; ++w)
      if ((!along_x || (w & 1)) && (!along_y || (w & 2)) && (!in_layer || (w & 4)))
        t.edges_present[w] |= std::uint32_t(1) << e;
  }
  for (unsigned n = 0; n < 256; ++n)
    for (int e = 0; e < edge_count; ++e) {
      const unsigned a = t.edge_cell_point[e][0], b = t.edge_cell_point[e][1], high = n << 8;
      t.mask_of_low_signs[n] |= std::uint32_t((n >> a ^ n >> b) & 1u) << e;
      if (n < 128) t.mask_of_high_signs[n] |= std::uint32_t((high >> a ^ high >> b) & 1u) << e;
    }
  return t;
}

namespace table_detail {

ZEMCU_HOSTDEVICE constexpr bool every_tet_edge_found() {
  const derived_tables t = derive_tables();
  for (int k = 0; k < 24; ++k)
    for (int e = 0; e < 6; ++e)
      if (t.tet_edge_ref[k][e] < 0 || find_cell_edge(t, cell_edge_count, t.tet_edge_ref[k][e]) < 0) return false;
  // Every cell edge number is used, and its ends are those of its reference's edge.
  for (int l = edge_count; l < cell_edge_count; ++l)
    if (t.cell_edge_refs[l] == 0 || cell_edge_ref(t.cell_edge_points[l][0], t.cell_edge_points[l][1]) != t.cell_edge_refs[l])
      return false;
  for (int e = 0; e < edge_count; ++e)
    if (t.edge_cell_point[e][0] > 14 || t.edge_cell_point[e][1] > 14) return false;
  return true;
}
static_assert(every_tet_edge_found(), "every tetrahedron edge is an owner's edge");

}  // namespace table_detail

ZEMCU_HOSTDEVICE inline const derived_tables& tables() {
  static constexpr derived_tables t = derive_tables();
  return t;
}

// The negative bits of a cell's 15 values (bit p set when value p < iso).
ZEMCU_HOSTDEVICE inline unsigned cell_negative_bits(const float* v, float iso) {
  unsigned negative = 0;
  for (int p = 0; p < 15; ++p) negative |= unsigned(v[p] < iso) << p;
  return negative;
}

// The triangles of one tetrahedron's sign pattern negative_bits (see tet_case_count):
// returns their count and points `edges` at their edge numbers.
ZEMCU_HOSTDEVICE inline int tet_case(unsigned negative_bits, const unsigned char*& edges) {
  const unsigned k = negative_bits & 15u;
  edges = tables().case_edges[k];
  return tables().case_count[k];
}

// True when the cell has no triangle: all 15 values on one side.
ZEMCU_HOSTDEVICE inline bool cell_uniform(unsigned negative) { return negative == 0 || negative == 0x7FFFu; }

// The edge mask of the owner of a cell (all its edges lie in the cell), from the cell's
// negative bits: the edges whose ends lie on two sides.
ZEMCU_HOSTDEVICE inline std::uint32_t cell_owner_mask(unsigned negative) {
  const derived_tables& t = tables();
  return t.mask_of_low_signs[negative & 0xFFu] ^ t.mask_of_high_signs[negative >> 8 & 0x7Fu];
}

// The cell edges of other owners (bit l - edge_count for cell edge l) that a cell's
// negative bits cross.
ZEMCU_HOSTDEVICE inline std::uint32_t cell_other_edges(unsigned negative) {
  const derived_tables& t = tables();
  return t.others_of_low_signs[negative & 0xFFu] ^ t.others_of_high_signs[negative >> 8 & 0x7Fu];
}

// Calls visit(l0, l1, l2) with the cell edge numbers of every triangle of a cell, cell
// triangles in tetrahedron order, a tetrahedron's first triangle before its second.
template <class Visit>
ZEMCU_HOSTDEVICE void for_each_cell_triangle(unsigned negative, Visit visit) {
  if (cell_uniform(negative)) return;
  const derived_tables& tab = tables();
  for (int f = 0; f < 6; ++f) {
    const unsigned char* q = tab.face_corners[f];
    const unsigned bits = (negative >> 8 & 1u) | (negative >> (9 + f) & 1u) << 1 | (negative >> q[0] & 1u) << 2 |
                          (negative >> q[1] & 1u) << 3 | (negative >> q[2] & 1u) << 4 | (negative >> q[3] & 1u) << 5;
    const unsigned char* r = tab.face_triangle_edges[f][bits];
    for (int t = 0, n = tab.face_triangle_count[f][bits]; t < n; ++t, r += 3) visit(r[0], r[1], r[2]);
  }
}

// The number of triangles of a cell, as for_each_cell_triangle visits them: each
// tetrahedron (centre, face centre, q_e, q_e+1) around each face's corner cycle q gives
// 1 triangle for one point apart from the others and 2 for two.
ZEMCU_HOSTDEVICE inline int count_cell_triangles(unsigned negative) {
  if (cell_uniform(negative)) return 0;
  int n = 0;
  for (int f = 0; f < 6; ++f) {
    const int apex = int(negative >> 8 & 1u) + int(negative >> (9 + f) & 1u);
    int b[4];
    for (int e = 0; e < 4; ++e) b[e] = int(negative >> mtcube::tet_vertex(4 * f + e, 2) & 1u);
    for (int e = 0; e < 4; ++e) {
      const int k = apex + b[e] + b[(e + 1) & 3];
      n += k == 2 ? 2 : (k & 1);
    }
  }
  return n;
}

}  // namespace zemcuda::fractallevelset::lattice

#endif
