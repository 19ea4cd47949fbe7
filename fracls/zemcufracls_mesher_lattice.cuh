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

constexpr int layer_slots = 26;
constexpr int slot_count = 34;
constexpr int plane_slot0 = 26;

// Bits of the slot mask that belong to the plane slots.
constexpr std::uint64_t plane_slot_bits = ((std::uint64_t(1) << slot_count) - 1) & ~((std::uint64_t(1) << layer_slots) - 1);

// A reference from a cell to an item: which owner row (0: the bottom plane's owners,
// numbered with the previous slab; 1: the current slab's), the owner's offset from the
// cell (di, dj in 0..1) and the slot. Packed as src | di << 1 | dj << 2 | slot << 3.
ZEMCU_HOSTDEVICE inline int ref_pack(int src, int di, int dj, int slot) { return src | di << 1 | dj << 2 | slot << 3; }

// Half offsets, within a cell, of its 15 points (mtcube's numbering).
ZEMCU_HOSTDEVICE inline void cell_point_offset(int p, int& x, int& y, int& z) {
  if (p < 8) {
    x = (p == 1 || p == 2 || p == 5 || p == 6) ? 2 : 0;
    y = (p == 2 || p == 3 || p == 6 || p == 7) ? 2 : 0;
    z = p >= 4 ? 2 : 0;
    return;
  }
  x = 1, y = 1, z = 1;
  switch (p) {
    case 9: y = 0; break;
    case 10: y = 2; break;
    case 11: x = 0; break;
    case 12: x = 2; break;
    case 13: z = 0; break;
    case 14: z = 2; break;
    default: break;
  }
}

// The slot of a point at owner-relative half offset (x, y, z) (z in 0..1, where 0 marks
// a plane item); -1 for offsets that are not a slot point.
ZEMCU_HOSTDEVICE inline int point_slot(int x, int y, int z, bool plane) {
  if (plane) {
    if (x == 0 && y == 0) return 26;
    return 29;
  }
  if (x == 0) return 1;
  if (y == 0) return 6;
  return 11;
}

// The slot of the edge between owner-relative half offsets u and v.
ZEMCU_HOSTDEVICE inline int edge_slot(int ux, int uy, int uz, int vx, int vy, int vz, bool plane) {
  // Order the ends so that u is the more central one (more odd components).
  const int ou = (ux & 1) + (uy & 1) + (uz & 1), ov = (vx & 1) + (vy & 1) + (vz & 1);
  if (ov > ou) {
    int t = ux; ux = vx; vx = t;
    t = uy; uy = vy; vy = t;
    t = uz; uz = vz; vz = t;
  }
  if (plane) {
    if ((ux & 1) == 0) return (ux != vx) ? 27 : 28;  // a cell edge in the plane
    return 30 + vx / 2 + vy;                        // z face centre to a corner
  }
  const int o = (ux & 1) + (uy & 1) + (uz & 1);
  if (o == 0) return 0;                              // the z edge
  if (o == 2) {                                      // a side face centre to a corner
    if (ux == 0) return 2 + vy / 2 + vz;
    return 7 + vx / 2 + vz;
  }
  // The cell centre to a corner or a face centre.
  const int ovv = (vx & 1) + (vy & 1) + (vz & 1);
  if (ovv == 0) return 12 + vx / 2 + vy + 2 * vz;
  if ((vx & 1) == 0) return 20 + vx / 2;
  if ((vy & 1) == 0) return 22 + vy / 2;
  return 24 + vz / 2;
}

// The reference of point p of a cell.
ZEMCU_HOSTDEVICE inline int cell_point_ref(int p) {
  int x, y, z;
  cell_point_offset(p, x, y, z);
  const int di = x / 2, dj = y / 2;
  const bool plane = (z & 1) == 0;
  const int src = (plane && z == 0) ? 0 : 1;
  return ref_pack(src, di, dj, point_slot(x - 2 * di, y - 2 * dj, z & 1, plane));
}

