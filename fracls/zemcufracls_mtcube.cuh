#ifndef ZEMCUFRACLS_MTCUBE_CUH
#define ZEMCUFRACLS_MTCUBE_CUH

// One cell of the mesher's grid and its triangulation by marching tetrahedra.
//
// mt_count_triangles and mt_find_triangles decide, from the signs of the level-set
// values at a tetrahedron's four vertices, how the zero level set crosses it (0, 1 or 2
// triangles, vertices placed on the edges by linear interpolation). mtcube splits an
// axis-aligned box into 24 tetrahedra around its centre and its 6 face centres and runs
// that analysis over all of them: count the cell's triangles, append them to a flat
// buffer (9 floats per triangle, vertex by vertex, x, y, z), or add up their areas.
// Everything here except the two self-tests is host-and-device and single precision,
// so the same code runs per cell in a kernel or on a CPU thread.

#include <cstdint>

#include "../core/zemcu_hostdevice.cuh"
#include "../linalg/cuvec3f.cuh"
#include "zemcufracls_misc.cuh"
#include "zemcufracls_tetrahedron.cuh"

namespace zemcuda::fractallevelset {

// The cases of the analysis, named after the table below.
enum class mt_case : std::int32_t { none, z012, z013, z023, z123, a, b, c, d, e, f, g };

// The case of a tetrahedron whose vertex k has the value fe.fvals[k] (fe.inds is not
// read). With s_k = isignf(fvals[k]) and c_k ("vertex k crosses vertex 0") true when
// s_0 is not 0 and s_k = -s_0, the first case that applies, in this order:
//   z012  s_0 = s_1 = s_2 = 0, s_3 not 0      a  c_1,  c_2,  c_3
//   z013  s_0 = s_1 = s_3 = 0, s_2 not 0      b  !c_1, c_2,  c_3
//   z023  s_0 = s_2 = s_3 = 0, s_1 not 0      c  c_1,  !c_2, c_3
//   z123  s_1 = s_2 = s_3 = 0, s_0 not 0      d  !c_1, !c_2, c_3
//                                             e  c_1,  c_2,  !c_3
//                                             f  !c_1, c_2,  !c_3
//                                             g  c_1,  !c_2, !c_3
// and none otherwise. A value of 0 (or NaN) never crosses: in cases a to g such a vertex
// sits on vertex 0's side, and with s_0 = 0 only the zero-face cases give triangles.
ZEMCU_HOSTDEVICE inline mt_case mt_classify(const tetrahedron_feinds& fe) {
  const int s0 = isignf(fe.fvals[0]);
  const int s1 = isignf(fe.fvals[1]);
  const int s2 = isignf(fe.fvals[2]);
  const int s3 = isignf(fe.fvals[3]);
  if (s0 == 0 && s1 == 0 && s2 == 0 && s3 != 0) return mt_case::z012;
  if (s0 == 0 && s1 == 0 && s3 == 0 && s2 != 0) return mt_case::z013;
  if (s0 == 0 && s2 == 0 && s3 == 0 && s1 != 0) return mt_case::z023;
  if (s1 == 0 && s2 == 0 && s3 == 0 && s0 != 0) return mt_case::z123;
  const bool c1 = s0 != 0 && s1 == -s0;
  const bool c2 = s0 != 0 && s2 == -s0;
  const bool c3 = s0 != 0 && s3 == -s0;
  if (c1 && c2 && c3) return mt_case::a;
  if (!c1 && c2 && c3) return mt_case::b;
  if (c1 && !c2 && c3) return mt_case::c;
  if (!c1 && !c2 && c3) return mt_case::d;
  if (c1 && c2 && !c3) return mt_case::e;
  if (!c1 && c2 && !c3) return mt_case::f;
  if (c1 && !c2 && !c3) return mt_case::g;
  return mt_case::none;
}

// Triangles of a case: 2 where the level set cuts a quadrilateral (b, c, e), 0 for
// none, 1 otherwise.
ZEMCU_HOSTDEVICE inline std::int32_t mt_case_count(mt_case k) {
  switch (k) {
    case mt_case::none:
      return 0;
    case mt_case::b:
    case mt_case::c:
    case mt_case::e:
      return 2;
    default:
      return 1;
  }
}

// The number of triangles (0, 1 or 2) that mt_find_triangles gives for fe; computes no
// points.
ZEMCU_HOSTDEVICE inline std::int32_t mt_count_triangles(const tetrahedron_feinds& fe) {
  return mt_case_count(mt_classify(fe));
}

// E(i, j): the point of the edge from t.p[i] to t.p[j] where the linear interpolation of
// the values fi, fj is 0, as p[i] * (fi / d + 1) + p[j] * ((-fi) / d) with d = fj - fi.
// Exactly p[i] when fi is 0 and p[j] when fj is 0; E(j, i) may differ in the last bits.
// fi and fj must not both be 0.
ZEMCU_HOSTDEVICE inline cuvec3f mt_edge_point(const tetrahedron& t, const tetrahedron_feinds& fe, int i, int j) {
  const float fi = fe.fvals[i];
  const float fj = fe.fvals[j];
  const float d = fj - fi;
  float wi = fi / d;
  wi = wi + 1.0f;
  const float wj = (-fi) / d;
  return t.p[i] * wi + t.p[j] * wj;
}

ZEMCU_HOSTDEVICE inline void mt_set_triangle(triangle& t, const cuvec3f& v0, const cuvec3f& v1, const cuvec3f& v2) {
  t.p[0] = v0;
  t.p[1] = v1;
  t.p[2] = v2;
}

ZEMCU_HOSTDEVICE inline void mt_exchange_first_two(triangle& t) {
  const cuvec3f v = t.p[0];
  t.p[0] = t.p[1];
  t.p[1] = v;
}

// Writes the triangles of the zero level set in tetrahedron t, whose vertex k has the
// value fe.fvals[k], into t1 (and t2 for a second one) and returns their number,
// always mt_count_triangles(fe). With p = t.p and E as mt_edge_point, before the
// exchange below:
//   z012  (p0, p1, p2) if s_3 = +1, (p1, p0, p2) if s_3 = -1
//   z013  (p1, p0, p3) if s_2 = +1, (p0, p1, p3) if s_2 = -1
//   z023  (p0, p2, p3) if s_1 = +1, (p2, p0, p3) if s_1 = -1
//   z123  (p1, p2, p3)
//   a     (E01, E02, E03)
//   b     (E02, E03, E31) and (E12, E02, E31)
//   c     (E03, E01, E32) and (E01, E12, E32)
//   d     (E30, E31, E32)
//   e     (E01, E02, E31) and (E31, E02, E32)
//   f     (E21, E20, E23)
//   g     (E10, E12, E13)
// When a triangle was found and s_0 = +1, vertices 0 and 1 of t1 are exchanged, and so
// are those of t2 even when it was not written. With no triangle t1 and t2 are left as
// they were.
//
// Winding, one rule for every case: in a tetrahedron of positive volume the right-hand
// normal of each triangle points toward the vertices with positive values and away
// from those with negative values; a zero face (three vertices at 0) faces the fourth
// vertex when its value is positive and turns away from it when negative. The table is
// written for a negative vertex 0 (or one at 0), and the exchange turns every triangle
// around when vertex 0 is positive instead.
//
// A vertex at 0 makes the edge points through it coincide with it, so some triangles
// have zero area (the pattern (-, 0, +, +), say, gives case b with t2 degenerate).
ZEMCU_HOSTDEVICE inline std::int32_t mt_find_triangles(const tetrahedron& t, const tetrahedron_feinds& fe,
                                                       triangle& t1, triangle& t2) {
  const cuvec3f* p = t.p;
  const auto E = [&](int i, int j) { return mt_edge_point(t, fe, i, j); };
  const mt_case k = mt_classify(fe);
  switch (k) {
    case mt_case::none:
      return 0;
    case mt_case::z012:
      if (isignf(fe.fvals[3]) > 0)
        mt_set_triangle(t1, p[0], p[1], p[2]);
      else
        mt_set_triangle(t1, p[1], p[0], p[2]);
      break;
    case mt_case::z013:
      if (isignf(fe.fvals[2]) > 0)
        mt_set_triangle(t1, p[1], p[0], p[3]);
      else
        mt_set_triangle(t1, p[0], p[1], p[3]);
      break;
    case mt_case::z023:
      if (isignf(fe.fvals[1]) > 0)
        mt_set_triangle(t1, p[0], p[2], p[3]);
      else
        mt_set_triangle(t1, p[2], p[0], p[3]);
      break;
    case mt_case::z123:
      mt_set_triangle(t1, p[1], p[2], p[3]);
      break;
    case mt_case::a:
      mt_set_triangle(t1, E(0, 1), E(0, 2), E(0, 3));
      break;
    case mt_case::b:
      mt_set_triangle(t1, E(0, 2), E(0, 3), E(3, 1));
      mt_set_triangle(t2, E(1, 2), E(0, 2), E(3, 1));
      break;
    case mt_case::c:
      mt_set_triangle(t1, E(0, 3), E(0, 1), E(3, 2));
      mt_set_triangle(t2, E(0, 1), E(1, 2), E(3, 2));
      break;
    case mt_case::d:
      mt_set_triangle(t1, E(3, 0), E(3, 1), E(3, 2));
      break;
    case mt_case::e:
      mt_set_triangle(t1, E(0, 1), E(0, 2), E(3, 1));
      mt_set_triangle(t2, E(3, 1), E(0, 2), E(3, 2));
      break;
    case mt_case::f:
      mt_set_triangle(t1, E(2, 1), E(2, 0), E(2, 3));
      break;
    case mt_case::g:
      mt_set_triangle(t1, E(1, 0), E(1, 2), E(1, 3));
      break;
  }
  if (isignf(fe.fvals[0]) > 0) {
    mt_exchange_first_two(t1);
    mt_exchange_first_two(t2);
  }
  return mt_case_count(k);
}

// Appends t to buf as 9 floats from index pos on (p[0] x, y, z, then p[1], then p[2])
// and advances pos by 9.
ZEMCU_HOSTDEVICE inline void append_triangle(float* buf, std::int32_t& pos, const triangle& t) {
  for (int v = 0; v < 3; ++v) {
    buf[pos + 3 * v] = t.p[v].x;
    buf[pos + 3 * v + 1] = t.p[v].y;
    buf[pos + 3 * v + 2] = t.p[v].z;
  }
  pos = pos + 9;
}

// One cell: the box from `lower` to `upper` and the level-set values at its 15 points,
// numbered (with c the midpoint (lower + upper) * 0.5, computed per component in float)
//   0 (X0, Y0, Z0)  1 (X1, Y0, Z0)  2 (X1, Y1, Z0)  3 (X0, Y1, Z0)   corners, z = Z0
//   4 (X0, Y0, Z1)  5 (X1, Y0, Z1)  6 (X1, Y1, Z1)  7 (X0, Y1, Z1)   corners, z = Z1
//   8 (Xc, Yc, Zc)                                                   centre
//   9 (Xc, Y0, Zc) 10 (Xc, Y1, Zc) 11 (X0, Yc, Zc)                   face centres
//  12 (X1, Yc, Zc) 13 (Xc, Yc, Z0) 14 (Xc, Yc, Z1)
// Tetrahedron k (0 to 23) is (8, 9 + k / 4, q_e, q_e+1): the centre, the centre of face
// k / 4 and edge e = k % 4 of that face, whose corners q_0..q_3 go around it as
//   face  9: 0 1 5 4   face 10: 2 3 7 6   face 11: 3 0 4 7
//   face 12: 1 2 6 5   face 13: 1 0 3 2   face 14: 5 6 7 4
// With upper > lower in every component each tetrahedron has positive volume, 1/24 of
// the box, and together they fill it. Default: both corners and all values 0.
// The corner cycles of the six faces, in the table above.
struct face_cycles {
  std::int32_t corner[6][4];
};
constexpr face_cycles mtcube_face_cycles = {{{0, 1, 5, 4}, {2, 3, 7, 6}, {3, 0, 4, 7}, {1, 2, 6, 5}, {1, 0, 3, 2}, {5, 6, 7, 4}}};

struct mtcube {
  cuvec3f lower;
  cuvec3f upper;
  float fvals[15];

