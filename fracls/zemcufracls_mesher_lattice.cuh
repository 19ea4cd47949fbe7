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
// Ownership. An item (a point, or an edge) belongs to the owner (i, j) = (floor(min a /
// 2), floor(min b / 2)) over its end points, i in [0, nx], j in [0, ny]. Its z extent
// makes it a plane item of plane p (every end at c = 2p) or a layer item of layer k
// (c in 2k .. 2k + 2, not all on one plane). Relative to its owner's corner (2i, 2j,
// 2k or 2p) an item is one of 34 slots:
//   layer slots  0 z edge (0,0,0)-(0,0,2)
//                1 x face centre (0,1,1); 2..5 it to the corners (0, 2y, 2z), y + 2z order
//                6 y face centre (1,0,1); 7..10 it to the corners (2x, 0, 2z), x + 2z order
//               11 cell centre (1,1,1); 12..19 it to the corners (2x, 2y, 2z), x + 2y + 4z
//                  order; 20..25 it to the face centres x-, x+, y-, y+, z-, z+
//   plane slots 26 corner (0,0); 27 x edge (0,0)-(2,0); 28 y edge (0,0)-(0,2)
//               29 z face centre (1,1); 30..33 it to the corners (2x, 2y), x + 2y order
// A slot holds a vertex when its item exists in the grid and the level set meets it:
// an edge whose ends lie on either side (one negative, the other above iso), or a point
// whose value is exactly iso (every edge through it that reaches a negative point then
// uses the point's vertex).
//
// Sign rule: a value v is negative when v < iso and non-negative otherwise, NaN included.
// No value is "zero" for the case analysis, so every tetrahedron is one of its cases a
// to g or none.

#include <cstdint>

#include "../core/zemcu_hostdevice.cuh"
#include "../linalg/cuvec3f.cuh"
#include "zemcufracls_mtcube.cuh"

