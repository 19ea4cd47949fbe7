// The mesher's geometry as a slicer or trimesh sees it, by position: no two vertices at
// one position, no triangle without area, every edge of the position-merged mesh in
// exactly two triangles, once each way; on volumes nobody designed for the mesher
// (smoothed noise, binary masks, values a hair from the level, NaN and infinities,
// boxes far from the origin), at levels at, near and between the samples.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "fracls/zemcufracls_mesher.cuh"
#include "fracls/zemcufracls_meshstats.cuh"
#include "mesher_test_support.cuh"

namespace {

using namespace zemcuda::fractallevelset;
using zemcuda::cuvec3f;

// A volume of nx x ny x nz samples, x fastest, and where it lies.
struct volume {
  std::int64_t nx, ny, nz;
  std::vector<float> values;
  volume_lattice placement;

  volume(std::int64_t x, std::int64_t y, std::int64_t z) : nx(x), ny(y), nz(z), values(std::size_t(x * y * z)) {}
  float& at(std::int64_t i, std::int64_t j, std::int64_t k) { return values[std::size_t(i + nx * (j + ny * k))]; }
  volume_view view() const { return fortran_order_view(values.data(), sample_type::float32, nx, ny, nz); }
  // Every sample on the box's faces set to v: the level set closes inside the box.
  void close_with(float v) {
    for (std::int64_t k = 0; k < nz; ++k)
      for (std::int64_t j = 0; j < ny; ++j)
        for (std::int64_t i = 0; i < nx; ++i)
          if (i == 0 || j == 0 || k == 0 || i == nx - 1 || j == ny - 1 || k == nz - 1) at(i, j, k) = v;
  }
};

// What a reader that merges vertices by exact position finds.
struct by_position {
  std::int64_t shared_positions = 0;  // vertices whose position another vertex has too
  std::int64_t flat_triangles = 0;    // triangles of zero area (in double, exactly)
  std::int64_t open_edges = 0;        // undirected edges in other than two triangles
  std::int64_t misoriented_edges = 0; // directed edges in more than one triangle
};

by_position merge_by_position(const indexed_mesh& m) {
  by_position r;
  std::map<std::array<std::uint32_t, 3>, std::int32_t> ids;
  std::vector<std::int32_t> id(m.vertices.size());
  for (std::size_t v = 0; v < m.vertices.size(); ++v) {
    std::array<std::uint32_t, 3> bits;
    std::memcpy(bits.data(), &m.vertices[v], 12);
    const auto [it, fresh] = ids.emplace(bits, std::int32_t(ids.size()));
    r.shared_positions += !fresh;
    id[v] = it->second;
  }
  std::vector<std::pair<std::int32_t, std::int32_t>> directed;
  for (const auto& t : m.triangles) {
    const cuvec3f& a = m.vertices[std::size_t(t[0])];
    const cuvec3f& b = m.vertices[std::size_t(t[1])];
    const cuvec3f& c = m.vertices[std::size_t(t[2])];
    // Differences of floats and their products are exact in double; only the sum rounds,
    // and it is 0 only for a flat triangle or for an area far below any float's.
    const double u[3] = {double(b.x) - a.x, double(b.y) - a.y, double(b.z) - a.z};
    const double w[3] = {double(c.x) - a.x, double(c.y) - a.y, double(c.z) - a.z};
    const double n[3] = {u[1] * w[2] - u[2] * w[1], u[2] * w[0] - u[0] * w[2], u[0] * w[1] - u[1] * w[0]};
    r.flat_triangles += n[0] == 0.0 && n[1] == 0.0 && n[2] == 0.0;
    for (int e = 0; e < 3; ++e) directed.emplace_back(id[std::size_t(t[e])], id[std::size_t(t[(e + 1) % 3])]);
  }
  std::sort(directed.begin(), directed.end());
  for (std::size_t e = 0; e < directed.size(); ++e) {
    if (e > 0 && directed[e] == directed[e - 1]) ++r.misoriented_edges;
    const auto back = std::make_pair(directed[e].second, directed[e].first);
    const auto range = std::equal_range(directed.begin(), directed.end(), back);
    r.open_edges += range.second - range.first != 1;
  }
  return r;
}

::testing::AssertionResult watertight_by_position(const indexed_mesh& m) {
  const by_position r = merge_by_position(m);
  if (r.shared_positions == 0 && r.flat_triangles == 0 && r.open_edges == 0 && r.misoriented_edges == 0)
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << r.shared_positions << " shared positions, " << r.flat_triangles
                                       << " flat triangles, " << r.open_edges << " open and " << r.misoriented_edges
                                       << " misoriented directed edges of " << 3 * m.triangle_count();
}

// Uniform noise smoothed by a 3^3 box filter, from a seed.
volume smoothed_noise(std::int64_t n, std::uint32_t seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> u(-1.0f, 1.0f);
  volume raw(n, n, n), v(n, n, n);
  for (float& x : raw.values) x = u(rng);
  for (std::int64_t k = 0; k < n; ++k)
    for (std::int64_t j = 0; j < n; ++j)
      for (std::int64_t i = 0; i < n; ++i) {
        float s = 0.0f;
        for (int dk = -1; dk <= 1; ++dk)
          for (int dj = -1; dj <= 1; ++dj)
            for (int di = -1; di <= 1; ++di)
              s += raw.at(std::clamp<std::int64_t>(i + di, 0, n - 1), std::clamp<std::int64_t>(j + dj, 0, n - 1),
                          std::clamp<std::int64_t>(k + dk, 0, n - 1));
        v.at(i, j, k) = s / 27.0f;
      }
  return v;
}

// A random binary mask: blobs of 1 in 0.
volume binary_mask(std::int64_t n, std::uint32_t seed) {
  volume v = smoothed_noise(n, seed);
  for (float& x : v.values) x = x > 0.05f ? 1.0f : 0.0f;
  return v;
}

struct level_case {
  std::string name;
  volume v;
  float level;
  mesh_inside inside;
};

// The families of volumes and levels, each closed on the box's faces with a value that is
// outside: large, infinite or NaN.
std::vector<level_case> closed_cases() {
  std::vector<level_case> cases;
  const float outside[3] = {1e30f, INFINITY, std::nanf("")};
  for (std::uint32_t seed = 0; seed < 12; ++seed) {
    volume v = smoothed_noise(14 + seed % 5, seed);
    const float sample = v.values[v.values.size() / 3 + seed];
    // A level at 0, at a sample's value and one unit in the last place below it.
    const float levels[3] = {0.0f, sample, std::nextafter(sample, -INFINITY)};
    for (int l = 0; l < 3; ++l) {
      level_case c{"noise " + std::to_string(seed) + " level " + std::to_string(l), v, levels[l], mesh_inside::below};
      c.v.close_with(outside[(seed + l) % 3]);
      if (seed % 4 == 3) c.v.placement.origin = cuvec3f(1000.0f, -2000.5f, 1000.25f);
      if (seed % 4 == 2) c.v.placement.spacing = cuvec3f(0.3f, 1.7f, 0.011f);
      cases.push_back(c);
    }
    // Binary masks at 0.5 (every face and centre mean between 0 and 1 at the level) and
    // at 1, tissue bright.
    for (float level : {0.5f, 1.0f}) {
      level_case c{"mask " + std::to_string(seed) + " at " + std::to_string(level), binary_mask(12 + seed % 3, seed),
                   level, mesh_inside::above};
      c.v.close_with(0.0f);
      if (seed % 3 == 1) c.v.placement.origin = cuvec3f(4096.0f, 1000.0f, -3000.0f);
      cases.push_back(c);
    }
    // Samples of -1, 0 and 1 and values a hair from the level.
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> pick(-1, 1);
    volume w(10, 10, 10);
    for (float& x : w.values) x = float(pick(rng)) * (seed % 2 ? 1e-8f : 1.0f);
    level_case c{"-1, 0, 1 " + std::to_string(seed), w, 0.0f, mesh_inside::below};
    c.v.close_with(1.0f);
    cases.push_back(c);
  }
  // A few NaN and infinite samples inside a noise volume.
  volume holes = smoothed_noise(16, 99);
  for (std::size_t q = 7; q < holes.values.size(); q += 97) holes.values[q] = q % 3 == 0 ? std::nanf("") : q % 3 == 1 ? INFINITY : -INFINITY;
  holes.close_with(1e30f);
  cases.push_back({"NaN and infinities", holes, 0.0f, mesh_inside::below});
  return cases;
}

// The 4 x 4 x 4 volume of 1 with a 2 x 2 x 2 block of -1 whose first sample is -1e-8: its
// crossing points all round onto that sample unless the vertices are held off it.
TEST(Watertight, SampleAHairFromTheLevel) {
  volume v(4, 4, 4);
  std::fill(v.values.begin(), v.values.end(), 1.0f);
  for (int k = 1; k < 3; ++k)
    for (int j = 1; j < 3; ++j)
      for (int i = 1; i < 3; ++i) v.at(i, j, k) = -1.0f;
  v.at(1, 1, 1) = -1e-8f;
  indexed_mesh m;
  ASSERT_EQ(mesh_volume_host(v.view(), v.placement, m), mesh_ok);
  EXPECT_TRUE(watertight_by_position(m));
  const mesh_stats s = measure_mesh(m);
  EXPECT_TRUE(s.closed && s.oriented);
  EXPECT_EQ(s.euler, 2);
}

// Every family, by position: shared nothing, flat nothing, closed and oriented, outward.
TEST(Watertight, ClosedLevelSetsAreClosedByPosition) {
  for (const level_case& c : closed_cases()) {
    indexed_mesh m;
    mesh_options o;
    o.iso = c.level;
    o.inside = c.inside;
    ASSERT_EQ(mesh_volume_host(c.v.view(), c.v.placement, m, o), mesh_ok) << c.name;
    EXPECT_TRUE(watertight_by_position(m)) << c.name;
    const mesh_stats s = measure_mesh(m);
    EXPECT_TRUE(s.closed && s.oriented) << c.name;
    EXPECT_EQ(s.euler % 2, 0) << c.name;
    if (m.triangle_count() > 0) EXPECT_GT(s.volume, 0.0) << c.name;
  }
}

// A function of ripples far from the origin, NaN in a ball and infinite on a slab, at a
// level it takes exactly on many lattice points (its value is rounded to a few bits):
// closed by position too.
struct rough_field {
  ZEMCU_HOSTDEVICE float operator()(cuvec3f p) const {
    const float x = p.x - 1001.5f, y = p.y + 2000.75f, z = p.z - 1000.5f;
    if (x * x + y * y + z * z < 0.04f) return std::nanf("");
    if (z > 0.9f) return INFINITY;
    const float r = x * x + 1.3f * y * y + z * z - 1.1f + 0.2f * std::sin(7.0f * x) * std::cos(5.0f * y);
    return std::round(r * 16.0f) / 16.0f;
  }
};

TEST(Watertight, FunctionsFarFromTheOrigin) {
  mesh_grid g;
  g.lower = cuvec3f(1000.0f, -2002.25f, 999.0f);
  g.upper = cuvec3f(1003.0f, -1999.25f, 1002.0f);
  g.nx = 37, g.ny = 29, g.nz = 31;
  for (float level : {0.0f, 0.0625f, 0.03f}) {
    mesh_options o;
    o.iso = level;
    indexed_mesh m;
    ASSERT_EQ(mesh_function_host(rough_field{}, g, m, o), mesh_ok);
    EXPECT_GT(m.triangle_count(), 1000);
    EXPECT_TRUE(watertight_by_position(m)) << "level " << level;
    EXPECT_TRUE(measure_mesh(m).closed) << "level " << level;
  }
}

// Integer samples meshed at an integer level, as CT and MRI data are: every sample at the
// level is outside, surfaces that touch there stay apart.
TEST(Watertight, IntegerVolumesAtIntegerLevels) {
  std::mt19937 rng(7);
  std::uniform_int_distribution<int> value(0, 4);
  for (int trial = 0; trial < 10; ++trial) {
    volume v(11, 12, 13);
    for (float& x : v.values) x = float(value(rng));
    v.close_with(0.0f);
    for (float level : {1.0f, 2.0f, 2.5f, 4.0f}) {
      mesh_options o;
      o.iso = level;
      o.inside = mesh_inside::above;
      indexed_mesh m;
      ASSERT_EQ(mesh_volume_host(v.view(), v.placement, m, o), mesh_ok);
      EXPECT_TRUE(watertight_by_position(m)) << trial << " at " << level;
    }
  }
}

// A surface the box cuts: by position, every edge is in two triangles except those on the
// box's faces, which are in one.
TEST(Watertight, OpenSurfacesEndOnlyOnTheBox) {
  volume v = smoothed_noise(15, 3);
  v.placement.origin = cuvec3f(-1500.0f, 250.0f, 1000.0f);
  indexed_mesh m;
  ASSERT_EQ(mesh_volume_host(v.view(), v.placement, m), mesh_ok);
  const by_position r = merge_by_position(m);
  EXPECT_EQ(r.shared_positions, 0);
  EXPECT_EQ(r.flat_triangles, 0);
  EXPECT_EQ(r.misoriented_edges, 0);
  EXPECT_GT(r.open_edges, 0);
  const mesh_stats s = measure_mesh(m);
  EXPECT_EQ(s.nonmanifold_edges, 0);
  EXPECT_TRUE(s.oriented);
}

// "Inside above" is "inside below" of the negated values, bit for bit, and outward too.
TEST(Watertight, InsideAboveIsBelowOfTheNegation) {
  volume v = smoothed_noise(13, 5), negated = v;
  for (float& x : negated.values) x = -x;
  v.close_with(-1e30f), negated.close_with(1e30f);
  mesh_options above, below;
  above.iso = 0.05f, above.inside = mesh_inside::above;
  below.iso = -0.05f;
  indexed_mesh a, b;
  ASSERT_EQ(mesh_volume_host(v.view(), v.placement, a, above), mesh_ok);
  ASSERT_EQ(mesh_volume_host(negated.view(), negated.placement, b, below), mesh_ok);
  EXPECT_GT(a.triangle_count(), 100);
  EXPECT_TRUE(zemcuda::testing::same_mesh(a, b));
  EXPECT_GT(measure_mesh(a).volume, 0.0);
}

// A vertex on a cell edge along x from sample i lies at origin + spacing * (i + t).
TEST(Watertight, VolumeVerticesSitAtLatticeCoordinates) {
  volume v(2, 2, 2);
  v.values = {-1.0f, 3.0f, -1.0f, 3.0f, -1.0f, 3.0f, -1.0f, 3.0f};  // a plane x = const
  v.placement.origin = cuvec3f(1000.0f, -20.0f, 7.5f);
  v.placement.spacing = cuvec3f(0.7f, 2.0f, 0.25f);
  indexed_mesh m;
  ASSERT_EQ(mesh_volume_host(v.view(), v.placement, m), mesh_ok);
  const float x = 1000.0f + 0.7f * (0.0f * 0.5f + 2.0f * 0.5f * 0.25f);
  ASSERT_FALSE(m.vertices.empty());
  for (const cuvec3f& p : m.vertices) EXPECT_EQ(p.x, x);
}

}  // namespace
