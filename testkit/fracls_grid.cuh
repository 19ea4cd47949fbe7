#ifndef ZEMCU_TESTKIT_FRACLS_GRID_CUH
#define ZEMCU_TESTKIT_FRACLS_GRID_CUH

// Grids of mesher cells sampled from signed distance functions, random cells, the
// triangle buffer of a whole grid, and small geometric helpers, for the mesher's tests
// and benchmarks.
//
// Cells of a grid share their points bit for bit: every corner coordinate is computed
// from its grid index by one formula, so a point that belongs to several cells (a corner,
// a face centre) has the same coordinates, and so the same value, in all of them. The
// distance functions are host-and-device, so kernels can sample them too.

#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "core/zemcu_constants.cuh"
#include "fracls/zemcufracls_mtcube.cuh"

namespace zemcuda::fractallevelset::testing {

inline triangle make_triangle(const cuvec3f& a, const cuvec3f& b, const cuvec3f& c) {
  triangle t;
  t.p[0] = a;
  t.p[1] = b;
  t.p[2] = c;
  return t;
}

inline tetrahedron make_tetrahedron(const cuvec3f& a, const cuvec3f& b, const cuvec3f& c, const cuvec3f& d) {
  tetrahedron t;
  t.p[0] = a;
  t.p[1] = b;
  t.p[2] = c;
  t.p[3] = d;
  return t;
}

// Equal bit for bit (NaNs of one payload included).
inline bool same_point(const cuvec3f& a, const cuvec3f& b) { return std::memcmp(&a, &b, sizeof a) == 0; }
inline bool same_triangle(const triangle& a, const triangle& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Triangle t of a buffer of 9 floats per triangle.
inline triangle triangle_at(const float* buffer, std::size_t t) {
  const float* f = buffer + 9 * t;
  return make_triangle(cuvec3f(f[0], f[1], f[2]), cuvec3f(f[3], f[4], f[5]), cuvec3f(f[6], f[7], f[8]));
}

// The barycentric coordinates w[0..3] of q in t (q = sum of w[k] * t.p[k], the w
// summing to 1), by Cramer's rule in double; t must not be flat.
inline void barycentric(const tetrahedron& t, const cuvec3f& q, double w[4]) {
  double m[3][3], r[3];
  for (int a = 0; a < 3; ++a) {
    for (int v = 0; v < 3; ++v) m[a][v] = double(t.p[v + 1][a]) - double(t.p[0][a]);
    r[a] = double(q[a]) - double(t.p[0][a]);
  }
  const auto det = [](const double c[3][3]) {
    return c[0][0] * (c[1][1] * c[2][2] - c[1][2] * c[2][1]) - c[0][1] * (c[1][0] * c[2][2] - c[1][2] * c[2][0]) +
           c[0][2] * (c[1][0] * c[2][1] - c[1][1] * c[2][0]);
  };
  const double d = det(m);
  w[0] = 1.0;
  for (int v = 0; v < 3; ++v) {
    double c[3][3];
    for (int a = 0; a < 3; ++a)
      for (int u = 0; u < 3; ++u) c[a][u] = u == v ? r[a] : m[a][u];
    w[v + 1] = det(c) / d;
    w[0] -= w[v + 1];
  }
}

// |p - centre| - radius: negative inside the sphere.
struct sphere_sdf {
  cuvec3f centre;
  float radius;

  ZEMCU_HOSTDEVICE float operator()(const cuvec3f& p) const { return cuvec3f_norm(p - centre) - radius; }
  double area() const { return 4.0 * pi * double(radius) * double(radius); }
  double volume() const { return 4.0 / 3.0 * pi * double(radius) * double(radius) * double(radius); }
  // The outward unit normal at p.
  cuvec3f gradient(const cuvec3f& p) const { return cuvec3f_normalize(p - centre); }
};

// The distance to a circle of radius major_radius around the z axis, minus
// minor_radius: a torus, negative inside its tube.
struct torus_sdf {
  float major_radius;
  float minor_radius;

  ZEMCU_HOSTDEVICE float operator()(const cuvec3f& p) const {
    const float ring = sqrtf(p.x * p.x + p.y * p.y) - major_radius;
    return sqrtf(ring * ring + p.z * p.z) - minor_radius;
  }
  double area() const { return 4.0 * pi * pi * double(major_radius) * double(minor_radius); }
  double volume() const {
    return 2.0 * pi * pi * double(major_radius) * double(minor_radius) * double(minor_radius);
  }
  // The unit vector from the nearest point of the centre circle to p.
  cuvec3f gradient(const cuvec3f& p) const {
    const cuvec3f radial = cuvec3f_normalize(cuvec3f(p.x, p.y, 0.0f));
    return cuvec3f_normalize(p - radial * major_radius);
  }
};

// The n * n * n cells of the cube [lo, hi]^3, cell (i, j, k) at index (k * n + j) * n + i,
// with the values of f at their 15 points.
template <class F>
std::vector<mtcube> sample_grid(const F& f, float lo, float hi, int n) {
  const auto coordinate = [&](int i) { return lo + (hi - lo) * float(i) / float(n); };
  std::vector<mtcube> cells(std::size_t(n) * std::size_t(n) * std::size_t(n));
  std::size_t c = 0;
  for (int k = 0; k < n; ++k)
    for (int j = 0; j < n; ++j)
      for (int i = 0; i < n; ++i, ++c) {
        mtcube& cell = cells[c];
        cell.lower = cuvec3f(coordinate(i), coordinate(j), coordinate(k));
        cell.upper = cuvec3f(coordinate(i + 1), coordinate(j + 1), coordinate(k + 1));
        for (std::int32_t p = 0; p < 15; ++p) cell.fvals[p] = f(cell.get_point(p));
      }
  return cells;
}

// count cells of random boxes (corners in [-2, 2], sides 0.1 to 2) whose values are
// uniform in [-1.5, 1.5], each one exactly 0 with probability 1/5, so that every case of
// the analysis, the zero-valued ones included, occurs.
inline std::vector<mtcube> random_cells(std::size_t count, std::uint32_t seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> corner(-2.0f, 2.0f), side(0.1f, 2.0f), value(-1.5f, 1.5f);
  std::bernoulli_distribution zero(0.2);
  std::vector<mtcube> cells(count);
  for (mtcube& cell : cells) {
    cell.lower = cuvec3f(corner(rng), corner(rng), corner(rng));
    cell.upper = cell.lower + cuvec3f(side(rng), side(rng), side(rng));
    for (float& f : cell.fvals) f = zero(rng) ? 0.0f : value(rng);
  }
  return cells;
}

// The triangles of all cells in cell order, 9 floats each, counted first and then
// filled, as a caller sizes the buffer.
inline std::vector<float> triangulate(const std::vector<mtcube>& cells) {
  std::int64_t count = 0;
  for (const mtcube& cell : cells) count += cell.count_triangles();
  std::vector<float> buffer(std::size_t(count) * 9);
  std::int32_t pos = 0;
  for (const mtcube& cell : cells) cell.fill_trianglebuffer(buffer.data(), pos);
  return buffer;
}

}  // namespace zemcuda::fractallevelset::testing

#endif