namespace zemcuda::fractallevelset::lattice {

constexpr int slot_count = 34;
constexpr int plane_slot0 = 26;  // slots from here on are plane slots

// A reference from a cell to an item: which owner row (0: the bottom plane's owners,
// numbered with the layer below; 1: the cell's own layer's), the owner's offset from the
// cell (di, dj in 0..1) and the slot. Packed as src | di << 1 | dj << 2 | slot << 3.
ZEMCU_HOSTDEVICE inline int ref_pack(int src, int di, int dj, int slot) { return src | di << 1 | dj << 2 | slot << 3; }

// Half offsets of corner c of a cell (mtcube's numbering), 0 or 1 per axis.
ZEMCU_HOSTDEVICE inline int corner_x(int c) { return ((c + 1) >> 1) & 1; }
ZEMCU_HOSTDEVICE inline int corner_y(int c) { return (c >> 1) & 1; }
ZEMCU_HOSTDEVICE inline int corner_z(int c) { return c >> 2; }

// The reference of point p of a cell (mtcube's numbering).
ZEMCU_HOSTDEVICE inline int cell_point_ref(int p) {
  switch (p) {
    case 8: return ref_pack(1, 0, 0, 11);
    case 9: return ref_pack(1, 0, 0, 6);
    case 10: return ref_pack(1, 0, 1, 6);
    case 11: return ref_pack(1, 0, 0, 1);
    case 12: return ref_pack(1, 1, 0, 1);
    case 13: return ref_pack(0, 0, 0, 29);
    case 14: return ref_pack(1, 0, 0, 29);
    default: return ref_pack(corner_z(p), corner_x(p), corner_y(p), 26);
  }
}

// The reference of the edge between points a and b of a cell, a tetrahedron edge: the
// centre to a face centre or a corner, a face centre to a corner of its face, or a cell
// edge.
ZEMCU_HOSTDEVICE inline int cell_edge_ref(int a, int b) {
  if (a > b) {
    const int t = a;
    a = b;
    b = t;
  }
  if (a < 8 && b < 8) {  // a cell edge
    if (corner_z(a) != corner_z(b)) return ref_pack(1, corner_x(a), corner_y(a), 0);
    if (corner_x(a) != corner_x(b)) return ref_pack(corner_z(a), 0, corner_y(a), 27);
    return ref_pack(corner_z(a), corner_x(a), 0, 28);
  }
  if (a == 8) {  // the centre to a face centre, then to a corner
    static constexpr int face_slot[6] = {22, 23, 20, 21, 24, 25};
    return ref_pack(1, 0, 0, face_slot[b - 9]);
  }
  if (b == 8) return ref_pack(1, 0, 0, 12 + corner_x(a) + 2 * corner_y(a) + 4 * corner_z(a));
  // Face centre b to corner a.
  const int x = corner_x(a), y = corner_y(a), z = corner_z(a);
  switch (b) {
    case 9: return ref_pack(1, 0, 0, 7 + x + 2 * z);
    case 10: return ref_pack(1, 0, 1, 7 + x + 2 * z);
    case 11: return ref_pack(1, 0, 0, 2 + y + 2 * z);
    case 12: return ref_pack(1, 1, 0, 2 + y + 2 * z);
    case 13: return ref_pack(0, 0, 0, 30 + x + 2 * y);
    default: return ref_pack(1, 0, 0, 30 + x + 2 * y);
  }
}

// The edges of a tetrahedron by number: 0 (0,1), 1 (0,2), 2 (0,3), 3 (1,2), 4 (1,3),
// 5 (2,3), as pairs of its vertex numbers.
ZEMCU_HOSTDEVICE inline int tet_edge_end(int edge, int end) {
  static constexpr unsigned char ends[6][2] = {{0, 1}, {0, 2}, {0, 3}, {1, 2}, {1, 3}, {2, 3}};
  return ends[edge][end];
}

// Triangles of one tetrahedron whose vertex v is negative when bit v of negative_bits is
// set: returns the count (0 to 2) and points `edges` at 3 edge numbers per triangle, the
// corners in winding order. These are mt_find_triangles' cases with the first two corners
// exchanged when vertex 0 is non-negative, tabulated by the 16 sign patterns (no value
// is at 0, so only the cases a to g occur).
ZEMCU_HOSTDEVICE inline int tet_case(unsigned negative_bits, const unsigned char*& edges) {
  static constexpr unsigned char count[16] = {0, 1, 1, 2, 1, 2, 2, 1, 1, 2, 2, 1, 2, 1, 1, 0};
  static constexpr unsigned char corners[16][6] = {
      {0, 0, 0, 0, 0, 0}, {0, 1, 2, 0, 0, 0}, {3, 0, 4, 0, 0, 0}, {1, 2, 4, 3, 1, 4},
      {1, 3, 5, 0, 0, 0}, {2, 0, 5, 0, 3, 5}, {1, 0, 4, 1, 4, 5}, {2, 4, 5, 0, 0, 0},
      {4, 2, 5, 0, 0, 0}, {0, 1, 4, 4, 1, 5}, {0, 2, 5, 3, 0, 5}, {3, 1, 5, 0, 0, 0},
      {2, 1, 4, 1, 3, 4}, {0, 3, 4, 0, 0, 0}, {1, 0, 2, 0, 0, 0}, {0, 0, 0, 0, 0, 0}};
  const unsigned k = negative_bits & 15u;
  edges = corners[k];
  return count[k];
}

// cell_edge_ref of edge e of tetrahedron k of a cell, tabulated.
ZEMCU_HOSTDEVICE inline int tet_edge_ref(int k, int e) {
  static constexpr short refs[24][6] = {
      {177, 97, 105, 57, 65, 216},   {177, 105, 137, 65, 81, 3},    {177, 137, 129, 81, 73, 217},
      {177, 129, 97, 73, 57, 1},     {185, 121, 113, 69, 61, 220},  {185, 113, 145, 61, 77, 5},
      {185, 145, 153, 77, 85, 221},  {185, 153, 121, 85, 69, 7},    {161, 113, 97, 25, 17, 224},
      {161, 97, 129, 17, 33, 1},     {161, 129, 145, 33, 41, 225},  {161, 145, 113, 41, 25, 5},
      {169, 105, 121, 19, 27, 226},  {169, 121, 153, 27, 43, 7},    {169, 153, 137, 43, 35, 227},
      {169, 137, 105, 35, 19, 3},    {193, 105, 97, 248, 240, 216}, {193, 97, 113, 240, 256, 224},
      {193, 113, 121, 256, 264, 220}, {193, 121, 105, 264, 248, 226}, {201, 137, 153, 249, 265, 227},
      {201, 153, 145, 265, 257, 221}, {201, 145, 129, 257, 241, 225}, {201, 129, 137, 241, 249, 217}};
  return refs[k][e];
}

// The 15 values of a cell, their negative bits (bit p set when value p < iso) and the
// bits of the values exactly at iso.
struct cell_signs {
  unsigned negative = 0;
  unsigned at_iso = 0;
};

ZEMCU_HOSTDEVICE inline cell_signs classify_cell(const float* v, float iso) {
  cell_signs s;
  for (int p = 0; p < 15; ++p) {
    s.negative |= unsigned(v[p] < iso) << p;
    s.at_iso |= unsigned(v[p] == iso) << p;
  }
  return s;
}

// The slot mask of the owner of a cell (all its items lie in the cell), from the cell's
// signs: the slots in order with the cell points they join.
ZEMCU_HOSTDEVICE inline std::uint64_t cell_owner_mask(const cell_signs& s) {
  const unsigned neg = s.negative, iso = s.at_iso;
  const auto point = [&](int p) { return std::uint64_t(iso >> p & 1u); };
  const auto cross = [&](int a, int b) {
    const unsigned na = neg >> a & 1u, nb = neg >> b & 1u;
    const unsigned up = na ? b : a;
    return std::uint64_t((na ^ nb) & ~(iso >> up) & 1u);
  };
  static constexpr int edges[34][2] = {{0, 4},  {11, 11}, {11, 0}, {11, 3}, {11, 4}, {11, 7}, {9, 9},  {9, 0},  {9, 1},
                                {9, 4},  {9, 5},   {8, 8},  {8, 0},  {8, 1},  {8, 3},  {8, 2},  {8, 4},  {8, 5},
                                {8, 7},  {8, 6},   {8, 11}, {8, 12}, {8, 9},  {8, 10}, {8, 13}, {8, 14}, {4, 4},
                                {4, 5},  {4, 7},   {14, 14}, {14, 4}, {14, 5}, {14, 7}, {14, 6}};
  std::uint64_t m = 0;
  for (int slot = 0; slot < slot_count; ++slot) {
    const int a = edges[slot][0], b = edges[slot][1];
    m |= (a == b ? point(a) : cross(a, b)) << slot;
  }
  return m;
}

// True when the cell has no triangle: all 15 values on one side.
ZEMCU_HOSTDEVICE inline bool cell_uniform(const cell_signs& s) { return s.negative == 0 || s.negative == 0x7FFFu; }

// Calls visit(r0, r1, r2) with the item references of every triangle of a cell, cell
// triangles in tetrahedron order, a tetrahedron's first triangle before its second. A
// corner on the edge from a negative point to a point exactly at iso is that point's
// vertex; triangles that then repeat a vertex are skipped.
template <class Visit>
ZEMCU_HOSTDEVICE void for_each_cell_triangle(const cell_signs& s, Visit visit) {
  if (cell_uniform(s)) return;
  for (int k = 0; k < 24; ++k) {
    int pt[4];
    unsigned bits = 0;
    for (int j = 0; j < 4; ++j) {
      pt[j] = mtcube::tet_vertex(k, j);
      bits |= (s.negative >> pt[j] & 1u) << j;
    }
    const unsigned char* edges;
    const int n = tet_case(bits, edges);
    for (int t = 0; t < n; ++t) {
      const unsigned char* e = edges + 3 * t;
      if (s.at_iso == 0) {
        // Three distinct edges, so three distinct vertices.
        visit(tet_edge_ref(k, e[0]), tet_edge_ref(k, e[1]), tet_edge_ref(k, e[2]));
        continue;
      }
      int r[3];
      for (int c = 0; c < 3; ++c) {
        const int a = pt[tet_edge_end(e[c], 0)], b = pt[tet_edge_end(e[c], 1)];
        // The non-negative end; the vertex falls on it when its value is iso.
        const int up = (s.negative >> a & 1u) ? b : a;
        r[c] = (s.at_iso >> up & 1u) ? cell_point_ref(up) : tet_edge_ref(k, e[c]);
      }
      if (r[0] == r[1] || r[1] == r[2] || r[0] == r[2]) continue;
      visit(r[0], r[1], r[2]);
    }
  }
}

// The number of triangles of a cell, as for_each_cell_triangle visits them.
ZEMCU_HOSTDEVICE inline int count_cell_triangles(const cell_signs& s) {
  if (cell_uniform(s)) return 0;
  if (s.at_iso == 0) {
    // No vertex merges: each tetrahedron gives 1 triangle for one point apart, 2 for two.
    // Tetrahedron (centre, face centre, q_e, q_e+1) around each face's corner cycle q.
    const unsigned neg = s.negative;
    int n = 0;
    for (int f = 0; f < 6; ++f) {
      const int apex = int(neg >> 8 & 1u) + int(neg >> (9 + f) & 1u);
      int b[4];
      for (int e = 0; e < 4; ++e) b[e] = int(neg >> mtcube::tet_vertex(4 * f + e, 2) & 1u);
      for (int e = 0; e < 4; ++e) {
        const int k = apex + b[e] + b[(e + 1) & 3];
        n += k == 2 ? 2 : (k & 1);
      }
    }
    return n;
  }
  int n = 0;
  for_each_cell_triangle(s, [&](int, int, int) { ++n; });
  return n;
}

}  // namespace zemcuda::fractallevelset::lattice

#endif
