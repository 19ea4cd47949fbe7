// Whole surfaces: grids of cells over a sphere and a torus, sampled from their signed
// distance, triangulated cell by cell and checked against the shapes.

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <map>
#include <utility>
#include <vector>

#include "testkit/fracls_grid.cuh"
#include "fracls/zemcufracls_mtcube.cuh"

namespace {

using namespace zemcuda::fractallevelset;
using zemcuda::cuvec3f;
namespace ft = zemcuda::fractallevelset::testing;

// Off-centre and with odd radii, so that no sample lands exactly on the surface (a value
// of 0 is a legitimate input, but makes the count of triangles depend on which cell
// owns a shared zero, which is not what these tests are about).
struct sphere_shape {
  static ft::sphere_sdf sdf() { return {cuvec3f(0.013f, -0.021f, 0.007f), 0.71f}; }
};
struct torus_shape {
  static ft::torus_sdf sdf() { return {0.5713f, 0.2337f}; }
};

template <class Shape>
class ClosedSurface : public ::testing::Test {
 protected:
  // The triangles of an n^3 grid over [-1, 1]^3.
  static std::vector<float> mesh(int n) {
    const std::vector<mtcube> cells = ft::sample_grid(Shape::sdf(), -1.0f, 1.0f, n);
    for (const mtcube& cell : cells)
      for (float f : cell.fvals) EXPECT_NE(f, 0.0f) << "a sample on the surface";
    return ft::triangulate(cells);
  }
  static std::size_t triangles(const std::vector<float>& buffer) { return buffer.size() / 9; }
};

using shapes = ::testing::Types<sphere_shape, torus_shape>;
TYPED_TEST_SUITE(ClosedSurface, shapes);

// The enclosed volume by the divergence theorem: positive when the facets face outward.
double enclosed_volume(const std::vector<float>& buffer) {
  double volume = 0;
  for (std::size_t t = 0; t < buffer.size() / 9; ++t) {
    const triangle tri = ft::triangle_at(buffer.data(), t);
    const cuvec3f& a = tri.p[0];
    const cuvec3f& b = tri.p[1];
    const cuvec3f& c = tri.p[2];
    volume += (double(a.x) * (double(b.y) * c.z - double(b.z) * c.y) - double(a.y) * (double(b.x) * c.z - double(b.z) * c.x) +
               double(a.z) * (double(b.x) * c.y - double(b.y) * c.x)) / 6.0;
  }
  return volume;
}

TYPED_TEST(ClosedSurface, AreaAndVolumeApproachTheShapesUnderRefinement) {
  const auto sdf = TypeParam::sdf();
  double previous_area_error = 1, previous_volume_error = 1;
  for (int n : {8, 16, 32}) {
    const std::vector<float> buffer = TestFixture::mesh(n);
    double area = 0;
    for (std::size_t t = 0; t < TestFixture::triangles(buffer); ++t) area += ft::triangle_at(buffer.data(), t).area();
    const double area_error = std::fabs(area / sdf.area() - 1);
    const double volume_error = std::fabs(enclosed_volume(buffer) / sdf.volume() - 1);
    // Second order: each halving of the cells cuts the errors about fourfold.
    EXPECT_LT(area_error, previous_area_error / 3) << "n = " << n;
    EXPECT_LT(volume_error, previous_volume_error / 3) << "n = " << n;
    previous_area_error = area_error;
    previous_volume_error = volume_error;
  }
  EXPECT_LT(previous_area_error, 2e-3);
  EXPECT_LT(previous_volume_error, 5e-3);
}

// The facets face outward, along the distance's gradient; on a 24^3 grid no facet's
// normal strays more than about 25 degrees from it.
TYPED_TEST(ClosedSurface, EveryNormalAgreesWithTheGradient) {
  const auto sdf = TypeParam::sdf();
  const std::vector<float> buffer = TestFixture::mesh(24);
  std::size_t astray = 0;
  double sum = 0;
  for (std::size_t t = 0; t < TestFixture::triangles(buffer); ++t) {
    const triangle tri = ft::triangle_at(buffer.data(), t);
    const cuvec3f centroid = (tri.p[0] + tri.p[1] + tri.p[2]) / 3.0f;
    const float alignment = zemcuda::cuvec3f_dot(tri.normal(), sdf.gradient(centroid));
    sum += alignment;
    if (!(alignment > 0.9f) && ++astray <= 3) ADD_FAILURE() << "triangle " << t << ": normal . gradient = " << alignment;
  }
  EXPECT_EQ(astray, 0u);
  EXPECT_GT(sum / double(TestFixture::triangles(buffer)), 0.99);
}

// Merges points closer than tol (in every coordinate) into one vertex, through a hash
// grid of buckets of size tol.
class vertex_welder {
 public:
  explicit vertex_welder(double tol) : tol_(tol) {}

  int id(const cuvec3f& p) {
    const std::array<long long, 3> b = bucket(p);
    for (long long dx = -1; dx <= 1; ++dx)
      for (long long dy = -1; dy <= 1; ++dy)
        for (long long dz = -1; dz <= 1; ++dz) {
          const auto found = buckets_.find({b[0] + dx, b[1] + dy, b[2] + dz});
          if (found == buckets_.end()) continue;
          for (int v : found->second)
            if (close(points_[std::size_t(v)], p)) return v;
        }
    points_.push_back(p);
    buckets_[b].push_back(int(points_.size() - 1));
    return int(points_.size() - 1);
  }

 private:
  std::array<long long, 3> bucket(const cuvec3f& p) const {
    return {(long long)std::floor(p.x / tol_), (long long)std::floor(p.y / tol_), (long long)std::floor(p.z / tol_)};
  }
  bool close(const cuvec3f& a, const cuvec3f& b) const {
    return std::fabs(double(a.x) - b.x) <= tol_ && std::fabs(double(a.y) - b.y) <= tol_ &&
           std::fabs(double(a.z) - b.z) <= tol_;
  }
  double tol_;
  std::vector<cuvec3f> points_;
  std::map<std::array<long long, 3>, std::vector<int>> buckets_;
};

// Closed and consistently oriented: after welding, every directed edge a -> b of a
// triangle occurs exactly once, and so does its reverse b -> a, so every edge joins
// exactly two triangles that agree on the winding.
TYPED_TEST(ClosedSurface, WeldedMeshIsClosedAndConsistentlyOriented) {
  const std::vector<float> buffer = TestFixture::mesh(20);
  vertex_welder welder(4e-6);
  std::map<std::pair<int, int>, int> directed;
  for (std::size_t t = 0; t < TestFixture::triangles(buffer); ++t) {
    const triangle tri = ft::triangle_at(buffer.data(), t);
    const int v[3] = {welder.id(tri.p[0]), welder.id(tri.p[1]), welder.id(tri.p[2])};
    ASSERT_TRUE(v[0] != v[1] && v[1] != v[2] && v[2] != v[0]) << "triangle " << t << " collapses when welded";
    for (int e = 0; e < 3; ++e) ++directed[{v[e], v[(e + 1) % 3]}];
  }
  std::size_t bad = 0;
  for (const auto& [edge, count] : directed) {
    const auto reverse = directed.find({edge.second, edge.first});
    const int back = reverse == directed.end() ? 0 : reverse->second;
    if ((count != 1 || back != 1) && ++bad <= 5)
      ADD_FAILURE() << "edge " << edge.first << " -> " << edge.second << " used " << count << " times, reverse " << back;
  }
  EXPECT_EQ(bad, 0u);
  EXPECT_GT(directed.size(), 1000u);
}

}  // namespace
