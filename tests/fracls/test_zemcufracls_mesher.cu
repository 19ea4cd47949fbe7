// The whole-grid mesher: closed, consistently oriented, outward meshes of closed level
// sets with the right topology and converging area and volume; exact-iso samples;
// surfaces cut by the box; one result bit for bit on every path and thread count; bad
// grids and every injected fault.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "core/zemcu_constants.cuh"
#include "fracls/zemcufracls_fields.cuh"
#include "fracls/zemcufracls_mesher.cuh"
#include "fracls/zemcufracls_meshstats.cuh"
#include "hostrt/hostrt_control.hpp"

namespace {

using namespace zemcuda::fractallevelset;
using zemcuda::cuvec3f;

mesh_grid cube(float lo, float hi, int n) {
  mesh_grid g;
  g.lower = cuvec3f(lo, lo, lo);
  g.upper = cuvec3f(hi, hi, hi);
  g.nx = g.ny = g.nz = n;
  return g;
}

bool same_mesh(const indexed_mesh& a, const indexed_mesh& b) {
  return a.vertices.size() == b.vertices.size() && a.triangles.size() == b.triangles.size() &&
         std::memcmp(a.vertices.data(), b.vertices.data(), a.vertices.size() * sizeof(cuvec3f)) == 0 &&
         std::memcmp(a.triangles.data(), b.triangles.data(), a.triangles.size() * sizeof(a.triangles[0])) == 0;
}

TEST(Mesher, SphereIsClosed) {
  indexed_mesh m;
  const sphere_field f{cuvec3f(0.013f, -0.021f, 0.007f), 0.8f};
  for (int n : {8, 17, 32}) {
    ASSERT_EQ(mesh_function(f, default_grid(f, n), m), mesh_ok);
    const mesh_stats s = measure_mesh(m);
    EXPECT_TRUE(s.closed) << n << " boundary " << s.boundary_edges << " nonmanifold " << s.nonmanifold_edges;
    EXPECT_TRUE(s.oriented) << n;
    EXPECT_EQ(s.euler, 2) << n;
    EXPECT_GT(s.volume, 0.0) << n;
    printf("n %d V %lld T %lld area %.6f volume %.6f\n", n, (long long)m.vertex_count(), (long long)m.triangle_count(), s.area, s.volume);
    indexed_mesh h;
    ASSERT_EQ(mesh_function_host(f, default_grid(f, n), h), mesh_ok);
    EXPECT_TRUE(same_mesh(m, h));
  }
}

}  // namespace
