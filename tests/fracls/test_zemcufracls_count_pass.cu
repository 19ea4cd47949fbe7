// The count pass of a chunk against the same counts owner by owner: random samples of a
// few values, many of them at the level, ties between means and the level, NaN,
// infinities and sums that overflow, on boxes whose rows cut the chunks in many ways.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "fracls/zemcufracls_mesher_count.cuh"
#include "fracls/zemcufracls_mesher_lattice.cuh"
#include "fracls/zemcufracls_mesher_slab.cuh"

namespace {

using namespace zemcuda::fractallevelset;

constexpr float iso = 0.25f;

// Values that meet the level exactly, alone (iso) or as means (0 and 0.5, -0.25 and
// 0.75), lie next to it, are not numbers or overflow the sums.
float random_value(std::mt19937& rng) {
  const float inf = std::numeric_limits<float>::infinity();
  const float values[] = {iso,    iso,  iso,     0.0f, 0.5f, -0.25f, 0.75f, std::nextafter(iso, -inf),
                          -1.0f,  1.0f, 3.0e38f, -3.0e38f, inf, -inf, std::numeric_limits<float>::quiet_NaN()};
  return values[std::uniform_int_distribution<int>(0, int(std::size(values)) - 1)(rng)];
}

// One layer of nx x ny cells with random values: the corner planes and, for a
// function's layer (not means_of_corners), the other points' own values. Every array
// has a row and a value of room past its owners, as the mesher's have.
struct random_layer {
  std::int64_t nx, ny, owners;
  std::vector<float> corners, zfaces, xface, yface, centre;
  std::vector<std::uint64_t> mask;
  std::vector<std::int32_t> counts;

  random_layer(std::int64_t cells_x, std::int64_t cells_y, std::mt19937& rng)
      : nx(cells_x), ny(cells_y), owners((cells_x + 1) * (cells_y + 1)) {
    const std::size_t plane = std::size_t(owners), room = std::size_t(nx + 3);
    for (std::vector<float>* a : {&corners, &zfaces})
      for (std::size_t q = 0; q < 2 * plane + room; ++q) a->push_back(random_value(rng));
    for (std::vector<float>* a : {&xface, &yface, &centre})
      for (std::size_t q = 0; q < plane + room; ++q) a->push_back(random_value(rng));
  }

  lattice::slab_view view(bool means_of_corners, std::int64_t layer) {
    lattice::slab_view v;
    v.nx = nx, v.ny = ny, v.layer = layer, v.iso = iso;
    v.means_of_corners = means_of_corners;
    v.corner_bottom = corners.data(), v.corner_top = corners.data() + owners;
    if (!means_of_corners) {
      v.zface_bottom = zfaces.data(), v.zface_top = zfaces.data() + owners;
      v.xface = xface.data(), v.yface = yface.data(), v.centre = centre.data();
    }
    mask.assign(std::size_t(owners), ~std::uint64_t(0));
    counts.assign(std::size_t(2 * v.chunks()), -1);
    v.mask = mask.data();
    v.chunk_counts = counts.data();
    return v;
  }
};

// Checks every chunk of v's layer against its owners one by one: an owner's edges from
// the values at their ends, its cell's triangles from its 15 values. A chunk that writes
// no masks must have neither.
void expect_chunks_count_their_owners(const lattice::slab_view& v, const std::string& what) {
  for (std::int64_t c = 0; c < v.chunks(); ++c) lattice::count_chunk(v, c);
  for (std::int64_t c = 0; c < v.chunks(); ++c) {
    const std::int64_t begin = c * lattice::chunk_owners, end = lattice::chunk_end(c, v.owners());
    std::int32_t vertices = 0, triangles = 0;
    bool masks_written = true;
    for (std::int64_t o = begin; o < end; ++o) {
      const std::int64_t i = o % v.row(), j = o / v.row();
      const std::uint32_t m = lattice::owner_mask(v, o, i, j);
      std::uint64_t word = m;
      if (v.has_layer() && i < v.nx && j < v.ny) {
        float f[15];
        v.cell_values(o, f);
        const unsigned negative = lattice::cell_negative_bits(f, iso);
        const int t = lattice::count_cell_triangles(negative);
        EXPECT_EQ(m, lattice::cell_owner_mask(negative)) << what << ", owner " << o;
        if (t > 0) word = lattice::mask_with_signs(m, negative);
        triangles += t;
      }
      vertices += lattice::popcount64(m);
      masks_written = masks_written && v.mask[o] != ~std::uint64_t(0);
      if (masks_written) EXPECT_EQ(v.mask[o], word) << what << ", owner " << o;
    }
    EXPECT_EQ(v.chunk_counts[2 * c], vertices) << what << ", chunk " << c;
    EXPECT_EQ(v.chunk_counts[2 * c + 1], triangles) << what << ", chunk " << c;
    if (!masks_written) EXPECT_EQ(vertices + triangles, 0) << what << ", chunk " << c << " left unwritten";
  }
}

TEST(CountPass, ChunksCountAsTheirOwnersOneByOne) {
  std::mt19937 rng(20261225);
  // Rows longer and shorter than a chunk, of one cell, and boxes one cell thin.
  const std::int64_t sizes[][2] = {{70, 5}, {63, 4}, {64, 3}, {9, 13}, {1, 40}, {130, 2}, {2, 1}, {1, 1}, {200, 1}};
  for (const auto& size : sizes)
    for (bool means_of_corners : {true, false})
      for (std::int64_t layer : {std::int64_t(0), std::int64_t(-1)}) {
        random_layer r(size[0], size[1], rng);
        const std::string what = std::to_string(size[0]) + " x " + std::to_string(size[1]) +
                                 (means_of_corners ? ", a volume's" : ", a function's") +
                                 (layer < 0 ? ", plane 0 alone" : ", a layer");
        expect_chunks_count_their_owners(r.view(means_of_corners, layer), what);
      }
}

// The same where most cells lie on one side: chunks that are left at once next to
// chunks with a single crossing sample at the start, the middle or the end of a chunk,
// and NaN among the non-negative values, where it is one of them.
TEST(CountPass, LoneCrossingsAmongEmptyChunks) {
  std::mt19937 rng(7);
  random_layer r(100, 6, rng);
  for (float& x : r.corners) x = 1.0f;
  for (std::int64_t o : {0, 63, 64, 150, 191, 300, 606})
    r.corners[std::size_t(o)] = o % 2 ? -std::numeric_limits<float>::infinity() : -1.0f;
  r.corners[std::size_t(r.owners + 400)] = iso - 1.0e-7f;
  for (std::int64_t o : {20, 230, 420}) r.corners[std::size_t(o)] = std::numeric_limits<float>::quiet_NaN();
  expect_chunks_count_their_owners(r.view(true, 0), "lone crossings");
}

}  // namespace