  ZEMCU_HOSTDEVICE mtcube() : fvals{} {}

  ZEMCU_HOSTDEVICE static constexpr std::int32_t tet_vertex_in(const face_cycles& c, std::int32_t k, std::int32_t j) {
    const std::int32_t face = k / 4, edge = k % 4;
    return j == 0 ? 8 : j == 1 ? 9 + face : j == 2 ? c.corner[face][edge] : c.corner[face][(edge + 1) % 4];
  }

  // Point index of vertex j (0 to 3) of tetrahedron k (0 to 23), as in the table above.
  ZEMCU_HOSTDEVICE static std::int32_t tet_vertex(std::int32_t k, std::int32_t j) {
    static constexpr face_cycles cycles = mtcube_face_cycles;
    return tet_vertex_in(cycles, k, j);
  }
  // The same for tables built at compile time.
  ZEMCU_HOSTDEVICE static constexpr std::int32_t tet_vertex_of(std::int32_t k, std::int32_t j) {
    return tet_vertex_in(mtcube_face_cycles, k, j);
  }

  // Point i of the numbering above; (0, 0, 0) for i outside 0 to 14.
  ZEMCU_HOSTDEVICE cuvec3f get_point(std::int32_t i) const {
    const float xc = (lower.x + upper.x) * 0.5f;
    const float yc = (lower.y + upper.y) * 0.5f;
    const float zc = (lower.z + upper.z) * 0.5f;
    switch (i) {
      case 0: return cuvec3f(lower.x, lower.y, lower.z);
      case 1: return cuvec3f(upper.x, lower.y, lower.z);
      case 2: return cuvec3f(upper.x, upper.y, lower.z);
      case 3: return cuvec3f(lower.x, upper.y, lower.z);
      case 4: return cuvec3f(lower.x, lower.y, upper.z);
      case 5: return cuvec3f(upper.x, lower.y, upper.z);
      case 6: return cuvec3f(upper.x, upper.y, upper.z);
      case 7: return cuvec3f(lower.x, upper.y, upper.z);
      case 8: return cuvec3f(xc, yc, zc);
      case 9: return cuvec3f(xc, lower.y, zc);
      case 10: return cuvec3f(xc, upper.y, zc);
      case 11: return cuvec3f(lower.x, yc, zc);
      case 12: return cuvec3f(upper.x, yc, zc);
      case 13: return cuvec3f(xc, yc, lower.z);
      case 14: return cuvec3f(xc, yc, upper.z);
      default: return cuvec3f();
    }
  }

