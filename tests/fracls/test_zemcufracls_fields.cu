// The Mandelbulb's lanes against its scalar field, bit for bit: every width the processor
// has, on points inside, outside, on the axes, at zero of either sign, tiny, huge, infinite
// and NaN, for powers 0 to 100, iterations 0 to 64 and bailouts that the lanes serve and
// that they leave to the scalar field; and meshes sampled through the lanes and point by
// point, the same.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "core/zemcu_hostdevice.cuh"
#include "fracls/zemcufracls_fields.cuh"
#include "fracls/zemcufracls_mandelbulb_lanes.hpp"
#include "fracls/zemcufracls_mesher.cuh"
#include "mesher_test_support.cuh"

namespace {

using namespace zemcuda::fractallevelset;
using zemcuda::cuvec3f;
using zemcuda::testing::same_mesh;

std::uint32_t bits_of(float x) {
  std::uint32_t b;
  std::memcpy(&b, &x, sizeof b);
  return b;
}

std::vector<cuvec3f> test_points() {
  constexpr float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
  std::vector<cuvec3f> p = {
      {0.0f, 0.0f, 0.0f},     {-0.0f, -0.0f, -0.0f},   {-0.0f, 0.0f, 0.5f},    {0.0f, -0.0f, -0.5f},
      {0.0f, 0.0f, 1.0f},     {0.0f, 0.0f, -1.19f},    {0.0f, 0.0f, 2.5f},     {0.3f, 0.0f, 0.0f},
      {0.0f, -0.7f, 0.0f},    {-1.1f, 0.0f, 0.0f},     {0.0f, 0.0f, 0.2f},     {1e-25f, 1e-25f, 0.5f},
      {1e-40f, 0.0f, 0.3f},   {-1e-45f, 1e-45f, 0.0f}, {1e-20f, -3e-20f, 0.1f}, {1e30f, 0.0f, 0.0f},
      {3e38f, 3e38f, 3e38f},  {0.5f, 0.5f, 0.5f},      {nan, 0.1f, 0.2f},      {0.1f, nan, 0.2f},
      {0.1f, 0.2f, nan},      {inf, 0.0f, 0.0f},       {0.0f, -inf, 0.0f},     {0.0f, 0.0f, inf},
      {inf, -inf, 0.3f},      {nan, inf, -inf},        {-0.0f, 1.0f, -0.0f},   {1.0f, 1.0f, 1.0f},
  };
  std::mt19937 rng(20261225);
  std::uniform_real_distribution<float> box(-1.3f, 1.3f), tiny(-1e-3f, 1e-3f);
  for (int k = 0; k < 600; ++k) p.push_back({box(rng), box(rng), box(rng)});
  for (int k = 0; k < 60; ++k) p.push_back({tiny(rng), tiny(rng), box(rng)});  // beside the axis
  return p;
}

struct bulb_case {
  std::int32_t power, iterations;
  float bailout, offset;
};

std::vector<bulb_case> bulb_cases() {
  constexpr float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
  std::vector<bulb_case> cases;
  for (std::int32_t power = 2; power <= 64; ++power)
    for (std::int32_t iterations : {0, 1, 3, 64}) cases.push_back({power, iterations, 2.0f, 0.0f});
  for (std::int32_t power : {3, 8})
    for (std::int32_t iterations = 0; iterations <= 64; ++iterations)
      cases.push_back({power, iterations, 2.0f, 0.01f});
  // Bailouts the lanes serve and those they leave to the scalar field; powers outside 2..64.
  for (float bailout : {0.0f, -1.0f, 0.5f, 1.0f, 4.0f, 1e4f, 1e30f, inf, nan})
    for (std::int32_t power : {8, 5, 64}) cases.push_back({power, 64, bailout, 0.0f});
  for (std::int32_t power : {-3, 0, 1, 65, 100}) cases.push_back({power, 20, 2.0f, 0.0f});
  cases.push_back({100, 20, 0.9f, 0.0f});
  return cases;
}

TEST(MandelbulbLanes, EveryWidthGivesTheScalarFieldsBits) {
  const std::vector<cuvec3f> points = test_points();
  const std::int64_t n = std::int64_t(points.size());
  int widths = 0;
  for (mandelbulb_lanes::width w : mandelbulb_lanes::widths) {
    if (!mandelbulb_lanes::available(w)) continue;
    ++widths;
    for (const bulb_case& c : bulb_cases()) {
      mandelbulb_field f;
      f.power = c.power, f.iterations = c.iterations, f.bailout = c.bailout, f.offset = c.offset;
      std::vector<float> values(points.size());
      mandelbulb_lanes::sample(f, w, points.data(), values.data(), n);
      int wrong = 0;
      for (std::size_t m = 0; m < points.size(); ++m)
        if (bits_of(values[m]) != bits_of(f(points[m])) && ++wrong <= 3)
          ADD_FAILURE() << "width " << int(w) << " power " << c.power << " iterations " << c.iterations
                        << " bailout " << c.bailout << " point " << m << ": " << values[m] << " != " << f(points[m]);
    }
  }
  EXPECT_GE(widths, 1);
}

// Fewer points than lanes, and counts that leave lanes empty at the end; nothing written
// beyond n.
TEST(MandelbulbLanes, AnyCountOfPoints) {
  const std::vector<cuvec3f> points = test_points();
  const mandelbulb_field f;
  for (std::int64_t n : {0, 1, 2, 15, 16, 17, 33, 100}) {
    std::vector<float> values(std::size_t(n) + 1, -7.0f);
    f.sample(points.data() + 20, values.data(), n);
    for (std::int64_t m = 0; m < n; ++m) EXPECT_EQ(bits_of(values[m]), bits_of(f(points[20 + m]))) << n << " " << m;
    EXPECT_EQ(values[n], -7.0f) << n;
  }
}

// The field hidden behind a functor of one point, so that the mesher samples it point by
// point.
struct one_point_at_a_time {
  mandelbulb_field f;
  ZEMCU_HOSTDEVICE float operator()(cuvec3f p) const { return f(p); }
};

TEST(MandelbulbLanes, MeshesAsThePointByPointField) {
  struct mesh_case {
    std::int32_t power, iterations, n;
    cuvec3f lower, upper;
  };
  const mesh_case cases[] = {
      {8, 64, 40, {-1.2f, -1.2f, -1.2f}, {1.2f, 1.2f, 1.2f}},
      {3, 12, 33, {-1.2f, -1.2f, -1.2f}, {1.2f, 1.2f, 1.2f}},
      {8, 64, 29, {-0.3f, -1.2f, -0.5f}, {1.2f, 0.7f, 0.9f}},
  };
  for (const mesh_case& c : cases) {
    mandelbulb_field bulb;
    bulb.power = c.power, bulb.iterations = c.iterations;
    mesh_grid g = default_grid(bulb, c.n);
    g.lower = c.lower, g.upper = c.upper;
    bulb = bulb.offset_for(g);
    indexed_mesh lanes, host, points;
    ASSERT_EQ(mesh_function(bulb, g, lanes), mesh_ok);
    ASSERT_EQ(mesh_function_host(bulb, g, host), mesh_ok);
    ASSERT_EQ(mesh_function(one_point_at_a_time{bulb}, g, points), mesh_ok);
    EXPECT_GT(points.triangle_count(), 1000) << c.n;
    EXPECT_TRUE(same_mesh(lanes, points)) << c.n;
    EXPECT_TRUE(same_mesh(host, points)) << c.n;
  }
}

}  // namespace
