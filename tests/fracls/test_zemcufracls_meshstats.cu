// measure_mesh on small hand-made meshes whose measures are known, and its edge counts
// on random triangle soups against a plain map of undirected edges; the pool of threads
// that the streamed measures run their shares on.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <random>
#include <set>
#include <utility>
#include <vector>

#include "fracls/zemcufracls_host_shares.cuh"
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

// The edge measures straight from their definitions, through ordered maps.
mesh_stats edges_by_map(const indexed_mesh& m) {
  std::map<std::pair<int, int>, int> directed, undirected;
  std::set<int> used;
  for (const auto& t : m.triangles)
    for (int c = 0; c < 3; ++c) {
      const int a = t[c], b = t[(c + 1) % 3];
      ++directed[{a, b}];
      ++undirected[{std::min(a, b), std::max(a, b)}];
      used.insert(a);
    }
  mesh_stats s;
  s.oriented = std::all_of(directed.begin(), directed.end(), [](const auto& e) { return e.second == 1; });
  for (const auto& e : undirected) {
    ++s.edges;
    s.boundary_edges += e.second == 1;
    s.nonmanifold_edges += e.second > 2;
  }
  s.closed = s.boundary_edges == 0 && s.nonmanifold_edges == 0;
  s.euler = std::int64_t(used.size()) - s.edges + std::int64_t(m.triangles.size());
  return s;
}

// Soups over few vertices repeat edges in both directions, fold triangles onto their own
// vertices (a -> a loops) and leave vertices unused; three over many vertices are measured
// on many threads, two of near neighbours and one of any vertices; fans give one vertex
// hundreds of neighbours, some shared by extra fins wound either way, and one a hub that
// is the last vertex, alone in its range of vertices, in triangles that come in the
// order of their rim vertices (so each block of them touches one range besides the
// hub's).
TEST(MeasureMesh, EdgeCountsOfRandomSoupsAndFans) {
  std::mt19937 rng(20261222);
  std::vector<indexed_mesh> meshes;
  for (int trial = 0; trial < 300; ++trial) {
    indexed_mesh m;
    const int V = 1 + int(rng() % 24), F = int(rng() % 60);
    for (int v = 0; v < V; ++v) m.vertices.emplace_back(float(rng() % 5), float(rng() % 5), float(rng() % 5));
    for (int f = 0; f < F; ++f) m.triangles.push_back({int(rng() % V), int(rng() % V), int(rng() % V)});
    meshes.push_back(m);
  }
  // Large enough to be measured on many threads, each taking a range of vertices.
  for (const int V : {30000, 30011}) {
    indexed_mesh m;
    for (int v = 0; v < V; ++v) m.vertices.emplace_back(float(rng() % 97), float(rng() % 89), float(rng() % 83));
    for (int f = 0; f < 60000; ++f) {
      const int a = int(rng() % V);
      m.triangles.push_back({a, int((a + 1 + rng() % 10) % V), int((a + V - 1 - rng() % 10) % V)});
    }
    meshes.push_back(m);
  }
  {
    indexed_mesh m;
    const int V = 30000;
    for (int v = 0; v < V; ++v) m.vertices.emplace_back(float(rng() % 97), float(rng() % 89), float(rng() % 83));
    for (int f = 0; f < 60000; ++f) m.triangles.push_back({int(rng() % V), int(rng() % V), int(rng() % V)});
    meshes.push_back(m);
  }
  for (int fins = 0; fins < 40; fins += 13) {
    indexed_mesh m;
    const int rim = 300;
    m.vertices.emplace_back(0, 0, 1);
    for (int i = 0; i < rim; ++i) m.vertices.emplace_back(std::cos(0.02f * i), std::sin(0.02f * i), 0);
    for (int i = 0; i < rim; ++i) m.triangles.push_back({0, 1 + i, 1 + (i + 1) % rim});
    for (int f = 0; f < fins; ++f) {
      const int i = int(rng() % rim);
      if (f % 2 == 0)
        m.triangles.push_back({0, 1 + i, 1 + (i + 1) % rim});
      else
        m.triangles.push_back({1 + (i + 1) % rim, 1 + i, 0});
    }
    meshes.push_back(m);
  }
  {
    indexed_mesh m;
    const int rim = 1 << 15;
    for (int i = 0; i <= rim; ++i) m.vertices.emplace_back(float(i % 181), float(i / 181), float(i == rim));
    for (int i = 0; i < rim; ++i) m.triangles.push_back({i, (i + 1) % rim, rim});
    meshes.push_back(m);
  }
  for (std::size_t q = 0; q < meshes.size(); ++q) {
    const mesh_stats s = measure_mesh(meshes[q]), want = edges_by_map(meshes[q]);
    EXPECT_EQ(s.edges, want.edges) << "mesh " << q;
    EXPECT_EQ(s.boundary_edges, want.boundary_edges) << "mesh " << q;
    EXPECT_EQ(s.nonmanifold_edges, want.nonmanifold_edges) << "mesh " << q;
    EXPECT_EQ(s.closed, want.closed) << "mesh " << q;
    EXPECT_EQ(s.oriented, want.oriented) << "mesh " << q;
    EXPECT_EQ(s.euler, want.euler) << "mesh " << q;
  }
}

// One pool, run after run with more and fewer shares than it has threads: every share
// runs once per run, and the caller sees what each wrote when run returns.
TEST(SharePool, RunsEveryShareOnceRunAfterRun) {
  share_pool pool;
  for (int round = 0; round < 30; ++round)
    for (const int shares : {0, 1, 2, 5, 16, 3, 40, 1, 7}) {
      std::vector<int> runs(std::size_t(shares), 0), values(std::size_t(shares), 0);
      pool.run(shares, [&](int s) {
        ++runs[std::size_t(s)];
        values[std::size_t(s)] = s * round + 1;
      });
      for (int s = 0; s < shares; ++s) {
        EXPECT_EQ(runs[std::size_t(s)], 1) << "share " << s << " of " << shares << ", round " << round;
        EXPECT_EQ(values[std::size_t(s)], s * round + 1) << "share " << s << " of " << shares;
      }
    }
}

}  // namespace
