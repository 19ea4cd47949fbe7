// measure_mesh on small hand-made meshes whose measures are known.

#include <gtest/gtest.h>

#include <cmath>

#include "fracls/zemcufracls_meshstats.cuh"

namespace {

using namespace zemcuda::fractallevelset;
using zemcuda::cuvec3f;

// The unit corner tetrahedron, faces wound outward.
indexed_mesh corner_tetrahedron() {
  indexed_mesh m;
  m.vertices = {cuvec3f(0, 0, 0), cuvec3f(1, 0, 0), cuvec3f(0, 1, 0), cuvec3f(0, 0, 1)};
  m.triangles = {{0, 2, 1}, {0, 1, 3}, {0, 3, 2}, {1, 2, 3}};
  return m;
}

TEST(MeasureMesh, ClosedTetrahedron) {
  const mesh_stats s = measure_mesh(corner_tetrahedron());
  EXPECT_NEAR(s.area, 1.5 + std::sqrt(3.0) / 2.0, 1e-12);
  EXPECT_NEAR(s.volume, 1.0 / 6.0, 1e-12);
  EXPECT_EQ(s.edges, 6);
  EXPECT_EQ(s.boundary_edges, 0);
  EXPECT_EQ(s.nonmanifold_edges, 0);
  EXPECT_TRUE(s.closed);
  EXPECT_TRUE(s.oriented);
  EXPECT_EQ(s.euler, 2);
}

TEST(MeasureMesh, InwardTetrahedronHasNegativeVolume) {
  indexed_mesh m = corner_tetrahedron();
  for (auto& t : m.triangles) std::swap(t[0], t[1]);
  const mesh_stats s = measure_mesh(m);
  EXPECT_NEAR(s.volume, -1.0 / 6.0, 1e-12);
  EXPECT_TRUE(s.closed && s.oriented);
}

TEST(MeasureMesh, OneFlippedFaceIsNotOriented) {
  indexed_mesh m = corner_tetrahedron();
  std::swap(m.triangles[3][0], m.triangles[3][1]);
  const mesh_stats s = measure_mesh(m);
  EXPECT_TRUE(s.closed);
  EXPECT_FALSE(s.oriented);
}

TEST(MeasureMesh, OpenAndNonManifoldEdges) {
  indexed_mesh m;
  // Three triangles around the edge 0-1, plus an unused vertex 5.
  m.vertices = {cuvec3f(0, 0, 0), cuvec3f(1, 0, 0), cuvec3f(0, 1, 0), cuvec3f(0, 0, 1), cuvec3f(0, -1, 0),
                cuvec3f(9, 9, 9)};
  m.triangles = {{0, 1, 2}, {1, 0, 3}, {0, 1, 4}};
  const mesh_stats s = measure_mesh(m);
  EXPECT_EQ(s.edges, 7);
  EXPECT_EQ(s.nonmanifold_edges, 1);
  EXPECT_EQ(s.boundary_edges, 6);
  EXPECT_FALSE(s.closed);
  EXPECT_FALSE(s.oriented);  // 0 -> 1 twice
  EXPECT_EQ(s.euler, 5 - 7 + 3);
  EXPECT_NEAR(s.area, 1.5, 1e-12);
}

TEST(MeasureMesh, EmptyMesh) {
  const mesh_stats s = measure_mesh(indexed_mesh{});
  EXPECT_EQ(s.edges, 0);
  EXPECT_TRUE(s.closed && s.oriented);
  EXPECT_EQ(s.euler, 0);
  EXPECT_EQ(s.area, 0.0);
}

}  // namespace
