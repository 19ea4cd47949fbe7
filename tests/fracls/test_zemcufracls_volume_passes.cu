// The mesher's passes over a volume: chunks decided from their corners alone, the
// gather's tiles and rows, thin boxes and one-layer slabs. Each volume's triangle count
// is that of its cells one by one, and its mesh is the same bit for bit in every memory
// layout, on both paths and for every slab size.

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "fracls/zemcufracls_mesher.cuh"
#include "fracls/zemcufracls_mesher_lattice.cuh"
#include "fracls/zemcufracls_mesher_slab.cuh"
#include "mesher_test_support.cuh"

namespace {

using namespace zemcuda::fractallevelset;
using zemcuda::testing::same_mesh;

// Samples of an A x B x C volume, x fastest: value (i, j, k) at i + A (j + B k).
struct volume_case {
  std::string name;
  std::int64_t A, B, C;
  std::vector<float> x_fastest;
  float iso = 0.0f;
};

// The triangles of the volume's cells counted one cell at a time, each from its 15
// values, with no chunk or slab in between.
std::int64_t triangles_cell_by_cell(const volume_case& v) {
  lattice::slab_view s;
  s.nx = v.A - 1, s.ny = v.B - 1, s.layer = 0, s.iso = v.iso, s.means_of_corners = true;
  std::int64_t n = 0;
  for (std::int64_t k = 0; k + 1 < v.C; ++k) {
    s.corner_bottom = v.x_fastest.data() + k * v.A * v.B;
    s.corner_top = s.corner_bottom + v.A * v.B;
    for (std::int64_t j = 0; j + 1 < v.B; ++j)
      for (std::int64_t i = 0; i + 1 < v.A; ++i) {
        float f[15];
        s.cell_values(i + j * v.A, f);
        n += lattice::count_cell_triangles(lattice::cell_negative_bits(f, v.iso));
      }
  }
  return n;
}

// Smooth values with surfaces all through the box.
volume_case waves(std::string name, std::int64_t A, std::int64_t B, std::int64_t C, float iso = 0.0f) {
  volume_case v{std::move(name), A, B, C, {}, iso};
  for (std::int64_t k = 0; k < C; ++k)
    for (std::int64_t j = 0; j < B; ++j)
      for (std::int64_t i = 0; i < A; ++i)
        v.x_fastest.push_back(std::sin(0.7f * float(i) + 0.3f) * std::cos(0.45f * float(j)) + 0.4f * std::sin(0.9f * float(k)));
  return v;
}

// A small sphere in one corner of a box that is otherwise outside, with single samples of
// NaN, infinities and values beyond the corner test's limit scattered through the empty
// part: each must send its chunk down the full path (the negative ones make blobs).
volume_case specials_in_empty_space() {
  const std::int64_t A = 150, B = 23, C = 12;
  volume_case v{"specials in empty space", A, B, C, {}};
  for (std::int64_t k = 0; k < C; ++k)
    for (std::int64_t j = 0; j < B; ++j)
      for (std::int64_t i = 0; i < A; ++i)
        v.x_fastest.push_back(std::sqrt(float((i - 5) * (i - 5) + (j - 5) * (j - 5) + (k - 5) * (k - 5))) - 3.5f);
  const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
  const struct {
    std::int64_t i, j, k;
    float value;
  } specials[] = {{40, 3, 2, nan},     {70, 11, 6, -inf},     {100, 20, 9, inf},   {130, 7, 3, -2.0e30f},
                  {63, 15, 10, 2.0e30f}, {149, 22, 11, -inf}, {64, 0, 0, -1.5e30f}, {127, 12, 5, nan}};
  for (const auto& s : specials) v.x_fastest[std::size_t(s.i + A * (s.j + B * s.k))] = s.value;
  return v;
}

// Outside everywhere but at single samples just inside: each makes a small closed
// surface, cut where it meets the box, in the cells around it and nowhere else, so that
// the chunks next to its own lie wholly on one side.
volume_case lone_samples(std::string name, std::int64_t A, std::int64_t B, std::int64_t C,
                         const std::vector<std::array<std::int64_t, 3>>& inside) {
  volume_case v{std::move(name), A, B, C, std::vector<float>(std::size_t(A * B * C), 1.0f)};
  for (const auto& p : inside) v.x_fastest[std::size_t(p[0] + A * (p[1] + B * p[2]))] = -1.0f;
  return v;
}

// Values far beyond the corner test's limit on one side of a level farther still: the
// sums of the face and centre means overflow to the other side in every cell.
volume_case overflowing_means() {
  volume_case v = waves("overflowing means", 67, 9, 6);
  for (float& x : v.x_fastest) x = -2.0e38f - 1.0e37f * x;
  v.iso = -3.2e38f;
  return v;
}

std::vector<float> c_order(const volume_case& v) {
  std::vector<float> c(v.x_fastest.size());
  for (std::int64_t k = 0; k < v.C; ++k)
    for (std::int64_t j = 0; j < v.B; ++j)
      for (std::int64_t i = 0; i < v.A; ++i)
        c[std::size_t((i * v.B + j) * v.C + k)] = v.x_fastest[std::size_t(i + v.A * (j + v.B * k))];
  return c;
}

TEST(VolumePasses, ChunksTilesAndSlabsKeepEveryTriangle) {
  const volume_case cases[] = {
      specials_in_empty_space(),
      overflowing_means(),
      waves("one cell", 2, 2, 2, 0.6f),
      waves("one cell thick in z", 37, 21, 2),
      waves("one cell thick in x", 2, 45, 7),
      waves("one cell thick in y", 70, 2, 5),
      waves("rows of odd length", 33, 17, 19),
      // At the box's eight corners, in chunks at both ends of the slab's layers.
      lone_samples("lone samples at the corners", 70, 9, 6,
                   {{0, 0, 0}, {69, 0, 0}, {0, 8, 0}, {69, 8, 0}, {0, 0, 5}, {69, 0, 5}, {0, 8, 5}, {69, 8, 5}}),
      // Where a chunk of 64 owners runs from one row into the next (rows of 45: owners 63
      // and 64 at (18, 1) and (19, 1), 127 and 128 at (37, 2) and (38, 2)), at a row's last
      // sample and inside, in the top and bottom planes and between.
      lone_samples("lone samples where chunks end", 45, 13, 9,
                   {{18, 1, 4}, {19, 1, 2}, {38, 2, 8}, {44, 5, 0}, {44, 12, 3}, {22, 6, 4}, {0, 11, 7}}),
  };
  for (const volume_case& v : cases) {
    const std::vector<float> c = c_order(v);
    const std::int64_t plane = v.A * v.B * std::int64_t(sizeof(float));
    volume_view reversed_z = fortran_order_view(v.x_fastest.data(), sample_type::float32, v.A, v.B, v.C);
    reversed_z.data = v.x_fastest.data() + (v.C - 1) * v.A * v.B;
    reversed_z.strides[2] = -plane;
    std::vector<float> flipped(v.x_fastest.size());
    for (std::int64_t k = 0; k < v.C; ++k)
      for (std::int64_t q = 0; q < v.A * v.B; ++q)
        flipped[std::size_t(q + (v.C - 1 - k) * v.A * v.B)] = v.x_fastest[std::size_t(q + k * v.A * v.B)];
    const volume_view views[] = {c_order_view(c.data(), sample_type::float32, v.A, v.B, v.C),
                                 fortran_order_view(v.x_fastest.data(), sample_type::float32, v.A, v.B, v.C)};
    mesh_options o;
    o.iso = v.iso;
    indexed_mesh reference;
    ASSERT_EQ(mesh_volume_host(views[0], volume_lattice{}, reference, o), mesh_ok) << v.name;
    EXPECT_EQ(std::int64_t(reference.triangle_count()), triangles_cell_by_cell(v)) << v.name;
    EXPECT_GT(reference.triangle_count(), 0u) << v.name;
    for (std::int64_t columns : {std::int64_t(0), v.A * v.B})
      for (const volume_view& view : views) {
        o.slab_columns = columns;
        indexed_mesh host, kernels;
        ASSERT_EQ(mesh_volume_host(view, volume_lattice{}, host, o), mesh_ok) << v.name;
        ASSERT_EQ(mesh_volume(view, volume_lattice{}, kernels, o), mesh_ok) << v.name;
        const std::string what = v.name + (view.strides[0] == 4 ? ", x fastest" : ", z fastest") +
                                 (columns ? ", one layer a slab" : "");
        EXPECT_TRUE(same_mesh(host, reference)) << what;
        EXPECT_TRUE(same_mesh(kernels, reference)) << what;
      }
    // Read from the top plane down, z's stride negative: the mesh of the flipped values.
    o.slab_columns = 0;
    indexed_mesh down, flipped_mesh;
    ASSERT_EQ(mesh_volume(reversed_z, volume_lattice{}, down, o), mesh_ok) << v.name;
    ASSERT_EQ(mesh_volume(fortran_order_view(flipped.data(), sample_type::float32, v.A, v.B, v.C), volume_lattice{},
                          flipped_mesh, o),
              mesh_ok)
        << v.name;
    EXPECT_TRUE(same_mesh(down, flipped_mesh)) << v.name << ", z read downwards";
  }
}

}  // namespace
