// Chunks of a lattice: each a box of cells meshed on its own, with the vertices' lattice
// keys, and welded by key into exactly the whole mesh, for any cut, grouping and order.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "fracls/zemcufracls_fields.cuh"
#include "fracls/zemcufracls_lattice_key.cuh"
#include "fracls/zemcufracls_mesher.cuh"
#include "fracls/zemcufracls_weld.cuh"
#include "mesher_test_support.cuh"

namespace {

using namespace zemcuda::fractallevelset;
using zemcuda::cuvec3f;
using zemcuda::testing::same_mesh;
using zemcuda::testing::stale_mesh;

// A lumpy closed surface with samples x fastest on an uneven lattice far from the origin.
struct lumpy_volume {
  std::int64_t n[3] = {18, 13, 11};
  std::vector<float> values;
  volume_lattice placement{cuvec3f(1000.0f, -3.5f, 250.0f), cuvec3f(0.5f, 0.25f, 1.5f)};

  lumpy_volume() {
    for (std::int64_t k = 0; k < n[2]; ++k)
      for (std::int64_t j = 0; j < n[1]; ++j)
        for (std::int64_t i = 0; i < n[0]; ++i) {
          const float x = float(i) / 17.0f - 0.5f, y = float(j) / 12.0f - 0.5f, z = float(k) / 10.0f - 0.5f;
          values.push_back(x * x + y * y + z * z - 0.18f + 0.05f * std::sin(19.0f * x * y + 7.0f * z));
        }
  }
  volume_view view() const { return fortran_order_view(values.data(), sample_type::float32, n[0], n[1], n[2]); }
};

// The boxes of a cut: the products of the intervals between consecutive cut points.
std::vector<cell_box> boxes_of(const std::vector<std::int64_t> (&cuts)[3]) {
  std::vector<cell_box> boxes;
  for (std::size_t a = 1; a < cuts[0].size(); ++a)
    for (std::size_t b = 1; b < cuts[1].size(); ++b)
      for (std::size_t c = 1; c < cuts[2].size(); ++c)
        boxes.push_back({{cuts[0][a - 1], cuts[1][b - 1], cuts[2][c - 1]}, {cuts[0][a], cuts[1][b], cuts[2][c]}});
  return boxes;
}

// Meshes every box with mesh(options, out) and welds them three ways: all at once, one
// after the other in reverse, and in a shuffled tree; each must be `whole`.
template <class Mesh>
void expect_chunks_weld_to(const indexed_mesh& whole, const std::vector<cell_box>& boxes, Mesh mesh,
                           const std::string& what) {
  std::vector<indexed_mesh> parts(boxes.size());
  for (std::size_t p = 0; p < boxes.size(); ++p) {
    mesh_options o;
    o.keys = true;
    o.cells = boxes[p];
    ASSERT_EQ(mesh(o, parts[p]), mesh_ok) << what << " box " << p;
  }
  std::vector<const indexed_mesh*> order;
  for (const indexed_mesh& m : parts) order.push_back(&m);
  indexed_mesh all;
  ASSERT_EQ(weld_meshes(order.data(), order.size(), all), mesh_ok);
  EXPECT_TRUE(same_mesh(all, whole)) << what << ": all at once";

  indexed_mesh chain = parts.back();
  for (std::size_t p = parts.size() - 1; p-- > 0;) ASSERT_EQ(weld_meshes(parts[p], chain, chain), mesh_ok);
  EXPECT_TRUE(same_mesh(chain, whole)) << what << ": one by one";

  std::shuffle(order.begin(), order.end(), std::mt19937(11));
  indexed_mesh shuffled;
  ASSERT_EQ(weld_meshes(order.data(), order.size(), shuffled), mesh_ok);
  EXPECT_TRUE(same_mesh(shuffled, whole)) << what << ": shuffled";
}

// Uneven cuts, cuts one cell thick, and no cut along an axis, for a volume and for a
// function on both paths.
TEST(Chunks, WeldIntoTheWholeMesh) {
  const lumpy_volume v;
  mesh_options keyed;
  keyed.keys = true;
  indexed_mesh whole;
  ASSERT_EQ(mesh_volume_host(v.view(), v.placement, whole, keyed), mesh_ok);
  ASSERT_GT(whole.triangle_count(), 500);
  EXPECT_TRUE(std::is_sorted(whole.keys.begin(), whole.keys.end()) &&
              std::adjacent_find(whole.keys.begin(), whole.keys.end()) == whole.keys.end());
  const std::vector<std::int64_t> cuts[][3] = {
      {{0, 7, 17}, {0, 12}, {0, 10}},
      {{0, 1, 2, 9, 17}, {0, 6, 7, 12}, {0, 3, 4, 10}},
      {{0, 17}, {0, 12}, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
  };
  for (const auto& cut : cuts)
    expect_chunks_weld_to(whole, boxes_of(cut),
                          [&](const mesh_options& o, indexed_mesh& m) { return mesh_volume_host(v.view(), v.placement, m, o); },
                          "volume");

  const torus_field torus{0.55f, 0.3f};
  mesh_grid g;
  g.lower = cuvec3f(-1.1f, -0.9f, -1.0f), g.upper = cuvec3f(1.0f, 1.05f, 0.95f);
  g.nx = 15, g.ny = 11, g.nz = 9;
  indexed_mesh function_whole;
  ASSERT_EQ(mesh_function_host(torus, g, function_whole, keyed), mesh_ok);
  const std::vector<std::int64_t> function_cut[3] = {{0, 4, 5, 15}, {0, 8, 11}, {0, 1, 6, 9}};
  expect_chunks_weld_to(function_whole, boxes_of(function_cut),
                        [&](const mesh_options& o, indexed_mesh& m) { return mesh_function(torus, g, m, o); },
                        "function, kernels");
}

// The weld on several threads against the weld on one, on a gyroid large enough for a
// weld to cut its work into several shares (about 540,000 vertices): for cuts along each
// axis, uneven ones and a slab one cell thick among them, the tree of all blocks and the
// pair of the first two, on thread counts that cut the keys and cells at different
// places, are bit for bit the one-thread weld, and the one-thread tree is the whole mesh.
TEST(Chunks, ThreadedWeldIsTheSerialWeld) {
  const gyroid_field f{2.0f, 0.1f};
  const mesh_grid g = default_grid(f, 64);
  mesh_options keyed;
  keyed.keys = true;
  indexed_mesh whole;
  ASSERT_EQ(mesh_function(f, g, whole, keyed), mesh_ok);
  ASSERT_GT(whole.vertex_count(), 8 * 65536);
  const std::vector<std::int64_t> cuts[][3] = {
      {{0, 31, 64}, {0, 64}, {0, 64}},
      {{0, 64}, {0, 21, 64}, {0, 64}},
      {{0, 64}, {0, 64}, {0, 40, 41, 64}},
      {{0, 9, 64}, {0, 50, 64}, {0, 33, 64}},
  };
  for (const auto& cut : cuts) {
    const std::vector<cell_box> boxes = boxes_of(cut);
    std::vector<indexed_mesh> parts(boxes.size());
    std::vector<const indexed_mesh*> order;
    for (std::size_t p = 0; p < boxes.size(); ++p) {
      mesh_options o = keyed;
      o.cells = boxes[p];
      ASSERT_EQ(mesh_function(f, g, parts[p], o), mesh_ok);
      order.push_back(&parts[p]);
    }
    indexed_mesh serial_tree, serial_pair;
    ASSERT_EQ(weld_meshes(order.data(), order.size(), serial_tree, 1), mesh_ok);
    EXPECT_TRUE(same_mesh(serial_tree, whole)) << boxes.size() << " blocks";
    ASSERT_EQ(weld_meshes(parts[0], parts[1], serial_pair, 1), mesh_ok);
    for (int threads : {2, 3, 8}) {
      indexed_mesh tree = stale_mesh(), pair = stale_mesh();
      ASSERT_EQ(weld_meshes(order.data(), order.size(), tree, threads), mesh_ok);
      EXPECT_TRUE(same_mesh(tree, serial_tree)) << boxes.size() << " blocks, " << threads << " threads";
      ASSERT_EQ(weld_meshes(parts[0], parts[1], pair, threads), mesh_ok);
      EXPECT_TRUE(same_mesh(pair, serial_pair)) << boxes.size() << " blocks, a pair, " << threads << " threads";
    }
  }
}

// A chunk handed over as an array of only its box's samples, with its index offset in the
// lattice, gives the chunk the whole volume gives for the same cells.
TEST(Chunks, AnArrayOfTheBoxAloneAtItsOffset) {
  const lumpy_volume v;
  const cell_box box{{5, 2, 3}, {12, 9, 10}};
  std::vector<float> block;
  for (std::int64_t k = box.lower[2]; k <= box.upper[2]; ++k)
    for (std::int64_t j = box.lower[1]; j <= box.upper[1]; ++j)
      for (std::int64_t i = box.lower[0]; i <= box.upper[0]; ++i)
        block.push_back(v.values[std::size_t(i + v.n[0] * (j + v.n[1] * k))]);
  volume_view part = fortran_order_view(block.data(), sample_type::float32, 8, 8, 8);
  for (int d = 0; d < 3; ++d) part.offset[d] = box.lower[d];
  mesh_options o;
  o.keys = true;
  indexed_mesh from_block, reference;
  ASSERT_EQ(mesh_volume(part, v.placement, from_block, o), mesh_ok);
  o.cells = box;
  ASSERT_EQ(mesh_volume_host(v.view(), v.placement, reference, o), mesh_ok);
  EXPECT_GT(reference.triangle_count(), 50);
  EXPECT_TRUE(same_mesh(from_block, reference));
}

// Keys name edges: the owner column and row, the level and the edge number come back out.
TEST(Chunks, KeysCarryTheirEdge) {
  const std::uint64_t key = lattice_key(1048575, 3, 524287, 28);
  EXPECT_EQ(key_i(key), 1048575);
  EXPECT_EQ(key_j(key), 3);
  EXPECT_EQ(key_z(key), 524287);
  EXPECT_EQ(key_edge(key), 28);
  EXPECT_LT(lattice_key(5, 2, 1, 28), lattice_key(6, 2, 1, 0));
  EXPECT_LT(lattice_key(1048575, 2, 1, 28), lattice_key(0, 3, 1, 0));
  EXPECT_LT(lattice_key(1048575, 1048575, 1, 28), lattice_key(0, 0, 2, 0));
}

// Meshes that cannot be welded: no keys, keys out of order, triangles out of cell order,
// a triangle naming a vertex it does not have, one key at two positions.
TEST(Chunks, WeldRefusesWhatIsNotAChunk) {
  const lumpy_volume v;
  mesh_options o;
  o.keys = true;
  indexed_mesh a, b;
  ASSERT_EQ(mesh_volume_host(v.view(), v.placement, a, o), mesh_ok);
  o.keys = false;
  ASSERT_EQ(mesh_volume_host(v.view(), v.placement, b, o), mesh_ok);
  indexed_mesh unordered = a, shuffled = a, outside = a, moved = a;
  std::swap(unordered.keys[3], unordered.keys[4]);
  std::swap(shuffled.triangles.front(), shuffled.triangles.back());
  outside.triangles[7][1] = std::int32_t(outside.vertices.size());
  moved.vertices[10].x += 1.0f;
  for (const indexed_mesh* bad : {&b, &unordered, &shuffled, &outside}) {
    indexed_mesh out = stale_mesh();
    EXPECT_EQ(weld_meshes(a, *bad, out), mesh_bad_input);
    EXPECT_TRUE(out.vertices.empty() && out.triangles.empty() && out.keys.empty());
  }
  indexed_mesh out = stale_mesh();
  EXPECT_EQ(weld_meshes(a, moved, out), mesh_bad_input);
  EXPECT_TRUE(out.vertices.empty());
  EXPECT_EQ(weld_meshes(nullptr, 0, out), mesh_ok);
  EXPECT_TRUE(out.vertices.empty() && out.triangles.empty());
}

}  // namespace