  // Tetrahedron k with p[j] = get_point(tet_vertex(k, j)); four zero vertices for k
  // outside 0 to 23.
  ZEMCU_HOSTDEVICE tetrahedron get_tetrahedron(std::int32_t k) const {
    tetrahedron t;
    if (k < 0 || k > 23) return t;
    for (std::int32_t j = 0; j < 4; ++j) t.p[j] = get_point(tet_vertex(k, j));
    return t;
  }

  // inds[j] = tet_vertex(k, j) and fvals[j] = fvals[inds[j]]; for k outside 0 to 23,
  // inds all 0 and so four copies of the value at point 0.
  ZEMCU_HOSTDEVICE tetrahedron_feinds get_feinds(std::int32_t k) const {
    const bool inside = k >= 0 && k <= 23;
    tetrahedron_feinds fe;
    for (std::int32_t j = 0; j < 4; ++j) {
      fe.inds[j] = inside ? tet_vertex(k, j) : 0;
      fe.fvals[j] = fvals[fe.inds[j]];
    }
    return fe;
  }

  // The sum over the 24 tetrahedra of mt_count_triangles: 0 to 48.
  ZEMCU_HOSTDEVICE std::int32_t count_triangles() const {
    if (one_sign()) return 0;
    std::int32_t n = 0;
    for (std::int32_t k = 0; k < 24; ++k) n = n + mt_count_triangles(get_feinds(k));
    return n;
  }