// The reference of the edge between points a and b of a cell (a tetrahedron edge).
ZEMCU_HOSTDEVICE inline int cell_edge_ref(int a, int b) {
  int ax, ay, az, bx, by, bz;
  cell_point_offset(a, ax, ay, az);
  cell_point_offset(b, bx, by, bz);
  const int di = (ax < bx ? ax : bx) / 2, dj = (ay < by ? ay : by) / 2;
  const bool plane = az == bz && (az & 1) == 0;
  const int src = (plane && az == 0) ? 0 : 1;
  const int zb = plane ? az : 0;
  return ref_pack(src, di, dj, edge_slot(ax - 2 * di, ay - 2 * dj, az - zb, bx - 2 * di, by - 2 * dj, bz - zb, plane));
}

// Triangle corners of one tetrahedron, as pairs of its vertex numbers (first the end
// whose value is negative is not implied; the pair names the edge). Returns the count
// (0 to 2) and writes 6 pairs for up to 2 triangles in winding order: mt_find_triangles'
// table, with the first two corners exchanged when vertex 0 is non-negative.
ZEMCU_HOSTDEVICE inline int tet_triangle_edges(unsigned negative_bits, int e[2][3][2]) {
  tetrahedron_feinds fe;
  for (int v = 0; v < 4; ++v) fe.fvals[v] = (negative_bits >> v & 1u) ? -1.0f : 1.0f;
  const mt_case k = mt_classify(fe);
  const auto set = [&](int t, int c, int i, int j) {
    e[t][c][0] = i;
    e[t][c][1] = j;
  };
  switch (k) {
    case mt_case::a: set(0, 0, 0, 1), set(0, 1, 0, 2), set(0, 2, 0, 3); break;
    case mt_case::b:
      set(0, 0, 0, 2), set(0, 1, 0, 3), set(0, 2, 3, 1);
      set(1, 0, 1, 2), set(1, 1, 0, 2), set(1, 2, 3, 1);
      break;
    case mt_case::c:
      set(0, 0, 0, 3), set(0, 1, 0, 1), set(0, 2, 3, 2);
      set(1, 0, 0, 1), set(1, 1, 1, 2), set(1, 2, 3, 2);
      break;
    case mt_case::d: set(0, 0, 3, 0), set(0, 1, 3, 1), set(0, 2, 3, 2); break;
    case mt_case::e:
      set(0, 0, 0, 1), set(0, 1, 0, 2), set(0, 2, 3, 1);
      set(1, 0, 3, 1), set(1, 1, 0, 2), set(1, 2, 3, 2);
      break;
    case mt_case::f: set(0, 0, 2, 1), set(0, 1, 2, 0), set(0, 2, 2, 3); break;
    case mt_case::g: set(0, 0, 1, 0), set(0, 1, 1, 2), set(0, 2, 1, 3); break;
    default: return 0;
  }
  const int n = mt_case_count(k);
  if (!(negative_bits & 1u))
    for (int t = 0; t < n; ++t)
      for (int s = 0; s < 2; ++s) {
        const int x = e[t][0][s];
        e[t][0][s] = e[t][1][s];
        e[t][1][s] = x;
      }
  return n;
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
    if (bits == 0 || bits == 15) continue;
    int e[2][3][2];
    const int n = tet_triangle_edges(bits, e);
    for (int t = 0; t < n; ++t) {
      int r[3];
      for (int c = 0; c < 3; ++c) {
        const int a = pt[e[t][c][0]], b = pt[e[t][c][1]];
        // The non-negative end; the vertex falls on it when its value is iso.
        const int up = (s.negative >> a & 1u) ? b : a;
        r[c] = (s.at_iso >> up & 1u) ? cell_point_ref(up) : cell_edge_ref(a, b);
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
    int n = 0;
    for (int k = 0; k < 24; ++k) {
      int neg = 0;
      for (int j = 0; j < 4; ++j) neg += int(s.negative >> mtcube::tet_vertex(k, j) & 1u);
      n += (neg == 2) ? 2 : (neg == 1 || neg == 3) ? 1 : 0;
    }
    return n;
  }
  int n = 0;
  for_each_cell_triangle(s, [&](int, int, int) { ++n; });
  return n;
}

}  // namespace zemcuda::fractallevelset::lattice

#endif
