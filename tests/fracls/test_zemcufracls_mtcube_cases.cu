// The marching-tetrahedron case analysis over all 81 sign patterns of four vertices.

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "testkit/fracls_grid.cuh"
#include "fracls/zemcufracls_mtcube.cuh"

namespace {

using namespace zemcuda::fractallevelset;
using zemcuda::cuvec3f;
namespace ft = zemcuda::fractallevelset::testing;
using ft::make_tetrahedron;
using ft::same_point;
using ft::same_triangle;

using signs = std::array<int, 4>;

std::string describe(const signs& s) {
  std::string out = "(";
  for (int k = 0; k < 4; ++k) out += std::string(k ? ", " : "") + (s[k] > 0 ? "+" : s[k] < 0 ? "-" : "0");
  return out + ")";
}

std::vector<signs> all_patterns() {
  std::vector<signs> out;
  for (int code = 0; code < 81; ++code) {
    signs s;
    for (int k = 0, c = code; k < 4; ++k, c /= 3) s[k] = c % 3 - 1;
    out.push_back(s);
  }
  return out;
}

// The number of triangles from the signs alone, counted another way than the code does:
// with vertex 0 at 0, one for a face of three zeros and none otherwise; else one for a
// face of three zeros, and by the number of vertices across from vertex 0: none for
// none, one for one or three, two for two (a quadrilateral).
int expected_count(const signs& s) {
  int zeros = 0, across = 0;
  for (int k = 1; k < 4; ++k) {
    zeros += s[k] == 0;
    across += s[0] != 0 && s[k] == -s[0];
  }
  if (s[0] == 0) return zeros == 2 ? 1 : 0;
  if (zeros == 3) return 1;
  const int by_across[4] = {0, 1, 2, 1};
  return by_across[across];
}

tetrahedron_feinds make_feinds(float f0, float f1, float f2, float f3) {
  tetrahedron_feinds fe;
  fe.fvals[0] = f0;
  fe.fvals[1] = f1;
  fe.fvals[2] = f2;
  fe.fvals[3] = f3;
  return fe;
}

// A recognisable triangle that the analysis never produces.
triangle sentinel(float base) {
  return ft::make_triangle(cuvec3f(base, -base, 1000), cuvec3f(base + 1, -base, 1000), cuvec3f(base + 2, -base, 1000));
}

triangle exchanged(triangle t) {
  const cuvec3f v = t.p[0];
  t.p[0] = t.p[1];
  t.p[1] = v;
  return t;
}

// Tetrahedra of positive volume: the corner one, the first of a unit cell (centre, face
// centre, edge) and random ones.
std::vector<tetrahedron> test_tetrahedra() {
  const cuvec3f o(0, 0, 0), ex(1, 0, 0), ey(0, 1, 0), ez(0, 0, 1);
  std::vector<tetrahedron> out = {make_tetrahedron(o, ex, ey, ez)};
  mtcube cell;
  cell.upper = cuvec3f(1, 1, 1);
  out.push_back(cell.get_tetrahedron(0));
  std::mt19937 rng(3);
  std::uniform_real_distribution<float> coord(-2.0f, 2.0f);
  while (out.size() < 6) {
    tetrahedron t;
    for (cuvec3f& p : t.p) p = cuvec3f(coord(rng), coord(rng), coord(rng));
    if (std::fabs(t.volume()) < 0.05f) continue;
    if (t.volume() < 0) std::swap(t.p[2], t.p[3]);
    out.push_back(t);
  }
  return out;
}

// One triangle of the analysis against the geometry: every vertex is a vertex of the
// tetrahedron or lies on one of its edges, where the linear interpolation of the values
// is 0; it has zero area only when a value is 0; and a triangle of nonzero area turns
// its right-hand normal toward every positive vertex and away from every negative one.
void check_triangle(const tetrahedron& t, const tetrahedron_feinds& fe, const signs& s, const triangle& tri,
                    const std::string& where) {
  double fmax = 0;
  for (float f : fe.fvals) fmax = std::fmax(fmax, std::fabs(double(f)));
  for (int v = 0; v < 3; ++v) {
    double w[4];
    ft::barycentric(t, tri.p[v], w);
    int off_vertex = 0;
    double value = 0;
    for (int k = 0; k < 4; ++k) {
      EXPECT_GT(w[k], -1e-5) << where << ", vertex " << v << " outside the tetrahedron";
      off_vertex += std::fabs(w[k]) > 1e-5;
      value += w[k] * double(fe.fvals[k]);
    }
    EXPECT_LE(off_vertex, 2) << where << ", vertex " << v << " is not on an edge";
    EXPECT_NEAR(value, 0.0, 1e-5 * fmax) << where << ", vertex " << v << " is not on the zero level set";
  }
  const bool has_zero = s[0] == 0 || s[1] == 0 || s[2] == 0 || s[3] == 0;
  const float area = tri.area();
  if (!has_zero) EXPECT_GT(area, 1e-6f) << where << ": degenerate triangle without a zero value";
  if (area <= 1e-6f) return;
  const cuvec3f n = tri.normal();
  const cuvec3f centroid = (tri.p[0] + tri.p[1] + tri.p[2]) / 3.0f;
  for (int k = 0; k < 4; ++k) {
    if (s[k] == 0) continue;
    const float side = zemcuda::cuvec3f_dot(n, t.p[k] - centroid);
    EXPECT_GT(std::fabs(side), 1e-5f) << where << ": vertex " << k << " on the triangle's plane";
    EXPECT_EQ(side > 0, s[k] > 0) << where << ": the normal turns " << (side > 0 ? "toward" : "away from")
                                  << " vertex " << k;
  }
}

TEST(MarchingTetCases, EverySignPatternFollowsTheCountsTheGeometryAndTheWindingRule) {
  const std::vector<tetrahedron> tets = test_tetrahedra();
  std::mt19937 rng(5);
  std::uniform_real_distribution<float> magnitude(0.1f, 2.0f);
  int patterns_with_triangles = 0;
  for (const signs& s : all_patterns()) {
    patterns_with_triangles += expected_count(s) > 0;
    for (std::size_t ti = 0; ti < tets.size(); ++ti)
      for (int draw = 0; draw < 8; ++draw) {
        // The first draw uses unit magnitudes, the pattern as plainly as it gets.
        float f[4];
        for (int k = 0; k < 4; ++k) f[k] = float(s[k]) * (draw == 0 ? 1.0f : magnitude(rng));
        const tetrahedron_feinds fe = make_feinds(f[0], f[1], f[2], f[3]);
        const std::string where = describe(s) + " on tetrahedron " + std::to_string(ti) + ", draw " + std::to_string(draw);
        const int count = mt_count_triangles(fe);
        ASSERT_EQ(count, expected_count(s)) << where;
        triangle t1 = sentinel(1), t2 = sentinel(2);
        ASSERT_EQ(mt_find_triangles(tets[ti], fe, t1, t2), count) << where;
        if (count == 0) EXPECT_TRUE(same_triangle(t1, sentinel(1))) << where << ": t1 written without a triangle";
        if (count >= 1) check_triangle(tets[ti], fe, s, t1, where + ", t1");
        if (count == 2) check_triangle(tets[ti], fe, s, t2, where + ", t2");
        // An unused t2 comes back as passed in, with the exchange of a positive vertex 0.
        if (count < 2)
          EXPECT_TRUE(same_triangle(t2, count == 1 && s[0] > 0 ? exchanged(sentinel(2)) : sentinel(2))) << where;
      }
  }
  EXPECT_EQ(patterns_with_triangles, 46);
}

TEST(MarchingTetCases, NaNCountsAsZero) {
  const tetrahedron t = test_tetrahedra()[1];
  const float nan = std::numeric_limits<float>::quiet_NaN();
  for (const signs& s : all_patterns()) {
    float zero[4], with_nan[4];
    for (int k = 0; k < 4; ++k) {
      zero[k] = float(s[k]);
      with_nan[k] = s[k] == 0 ? nan : float(s[k]);
    }
    const tetrahedron_feinds fz = make_feinds(zero[0], zero[1], zero[2], zero[3]);
    const tetrahedron_feinds fn = make_feinds(with_nan[0], with_nan[1], with_nan[2], with_nan[3]);
    triangle t1, t2;
    EXPECT_EQ(mt_count_triangles(fn), mt_count_triangles(fz)) << describe(s);
    EXPECT_EQ(mt_find_triangles(t, fn, t1, t2), mt_count_triangles(fz)) << describe(s);
  }
}

// Exact outputs on the corner tetrahedron (0,0,0), (1,0,0), (0,1,0), (0,0,1); values of
// magnitude 1 put the edge points at the edges' midpoints exactly.
TEST(MarchingTetCases, ExactTrianglesOfTheCornerTetrahedron) {
  const cuvec3f p0(0, 0, 0), p1(1, 0, 0), p2(0, 1, 0), p3(0, 0, 1);
  const tetrahedron t = make_tetrahedron(p0, p1, p2, p3);
  const cuvec3f m01(0.5f, 0, 0), m02(0, 0.5f, 0), m03(0, 0, 0.5f), m12(0.5f, 0.5f, 0), m23(0, 0.5f, 0.5f);
  const struct {
    const char* name;
    float f[4];
    int count;
    cuvec3f t1[3], t2[3];
  } cases[] = {
      {"(-, +, +, +)", {-1, 1, 1, 1}, 1, {m01, m02, m03}, {}},
      {"(+, -, -, -)", {1, -1, -1, -1}, 1, {m02, m01, m03}, {}},
      {"(-, +, -, +)", {-1, 1, -1, 1}, 2, {m03, m01, m23}, {m01, m12, m23}},
      {"(+, -, +, -)", {1, -1, 1, -1}, 2, {m01, m03, m23}, {m12, m01, m23}},
      {"(0, 0, 0, +)", {0, 0, 0, 1}, 1, {p0, p1, p2}, {}},
      {"(0, 0, 0, -)", {0, 0, 0, -1}, 1, {p1, p0, p2}, {}},
      {"(0, 0, +, 0)", {0, 0, 1, 0}, 1, {p1, p0, p3}, {}},
      {"(0, -, 0, 0)", {0, -1, 0, 0}, 1, {p2, p0, p3}, {}},
      {"(+, 0, 0, 0)", {1, 0, 0, 0}, 1, {p2, p1, p3}, {}},
      {"(-, 0, 0, 0)", {-1, 0, 0, 0}, 1, {p1, p2, p3}, {}},
      {"(+, 0, -, -)", {1, 0, -1, -1}, 2, {m03, m02, p1}, {m02, p1, p1}},
      {"(0, -, +, +)", {0, -1, 1, 1}, 0, {}, {}},
      {"(0, +, -, -)", {0, 1, -1, -1}, 0, {}, {}},
  };
  for (const auto& c : cases) {
    triangle t1, t2;
    const tetrahedron_feinds fe = make_feinds(c.f[0], c.f[1], c.f[2], c.f[3]);
    ASSERT_EQ(mt_find_triangles(t, fe, t1, t2), c.count) << c.name;
    for (int v = 0; v < 3 && c.count >= 1; ++v) EXPECT_TRUE(same_point(t1.p[v], c.t1[v])) << c.name << " t1 vertex " << v;
    for (int v = 0; v < 3 && c.count == 2; ++v) EXPECT_TRUE(same_point(t2.p[v], c.t2[v])) << c.name << " t2 vertex " << v;
  }
}

TEST(MarchingTetCases, EdgePointsOfAZeroEndAreThatEndExactly) {
  std::mt19937 rng(9);
  std::uniform_real_distribution<float> coord(-5.0f, 5.0f), value(0.01f, 3.0f);
  for (int i = 0; i < 200; ++i) {
    const tetrahedron t = make_tetrahedron(cuvec3f(coord(rng), coord(rng), coord(rng)),
                                           cuvec3f(coord(rng), coord(rng), coord(rng)), cuvec3f(), cuvec3f());
    const float f = i % 2 ? value(rng) : -value(rng);
    EXPECT_TRUE(same_point(mt_edge_point(t, make_feinds(0.0f, f, 0, 0), 0, 1), t.p[0])) << i;
    EXPECT_TRUE(same_point(mt_edge_point(t, make_feinds(f, 0.0f, 0, 0), 0, 1), t.p[1])) << i;
  }
}

}  // namespace