  // Appends the cell's triangles to buf from index pos on, 9 floats each, tetrahedron by
  // tetrahedron in increasing k and a tetrahedron's first triangle before its second,
  // and advances pos by 9 * count_triangles(). The caller provides the room; a cell
  // without triangles leaves buf and pos as they were.
  ZEMCU_HOSTDEVICE void fill_trianglebuffer(float* buf, std::int32_t& pos) const {
    for_each_triangle([&](const triangle& t) { append_triangle(buf, pos, t); });
  }

  // The single-precision sum of the areas of the cell's triangles, added in the order
  // fill_trianglebuffer writes them.
  ZEMCU_HOSTDEVICE float count_triarea() const {
    float total = 0.0f;
    for_each_triangle([&](const triangle& t) { total = total + t.area(); });
    return total;
  }

  // Calls visit(t) for every triangle of the cell in buffer order. The two output
  // triangles live across the whole walk, as mt_find_triangles may leave them as they
  // were.
  template <class Visit>
  ZEMCU_HOSTDEVICE void for_each_triangle(Visit visit) const {
    if (one_sign()) return;
    triangle t1, t2;
    for (std::int32_t k = 0; k < 24; ++k) {
      const tetrahedron_feinds fe = get_feinds(k);
      // A tetrahedron without triangles leaves t1 and t2 alone: its vertices are not
      // needed.
      if (mt_count_triangles(fe) == 0) continue;
      const std::int32_t n = mt_find_triangles(get_tetrahedron(k), fe, t1, t2);
      if (n >= 1) visit(t1);
      if (n == 2) visit(t2);
    }
  }

  // True when the 15 values are all positive or all negative, so that no tetrahedron
  // has a triangle: most cells of a grid lie off the surface, and the walks skip them.
  ZEMCU_HOSTDEVICE bool one_sign() const {
    const int s = isignf(fvals[0]);
    if (s == 0) return false;
    for (std::int32_t i = 1; i < 15; ++i)
      if (isignf(fvals[i]) != s) return false;
    return true;
  }
};

// Prints the 15 points of the unit cell from (0, 0, 0) to (1, 1, 1) as
// "vertex %d: (%1.3f %1.3f %1.3f)", then "tet %d: volume: %1.3f, vsign %d" for each of
// its 24 tetrahedra and "total volume = %1.3f" with their float sum, on standard output.
void test_tetorientation();

// For the cell from (-0.5, -0.5, -0.5) to (0.5, 0.5, 0.5) with the value a at its
// corners, b at its face centres and c at its centre, prints
// "Cube (%1.3f, %1.3f, %1.3f): %d tris, %1.3f area" with a, b, c, count_triangles() and
// count_triarea(), for nine fixed triples (a, b, c), on standard output.
void test_mtcube_triangulation();

}  // namespace zemcuda::fractallevelset

#endif
