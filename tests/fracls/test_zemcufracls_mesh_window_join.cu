// Windows along z joined into one stream: for a table of volumes, cell boxes, window
// heights (one layer up to the whole) and slab sizes, the joined pieces are the whole
// run's mesh bit for bit, in an order a streaming consumer can follow; windows that
// break the contract stop the run with the status that says why.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "fracls/zemcufracls_mesh_window_join.cuh"
#include "fracls/zemcufracls_mesher.cuh"
#include "mesher_test_support.cuh"
#include "recording_sink.cuh"

namespace {

using namespace zemcuda::fractallevelset;
using zemcuda::cuvec3f;
using zemcuda::testing::same_mesh;
using zemcuda::fractallevelset::testing::recording_sink;

// Values x fastest on an n[0] x n[1] x n[2] lattice of samples.
struct sampled_volume {
  const char* name;
  std::int64_t n[3];
  float (*value)(float x, float y, float z);  // on [0, 1]^3
  float iso;

  std::vector<float> samples() const {
    std::vector<float> v;
    for (std::int64_t k = 0; k < n[2]; ++k)
      for (std::int64_t j = 0; j < n[1]; ++j)
        for (std::int64_t i = 0; i < n[0]; ++i)
          v.push_back(value(float(i) / float(n[0] - 1), float(j) / float(n[1] - 1), float(k) / float(n[2] - 1)));
    return v;
  }
};

float lumpy(float x, float y, float z) {
  x -= 0.5f, y -= 0.5f, z -= 0.5f;
  return x * x + y * y + z * z - 0.18f + 0.05f * std::sin(19.0f * x * y + 7.0f * z);
}
// Open sheets through the whole box, crossing every window boundary.
float waves(float x, float y, float z) { return std::sin(9.0f * x + 2.0f * y) + std::cos(7.0f * z - 3.0f * x * y); }
// Whole planes of samples at the level: vertices on the planes the windows share.
float steps(float x, float y, float z) { return std::floor(6.0f * z + 2.0f * x * y) - 2.0f; }

constexpr sampled_volume volumes[] = {
    {"lumpy", {18, 13, 11}, lumpy, 0.0f},
    {"waves", {9, 14, 17}, waves, 0.25f},
    {"steps", {7, 6, 13}, steps, 0.0f},
};

const volume_lattice placement{cuvec3f(100.0f, -3.5f, 25.0f), cuvec3f(0.5f, 0.25f, 1.5f)};

// Meshes box window by window, h layers each (the last lower), through join.
int mesh_in_windows(const volume_view& view, const cell_box& box, std::int64_t h, mesh_options o,
                    mesh_window_join& join) {
  for (std::int64_t k0 = box.lower[2]; k0 < box.upper[2]; k0 += h) {
    const std::int64_t k1 = std::min(k0 + h, box.upper[2]);
    if (!join.begin_window(k0, k1)) return join.status();
    o.cells = cell_box{{box.lower[0], box.lower[1], k0}, {box.upper[0], box.upper[1], k1}};
    const int status = mesh_volume(view, placement, join, o);
    if (status != mesh_ok) return status;
  }
  return mesh_ok;
}

TEST(MeshWindowJoin, WindowsJoinedAreTheWholeMesh) {
  for (const sampled_volume& s : volumes) {
    const std::vector<float> values = s.samples();
    const volume_view view = fortran_order_view(values.data(), sample_type::float32, s.n[0], s.n[1], s.n[2]);
    const cell_box all{{0, 0, 0}, {s.n[0] - 1, s.n[1] - 1, s.n[2] - 1}};
    const cell_box inner{{1, 2, 1}, {s.n[0] - 2, s.n[1] - 1, s.n[2] - 3}};
    for (const cell_box& box : {all, inner}) {
      mesh_options o;
      o.iso = s.iso;
      o.keys = true;
      o.cells = box;
      indexed_mesh whole;
      ASSERT_EQ(mesh_volume(view, placement, whole, o), mesh_ok);
      ASSERT_GT(whole.triangle_count(), 0) << s.name;
      const std::int64_t layers = box.upper[2] - box.lower[2];
      const std::int64_t row = (box.upper[0] - box.lower[0] + 1) * (box.upper[1] - box.lower[1] + 1);
      for (const std::int64_t h : {std::int64_t(1), std::int64_t(2), std::int64_t(3), layers - 1, layers})
        for (const std::int64_t slab_columns : {std::int64_t(0), row}) {
          const std::string what = std::string(s.name) + (&box == &all ? " all" : " inner") + ", windows of " +
                                   std::to_string(h) + ", slab columns " + std::to_string(slab_columns);
          recording_sink sink;
          mesh_window_join join(sink, box.lower[2], box.upper[2]);
          mesh_options w = o;
          w.slab_columns = slab_columns;
          ASSERT_EQ(mesh_in_windows(view, box, h, w, join), mesh_ok) << what;
          EXPECT_TRUE(same_mesh(sink.mesh, whole)) << what;
          EXPECT_EQ(sink.oldest, whole.vertex_count()) << what;
        }
    }
  }
}

// The ways a run of windows can break the contract, each with its status.
TEST(MeshWindowJoin, BrokenWindowsStopTheRun) {
  const sampled_volume& s = volumes[0];
  const std::vector<float> values = s.samples();
  const volume_view view = fortran_order_view(values.data(), sample_type::float32, s.n[0], s.n[1], s.n[2]);
  const std::int64_t nz = s.n[2] - 1;
  mesh_options keyed;
  keyed.keys = true;
  const auto window = [&](std::int64_t x1, std::int64_t k0, std::int64_t k1) {
    mesh_options o = keyed;
    o.cells = cell_box{{0, 0, k0}, {x1, s.n[1] - 1, k1}};
    return o;
  };
  {
    recording_sink sink;
    mesh_window_join join(sink, 0, nz);
    EXPECT_FALSE(join.begin_window(1, 3)) << "a gap below the first window";
    EXPECT_EQ(join.status(), mesh_bad_input);
    EXPECT_FALSE(join.begin_window(0, 3)) << "a failed join stays failed";
  }
  {
    recording_sink sink;
    mesh_window_join join(sink, 0, nz);
    EXPECT_FALSE(join.begin_window(0, nz + 1)) << "a window above the run";
  }
  {
    recording_sink sink;
    mesh_window_join join(sink, 0, nz);
    EXPECT_EQ(mesh_volume(view, placement, join, window(s.n[0] - 1, 0, 4)), mesh_output_failed) << "no window begun";
    EXPECT_EQ(join.status(), mesh_bad_input);
  }
  {
    recording_sink sink;
    mesh_window_join join(sink, 0, nz);
    ASSERT_TRUE(join.begin_window(0, 4));
    mesh_options o = window(s.n[0] - 1, 0, 4);
    o.keys = false;
    EXPECT_EQ(mesh_volume(view, placement, join, o), mesh_output_failed) << "no keys";
    EXPECT_EQ(join.status(), mesh_bad_input);
  }
  {
    // The upper window is wider than the lower: its bottom plane holds vertices the
    // lower window never gave.
    recording_sink sink;
    mesh_window_join join(sink, 0, nz);
    ASSERT_TRUE(join.begin_window(0, 5));
    ASSERT_EQ(mesh_volume(view, placement, join, window(9, 0, 5)), mesh_ok);
    ASSERT_TRUE(join.begin_window(5, nz));
    EXPECT_EQ(mesh_volume(view, placement, join, window(s.n[0] - 1, 5, nz)), mesh_output_failed);
    EXPECT_EQ(join.status(), mesh_bad_input);
  }
  {
    recording_sink sink;
    sink.refuse_at = 1;
    mesh_window_join join(sink, 0, nz);
    ASSERT_TRUE(join.begin_window(0, nz));
    EXPECT_EQ(mesh_volume(view, placement, join, window(s.n[0] - 1, 0, nz)), mesh_output_failed);
    EXPECT_EQ(join.status(), mesh_output_failed);
  }
}

}  // namespace
