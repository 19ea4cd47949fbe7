// Windows of a volume file staged out of its map: how many layers a stage holds, and
// staged windows (C and Fortran order, integer and float samples, either byte order)
// that read as the file's samples and, meshed one by one and joined, give the file's
// whole mesh.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "fracls/fracls_scratch.cuh"
#include "fracls/zemcufracls_mesh_window_join.cuh"
#include "fracls/zemcufracls_mesher.cuh"
#include "fracls/zemcufracls_volume_window.cuh"
#include "mesher_test_support.cuh"
#include "recording_sink.cuh"
#include "volume_files.hpp"

namespace {

using namespace zemcuda::fractallevelset;
using zemcuda::testing::same_mesh;
namespace ft = zemcuda::fractallevelset::testing;

TEST(VolumeWindow, LayersPerStage) {
  const volume_view v = c_order_view(nullptr, sample_type::float32, 10, 8, 30);
  const cell_box all{{0, 0, 0}, {9, 7, 29}}, narrow{{2, 1, 4}, {6, 7, 10}};
  constexpr std::size_t plane = 10 * 8 * 4;
  struct layers_case {
    const cell_box* box;
    std::size_t stage_bytes;
    std::int64_t layers;
  };
  const layers_case cases[] = {
      {&all, 5 * plane, 4},        {&all, 6 * plane - 1, 4},        {&all, 2 * plane - 1, 1},
      {&all, 1, 1},                {&all, 30 * plane, 29},          {&all, std::size_t(1) << 40, 29},
      {&narrow, 5 * 7 * 4 * 3, 2}, {&narrow, std::size_t(1) << 40, 6},
  };
  for (const layers_case& c : cases)
    EXPECT_EQ(window_layers(v, *c.box, c.stage_bytes), c.layers) << c.stage_bytes << " bytes";
  EXPECT_EQ(window_layers(v, all), 29) << "the default stage holds the whole small volume";
  EXPECT_FALSE(z_slowest(v));
  EXPECT_TRUE(z_slowest(fortran_order_view(nullptr, sample_type::float32, 10, 8, 30)));
}

// The bytes of value v as a sample of the descr's type ('<' or '>' then i2, u2, f4 or f8).
std::string sample_bytes(const std::string& descr, double v) {
  std::string b;
  const auto put = [&](const auto x) {
    b.assign(reinterpret_cast<const char*>(&x), sizeof x);
    if ((descr[0] == '>') == (__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__)) b.assign(b.rbegin(), b.rend());
  };
  const std::string code = descr.substr(1);
  if (code == "i2") put(std::int16_t(std::lround(v)));
  else if (code == "u2") put(std::uint16_t(std::lround(v)));
  else if (code == "f4") put(float(v));
  else put(v);
  return b;
}

struct window_file_case {
  const char* descr;
  bool fortran;
  double scale, level;  // samples scale * f + level, meshed at iso level
};

constexpr window_file_case window_files[] = {
    {"<f4", false, 1.0, 0.0},
    {">f8", false, 1.0, 0.25},
    {"<u2", false, 900.0, 1000.0},
    {">i2", true, 900.0, -7.0},
};

TEST(VolumeWindow, StagedWindowsMeshAsTheFile) {
  ft::scratch_dir dir;
  constexpr std::int64_t n[3] = {13, 9, 17};
  for (const window_file_case& c : window_files) {
    std::string data;
    const auto f = [&](std::int64_t i, std::int64_t j, std::int64_t k) {
      const double x = double(i) / 12 - 0.45, y = double(j) / 8 - 0.5, z = double(k) / 16 - 0.55;
      return c.scale * (x * x + y * y + z * z - 0.15 + 0.04 * std::sin(11 * x * y + 5 * z)) + c.level;
    };
    for (std::int64_t s = 0; s < n[0] * n[1] * n[2]; ++s) {
      // Sample s in the file's order: C (z fastest) or Fortran (x fastest).
      const std::int64_t i = c.fortran ? s % n[0] : s / (n[1] * n[2]), j = c.fortran ? s / n[0] % n[1] : s / n[2] % n[1],
                         k = c.fortran ? s / (n[0] * n[1]) : s % n[2];
      data += sample_bytes(c.descr, f(i, j, k));
    }
    const std::string path = dir.file(std::string("v") + (c.descr + 1) + ".npy");
    ft::write_file(path, ft::npy(ft::npy_dict(c.descr, c.fortran ? "True" : "False", "(13, 9, 17)")) + data);
    volume_file volume;
    std::string error;
    ASSERT_EQ(open_volume(path.c_str(), volume, error), 1) << error;

    const cell_box all{{0, 0, 0}, {n[0] - 1, n[1] - 1, n[2] - 1}}, inner{{2, 1, 3}, {11, 8, 15}};
    for (const cell_box& box : {all, inner}) {
      mesh_options o;
      o.iso = float(c.level);
      o.keys = true;
      o.cells = box;
      indexed_mesh whole;
      ASSERT_EQ(mesh_volume(volume.view, volume_lattice{}, whole, o), mesh_ok);
      ASSERT_GT(whole.triangle_count(), 0) << c.descr;
      for (const std::int64_t h : {std::int64_t(1), std::int64_t(4), box.upper[2] - box.lower[2]}) {
        const std::string what = std::string(c.descr) + (c.fortran ? " Fortran" : " C") + ", windows of " +
                                 std::to_string(h) + (&box == &all ? ", all cells" : ", inner cells");
        ft::recording_sink sink;
        mesh_window_join join(sink, box.lower[2], box.upper[2]);
        host_array<unsigned char> stage;
        for (std::int64_t k0 = box.lower[2]; k0 < box.upper[2]; k0 += h) {
          const std::int64_t k1 = std::min(k0 + h, box.upper[2]);
          const volume_view w = stage_window(volume, box, k0, k1, stage);
          ASSERT_EQ(w.shape[0], box.upper[0] - box.lower[0] + 1) << what;
          ASSERT_EQ(w.shape[1], box.upper[1] - box.lower[1] + 1) << what;
          ASSERT_EQ(w.shape[2], k1 - k0 + 1) << what;
          EXPECT_TRUE(w.offset[0] == box.lower[0] && w.offset[1] == box.lower[1] && w.offset[2] == k0) << what;
          EXPECT_TRUE(w.type == volume.view.type && w.swapped == volume.view.swapped) << what;
          for (std::int64_t i = 0; i < w.shape[0]; ++i)
            for (std::int64_t j = 0; j < w.shape[1]; ++j)
              for (std::int64_t k = 0; k < w.shape[2]; ++k) {
                const float staged = sample_value(w, i, j, k);
                const float file = sample_value(volume.view, box.lower[0] + i, box.lower[1] + j, k0 + k);
                ASSERT_EQ(std::memcmp(&staged, &file, sizeof staged), 0) << what << " at " << i << " " << j << " " << k;
              }
          ASSERT_TRUE(join.begin_window(k0, k1));
          mesh_options wo = o;
          wo.cells = cell_box{{box.lower[0], box.lower[1], k0}, {box.upper[0], box.upper[1], k1}};
          ASSERT_EQ(mesh_volume(w, volume_lattice{}, join, wo), mesh_ok) << what;
        }
        EXPECT_TRUE(same_mesh(sink.mesh, whole)) << what;
      }
    }
  }
}

}  // namespace
