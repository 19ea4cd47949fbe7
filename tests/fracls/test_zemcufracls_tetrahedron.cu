#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "testkit/fracls_grid.cuh"
#include "fracls/zemcufracls_tetrahedron.cuh"
#include "support/kernel_harness.cuh"

namespace {

using namespace zemcuda::fractallevelset;
using zemcuda::cuvec3f;
using zemcuda::testing::same_bits;
namespace ft = zemcuda::fractallevelset::testing;
using ft::make_tetrahedron;
using ft::make_triangle;

void expect_vec(const cuvec3f& got, float x, float y, float z) {
  EXPECT_EQ(got.x, x);
  EXPECT_EQ(got.y, y);
  EXPECT_EQ(got.z, z);
}

const cuvec3f o(0, 0, 0), ex(1, 0, 0), ey(0, 1, 0), ez(0, 0, 1);

TEST(Geometry, DefaultsAreAllZero) {
  const triangle t;
  const tetrahedron q;
  const tetrahedron_feinds fe;
  for (const cuvec3f& p : t.p) expect_vec(p, 0, 0, 0);
  for (const cuvec3f& p : q.p) expect_vec(p, 0, 0, 0);
  for (int k = 0; k < 4; ++k) {
    EXPECT_EQ(fe.inds[k], 0);
    EXPECT_EQ(fe.fvals[k], 0.0f);
  }
  EXPECT_EQ(sizeof(triangle), 9 * sizeof(float));
  EXPECT_EQ(sizeof(tetrahedron), 12 * sizeof(float));
  EXPECT_EQ(sizeof(tetrahedron_feinds), 4 * sizeof(std::int32_t) + 4 * sizeof(float));
}

TEST(Triangle, NormalFollowsTheWindingAndAreaIgnoresIt) {
  const triangle t = make_triangle(o, ex, ey);
  expect_vec(t.normal(), 0, 0, 1);
  EXPECT_EQ(t.area(), 0.5f);
  const triangle flipped = make_triangle(o, ey, ex);
  expect_vec(flipped.normal(), 0, 0, -1);
  EXPECT_EQ(flipped.area(), 0.5f);
  // A scaled, shifted triangle in the plane x = 2: the normal stays a unit vector.
  const triangle big = make_triangle(cuvec3f(2, 1, 1), cuvec3f(2, 4, 1), cuvec3f(2, 1, 5));
  expect_vec(big.normal(), 1, 0, 0);
  EXPECT_EQ(big.area(), 6.0f);
}

TEST(Triangle, DegenerateHasZeroNormalAndArea) {
  const cuvec3f p(0.3f, -1.0f, 2.0f);
  const float nan = std::numeric_limits<float>::quiet_NaN();
  for (const triangle& t : {make_triangle(p, p, p), make_triangle(o, ex, cuvec3f(2, 0, 0)),
                            make_triangle(ex, cuvec3f(3, 2, 1), cuvec3f(5, 4, 2))}) {
    expect_vec(t.normal(), 0, 0, 0);
    EXPECT_EQ(t.area(), 0.0f);
  }
  // NaN coordinates have no length either: the normal falls back to zero.
  expect_vec(make_triangle(cuvec3f(nan, 0, 0), ex, ey).normal(), 0, 0, 0);
}

TEST(Tetrahedron, VolumeIsTheSignedSixthOfTheTripleProduct) {
  const tetrahedron unit = make_tetrahedron(o, ex, ey, ez);
  EXPECT_TRUE(same_bits(unit.volume(), 0x1.555556p-3f));  // one times the float nearest 1/6
  EXPECT_EQ(unit.volume_sign(), 1);
  // Exchanging any two vertices turns the tetrahedron inside out.
  const cuvec3f v[4] = {o, ex, ey, ez};
  for (int i = 0; i < 4; ++i)
    for (int j = i + 1; j < 4; ++j) {
      cuvec3f w[4] = {v[0], v[1], v[2], v[3]};
      w[i] = v[j];
      w[j] = v[i];
      const tetrahedron t = make_tetrahedron(w[0], w[1], w[2], w[3]);
      EXPECT_TRUE(same_bits(t.volume(), -0x1.555556p-3f)) << i << " <-> " << j;
      EXPECT_EQ(t.volume_sign(), -1);
    }
  const tetrahedron coplanar = make_tetrahedron(o, ex, ey, cuvec3f(0.25f, 0.5f, 0.0f));
  EXPECT_EQ(coplanar.volume(), 0.0f);
  EXPECT_EQ(coplanar.volume_sign(), 0);
}

struct geometry_of {
  struct out {
    float area;
    float volume;
    int sign;
  };
  ZEMCU_HOSTDEVICE out operator()(const tetrahedron& t) const {
    triangle face;
    for (int v = 0; v < 3; ++v) face.p[v] = t.p[v];
    return out{face.area(), t.volume(), t.volume_sign()};
  }
};

TEST(Tetrahedron, KernelResultsMatchTheHostBitForBit) {
  std::mt19937 rng(42);
  std::uniform_real_distribution<float> coord(-3.0f, 3.0f);
  std::vector<tetrahedron> inputs(500);
  for (tetrahedron& t : inputs)
    for (cuvec3f& p : t.p) p = cuvec3f(coord(rng), coord(rng), coord(rng));
  const auto same = [](const geometry_of::out& h, const geometry_of::out& d) {
    return same_bits(h.area, d.area) && same_bits(h.volume, d.volume) && h.sign == d.sign;
  };
  EXPECT_TRUE(zemcuda::testing::host_device_agree(geometry_of{}, inputs, same));
}

}  // namespace
