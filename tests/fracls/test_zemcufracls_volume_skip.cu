// The summary of a volume: what it lets the gather and the count pass leave out never
// shows in the mesh. Volumes with their surface only in scattered places, where a chunk,
// a gather tile, a slab or a summary block ends, each meshed bit for bit as without the
// summary, in both memory orders, as int16 and float64, in boxes of cells and in slabs
// of every height.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "fracls/zemcufracls_mesher.cuh"
#include "fracls/zemcufracls_mesher_kernels.cuh"
#include "mesher_test_support.cuh"

namespace {

using namespace zemcuda::fractallevelset;
using zemcuda::testing::same_mesh;

// Samples per axis: rows of 69 owners, 44 chunks a plane. Outside, inside and at the
// level: a stale zero in the rows, where a sample was needed but not gathered, would be
// inside.
constexpr std::int64_t A = 69, B = 40, C = 27;
constexpr double outside = 3, inside = -1, level = 1;

struct marked_sample {
  std::int64_t i, j, k;
  double value;
};

// Outside everywhere but at the marked samples.
std::vector<double> marked_volume(const std::vector<marked_sample>& marks) {
  std::vector<double> x(std::size_t(A * B * C), outside);
  for (const marked_sample& m : marks) x[std::size_t(m.i + A * (m.j + B * m.k))] = m.value;
  return x;
}

// The samples of x (x fastest) as T, in that order or in C order.
template <class T>
std::vector<T> laid_out(const std::vector<double>& x, bool c_order) {
  std::vector<T> out(x.size());
  for (std::int64_t k = 0; k < C; ++k)
    for (std::int64_t j = 0; j < B; ++j)
      for (std::int64_t i = 0; i < A; ++i) {
        const std::int64_t to = c_order ? (i * B + j) * C + k : i + A * (j + B * k);
        out[std::size_t(to)] = T(x[std::size_t(i + A * (j + B * k))]);
      }
  return out;
}

// The mesh of view without the summary: every plane gathered, every chunk tested.
indexed_mesh unsummarised(const volume_view& view, const mesh_options& o) {
  indexed_mesh out;
  lattice::volume_source source{view};
  source.skip_empty = false;
  EXPECT_EQ(lattice::run_mesher<lattice::host_executor>(source, lattice::lattice_of(view, volume_lattice{}), out, o),
            mesh_ok);
  return out;
}

// Inside samples where the runs a chunk reads end (owners 63, 64, 127, 128 of a plane:
// (63, 0), (64, 0), (58, 1), (59, 1), and its second run's last, (64, 1)), where only
// chunk 15's second run reaches (25, 15), so that only chunk 15 reads (63, 13), the last
// of a row of the gather's tiles, at the tiles' corners, at the box's corners, last row
// and last column, and on planes where slabs of 1 and 5 layers and summary blocks of 8
// end; NaN, infinities, values past the corner test's limit and samples exactly at the
// level alone in empty space.
std::vector<marked_sample> scattered_marks(bool specials) {
  const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
  constexpr std::int64_t X = A - 1, Y = B - 1, Z = C - 1;
  std::vector<marked_sample> m = {
      {63, 0, 5, inside},   {64, 0, 12, inside},  {58, 1, 20, inside},  {59, 1, 20, inside},
      {64, 1, 25, inside},  {25, 15, 18, inside}, {16, 16, 3, inside},  {15, 15, 9, inside},
      {32, 0, 3, inside},   {0, 31, 9, inside},   {48, 32, 17, inside}, {0, 0, 0, inside},
      {X, Y, Z, inside},    {X, 0, Z, inside},    {0, Y, 0, inside},    {X, 20, 13, inside},
      {35, Y, 7, inside},   {30, 20, 5, inside},  {31, 21, 8, inside},  {40, 10, 16, inside},
      {10, 30, 24, inside}, {20, 25, 25, inside}, {22, 5, 10, inside},  {47, 31, 15, inside},
      {47, 31, 16, inside}, {12, 33, 14, level},  {60, 12, 2, level},   {61, 12, 2, inside},
  };
  if (specials) {
    const marked_sample more[] = {{50, 25, 4, nan}, {44, 8, 22, 2.0e30}, {5, 5, 19, -inf}, {26, 36, 11, inf},
                                  {66, 3, 8, -2.0e30}, {51, 25, 4, inside}};
    m.insert(m.end(), std::begin(more), std::end(more));
  }
  return m;
}

template <class T>
void expect_as_unsummarised(const std::vector<double>& x, sample_type type, const std::string& name) {
  for (bool c_order : {true, false}) {
    const std::vector<T> samples = laid_out<T>(x, c_order);
    const volume_view view = c_order ? c_order_view(samples.data(), type, A, B, C)
                                     : fortran_order_view(samples.data(), type, A, B, C);
    const std::optional<cell_box> boxes[] = {std::nullopt, cell_box{{3, 1, 4}, {61, 37, 23}},
                                             cell_box{{17, 15, 7}, {18, 39, 9}}};
    for (const auto& box : boxes)
      for (std::int64_t columns : {std::int64_t(0), A * B, 5 * A * B})
        for (mesh_inside inside : {mesh_inside::below, mesh_inside::above}) {
          mesh_options o;
          o.iso = float(level);
          o.cells = box, o.slab_columns = columns, o.inside = inside;
          const std::string what = name + (c_order ? ", C order" : ", Fortran order") + (box ? ", a box" : "") +
                                   ", slab columns " + std::to_string(columns) +
                                   (inside == mesh_inside::above ? ", inside above" : "");
          const indexed_mesh reference = unsummarised(view, o);
          indexed_mesh host, kernels;
          ASSERT_EQ(mesh_volume_host(view, volume_lattice{}, host, o), mesh_ok) << what;
          ASSERT_EQ(mesh_volume(view, volume_lattice{}, kernels, o), mesh_ok) << what;
          EXPECT_TRUE(same_mesh(host, reference)) << what;
          EXPECT_TRUE(same_mesh(kernels, reference)) << what;
          if (!box) EXPECT_GT(reference.triangle_count(), 0u) << what;
        }
  }
}

TEST(VolumeSummary, SkippedRegionsLeaveTheMeshAsItIs) {
  const std::vector<double> scattered = marked_volume(scattered_marks(true));
  expect_as_unsummarised<double>(scattered, sample_type::float64, "scattered, float64");
  expect_as_unsummarised<float>(scattered, sample_type::float32, "scattered, float32");
  expect_as_unsummarised<std::int16_t>(marked_volume(scattered_marks(false)), sample_type::int16,
                                       "scattered, int16");
  // A ball through many chunks, slabs and blocks, beside empty space.
  std::vector<double> ball(std::size_t(A * B * C));
  for (std::int64_t k = 0; k < C; ++k)
    for (std::int64_t j = 0; j < B; ++j)
      for (std::int64_t i = 0; i < A; ++i)
        ball[std::size_t(i + A * (j + B * k))] =
            std::sqrt(double((i - 40) * (i - 40) + (j - 18) * (j - 18) + (k - 13) * (k - 13))) - 10.3;
  expect_as_unsummarised<double>(ball, sample_type::float64, "ball, float64");
}

// Each summary class is the union of its block's sample classes, planes 8 b .. 8 b + 8
// of its column clipped to the box: over tiles of columns cut by the row's end, columns
// longer than the blocks held at once, packed and strided columns, and both orders of
// the other two axes.
TEST(VolumeSummary, ClassesAreTheUnionsOfTheirBlocks) {
  struct layout {
    std::int64_t nx, ny, nz;
    std::int64_t step;  // samples between a column's, 1 when packed
    bool y_outer;       // y's stride the longest (C order), else x's
  };
  const layout layouts[] = {{68, 2, 600, 1, true}, {129, 1, 9, 1, true},   {63, 3, 520, 2, true},
                            {70, 2, 515, 1, false}, {5, 64, 16, 1, false}, {1, 1, 1, 1, true}};
  std::mt19937 random(7);
  for (const layout& l : layouts) {
    const std::int64_t X = l.nx + 1, Y = l.ny + 1, Z = l.nz + 1;
    std::vector<float> x(std::size_t(X * Y * Z * l.step));
    std::uniform_real_distribution<float> value(-1.0f, 1.0f);
    // Mostly one side, so that most unions are 1 or 2, with the other side, NaN and
    // values past the limit here and there.
    for (float& v : x) {
      const float u = value(random);
      v = u > 0.97f ? -0.5f : u < -0.995f ? std::numeric_limits<float>::quiet_NaN() : u < -0.99f ? 2.0e30f : 0.5f;
    }
    const std::int64_t sz = l.step * 4, sy = l.y_outer ? X * Z * sz : Z * sz, sx = l.y_outer ? Z * sz : Y * Z * sz;
    lattice::volume_summary_work<float> w;
    w.base = reinterpret_cast<const unsigned char*>(x.data());
    w.stride_x = sx, w.stride_y = sy, w.stride_z = sz;
    w.nx = l.nx, w.ny = l.ny, w.nz = l.nz, w.iso = 0.0f;
    std::vector<std::uint8_t> classes(std::size_t(lattice::summary_blocks(l.nz) * X * Y), 0xFF);
    w.classes = classes.data();
    for (std::int64_t c = 0; c < w.items(); ++c) w(c);
    for (std::int64_t b = 0; b < lattice::summary_blocks(l.nz); ++b)
      for (std::int64_t j = 0; j < Y; ++j)
        for (std::int64_t i = 0; i < X; ++i) {
          std::uint8_t expected = 0;
          for (std::int64_t k = 8 * b; k <= std::min(8 * b + 8, l.nz); ++k)
            expected |= lattice::sample_class(x[std::size_t((i * sx + j * sy + k * sz) / 4)], 0.0f);
          ASSERT_EQ(classes[std::size_t(b * X * Y + i + j * X)], expected)
              << l.nx << " x " << l.ny << " x " << l.nz << ", block " << b << ", column " << i << ", " << j;
        }
  }
}

}  // namespace
