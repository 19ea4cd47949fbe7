// The cell: its points, its 24 tetrahedra, its triangulation walk and its self-tests.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "testkit/fracls_grid.cuh"
#include "fracls/zemcufracls_mtcube.cuh"
#include "support/kernel_harness.cuh"

namespace {

using namespace zemcuda::fractallevelset;
using zemcuda::cuvec3f;
using zemcuda::testing::same_bits;
namespace ft = zemcuda::fractallevelset::testing;
using ft::same_point;

mtcube make_cell(cuvec3f lower, cuvec3f upper) {
  mtcube cell;
  cell.lower = lower;
  cell.upper = upper;
  return cell;
}

// The tetrahedra as point indices, row k = tetrahedron k.
constexpr std::int32_t tet_table[24][4] = {
    {8, 9, 0, 1},   {8, 9, 1, 5},   {8, 9, 5, 4},   {8, 9, 4, 0},   {8, 10, 2, 3},  {8, 10, 3, 7},
    {8, 10, 7, 6},  {8, 10, 6, 2},  {8, 11, 3, 0},  {8, 11, 0, 4},  {8, 11, 4, 7},  {8, 11, 7, 3},
    {8, 12, 1, 2},  {8, 12, 2, 6},  {8, 12, 6, 5},  {8, 12, 5, 1},  {8, 13, 1, 0},  {8, 13, 0, 3},
    {8, 13, 3, 2},  {8, 13, 2, 1},  {8, 14, 5, 6},  {8, 14, 6, 7},  {8, 14, 7, 4},  {8, 14, 4, 5}};

TEST(Mtcube, DefaultCellIsAllZero) {
  const mtcube cell;
  for (std::int32_t i = 0; i < 15; ++i) {
    EXPECT_EQ(cell.fvals[i], 0.0f);
    EXPECT_TRUE(same_point(cell.get_point(i), cuvec3f()));
  }
  EXPECT_EQ(sizeof(mtcube), 21 * sizeof(float));
}

TEST(Mtcube, PointsAreTheCornersCentreAndFaceCentres) {
  const mtcube cell = make_cell(cuvec3f(0, 0, 0), cuvec3f(2, 4, 6));
  const float expected[15][3] = {{0, 0, 0}, {2, 0, 0}, {2, 4, 0}, {0, 4, 0}, {0, 0, 6}, {2, 0, 6}, {2, 4, 6}, {0, 4, 6},
                                 {1, 2, 3}, {1, 0, 3}, {1, 4, 3}, {0, 2, 3}, {2, 2, 3}, {1, 2, 0}, {1, 2, 6}};
  for (std::int32_t i = 0; i < 15; ++i)
    EXPECT_TRUE(same_point(cell.get_point(i), cuvec3f(expected[i][0], expected[i][1], expected[i][2]))) << i;
  // The centre is a float sum times 0.5: (0.1 + 0.7) * 0.5 rounds twice.
  const mtcube odd = make_cell(cuvec3f(0.1f, 1, 1), cuvec3f(0.7f, 2, 2));
  EXPECT_TRUE(same_bits(odd.get_point(8).x, (0.1f + 0.7f) * 0.5f));
  for (std::int32_t i : {-1, 15, 1000, std::numeric_limits<std::int32_t>::min()})
    EXPECT_TRUE(same_point(odd.get_point(i), cuvec3f())) << i;
}

TEST(Mtcube, TetrahedraFollowTheTableAndCarryTheirValues) {
  mtcube cell = make_cell(cuvec3f(-1, 0.5f, 2), cuvec3f(3, 1.5f, 2.25f));
  for (std::int32_t i = 0; i < 15; ++i) cell.fvals[i] = 10.0f + float(i);
  for (std::int32_t k = 0; k < 24; ++k) {
    const tetrahedron t = cell.get_tetrahedron(k);
    const tetrahedron_feinds fe = cell.get_feinds(k);
    for (int j = 0; j < 4; ++j) {
      EXPECT_EQ(fe.inds[j], tet_table[k][j]) << "tet " << k << " vertex " << j;
      EXPECT_EQ(fe.fvals[j], cell.fvals[tet_table[k][j]]) << "tet " << k << " vertex " << j;
      EXPECT_TRUE(same_point(t.p[j], cell.get_point(tet_table[k][j]))) << "tet " << k << " vertex " << j;
    }
  }
  for (std::int32_t k : {-1, 24, 99}) {
    const tetrahedron t = cell.get_tetrahedron(k);
    const tetrahedron_feinds fe = cell.get_feinds(k);
    for (int j = 0; j < 4; ++j) {
      EXPECT_TRUE(same_point(t.p[j], cuvec3f())) << k;
      EXPECT_EQ(fe.inds[j], 0) << k;
      EXPECT_EQ(fe.fvals[j], cell.fvals[0]) << k;
    }
  }
}

TEST(Mtcube, TetrahedraTileTheBoxWithPositiveVolumes) {
  std::mt19937 rng(7);
  const mtcube boxes[] = {make_cell(cuvec3f(0, 0, 0), cuvec3f(1, 1, 1)), make_cell(cuvec3f(0, 0, 0), cuvec3f(2, 4, 6)),
                          make_cell(cuvec3f(-3.5f, 0.25f, 10), cuvec3f(-3.25f, 0.75f, 13))};
  for (const mtcube& cell : boxes) {
    const cuvec3f size = cell.upper - cell.lower;
    const double box = double(size.x) * double(size.y) * double(size.z);
    double total = 0;
    for (std::int32_t k = 0; k < 24; ++k) {
      const tetrahedron t = cell.get_tetrahedron(k);
      EXPECT_EQ(t.volume_sign(), 1) << k;
      EXPECT_NEAR(t.volume(), box / 24, box * 1e-6) << k;
      total += t.volume();
    }
    EXPECT_NEAR(total, box, box * 1e-6);
    // Every point of the box lies in exactly one tetrahedron.
    std::uniform_real_distribution<float> u(0.0f, 1.0f);
    for (int s = 0; s < 300; ++s) {
      const cuvec3f q = cell.lower + size * cuvec3f(u(rng), u(rng), u(rng));
      int inside = 0;
      for (std::int32_t k = 0; k < 24; ++k) {
        double w[4];
        ft::barycentric(cell.get_tetrahedron(k), q, w);
        inside += w[0] > -1e-9 && w[1] > -1e-9 && w[2] > -1e-9 && w[3] > -1e-9;
      }
      EXPECT_EQ(inside, 1) << q.x << " " << q.y << " " << q.z;
    }
  }
}

TEST(Mtcube, MirroredAndFlatBoxesGiveTheVolumeSignOfTheirOrientation) {
  const struct {
    cuvec3f upper;
    int sign;
  } cases[] = {{cuvec3f(-1, 1, 1), -1}, {cuvec3f(1, -1, 1), -1}, {cuvec3f(1, 1, -1), -1}, {cuvec3f(-1, -1, 1), 1},
               {cuvec3f(1, -1, -1), 1}, {cuvec3f(-1, -1, -1), -1}, {cuvec3f(0, 1, 1), 0},  {cuvec3f(1, 1, 0), 0}};
  for (const auto& c : cases) {
    const mtcube cell = make_cell(cuvec3f(0, 0, 0), c.upper);
    for (std::int32_t k = 0; k < 24; ++k)
      EXPECT_EQ(cell.get_tetrahedron(k).volume_sign(), c.sign)
          << "upper (" << c.upper.x << ", " << c.upper.y << ", " << c.upper.z << "), tet " << k;
  }
}

// Unwritten floats of a test buffer.
const float unwritten = -12345.0f;

TEST(MtcubeTriangulation, CellsOfOneSignOrAllZeroGiveNothing) {
  for (float v : {0.0f, 1.0f, -1.0f, 1e-30f, -3.5f}) {
    mtcube cell = make_cell(cuvec3f(0, 0, 0), cuvec3f(1, 1, 1));
    for (float& f : cell.fvals) f = v;
    float buffer[9] = {unwritten, unwritten, unwritten, unwritten, unwritten, unwritten, unwritten, unwritten, unwritten};
    std::int32_t pos = 3;
    cell.fill_trianglebuffer(buffer, pos);
    EXPECT_EQ(cell.count_triangles(), 0) << v;
    EXPECT_EQ(cell.count_triarea(), 0.0f) << v;
    EXPECT_EQ(pos, 3) << v;
    for (float f : buffer) EXPECT_EQ(f, unwritten) << v;
  }
}

// Cells appended one after another into one buffer, starting at an offset: each writes
// exactly 9 floats per counted triangle, the same floats it writes alone at 0, and the
// float sum of their areas in buffer order is count_triarea.
TEST(MtcubeTriangulation, FillAppendsExactlyTheCountedTrianglesAndTheirAreas) {
  const std::vector<mtcube> cells = ft::random_cells(300, 11);
  std::int64_t total = 0;
  for (const mtcube& cell : cells) total += cell.count_triangles();
  ASSERT_GT(total, 300);
  const std::int32_t start = 5;
  std::vector<float> buffer(std::size_t(start + 9 * total + 4), unwritten);
  std::int32_t pos = start;
  for (const mtcube& cell : cells) {
    const std::int32_t first = pos;
    const std::int32_t count = cell.count_triangles();
    ASSERT_LE(count, 48);
    cell.fill_trianglebuffer(buffer.data(), pos);
    ASSERT_EQ(pos, first + 9 * count);

    float alone[48 * 9];
    std::int32_t alone_pos = 0;
    cell.fill_trianglebuffer(alone, alone_pos);
    float area = 0.0f;
    for (std::int32_t t = 0; t < count; ++t) {
      area = area + ft::triangle_at(buffer.data() + first, std::size_t(t)).area();
    }
    EXPECT_TRUE(same_bits(area, cell.count_triarea()));
    for (std::int32_t i = 0; i < 9 * count; ++i) ASSERT_TRUE(same_bits(buffer[std::size_t(first + i)], alone[i]));
  }
  for (std::int32_t i = 0; i < start; ++i) EXPECT_EQ(buffer[std::size_t(i)], unwritten);
  for (std::size_t i = std::size_t(pos); i < buffer.size(); ++i) EXPECT_EQ(buffer[i], unwritten);
}

TEST(MtcubeTriangulation, TwoTrianglesPerTetrahedronIsTheMost) {
  mtcube cell = make_cell(cuvec3f(-0.5f, -0.5f, -0.5f), cuvec3f(0.5f, 0.5f, 0.5f));
  for (std::int32_t i = 0; i < 8; ++i) cell.fvals[i] = 1.0f;
  for (std::int32_t i = 8; i < 15; ++i) cell.fvals[i] = -1.0f;
  EXPECT_EQ(cell.count_triangles(), 48);
  for (std::int32_t k = 0; k < 24; ++k) EXPECT_EQ(mt_count_triangles(cell.get_feinds(k)), 2) << k;
}

// With only the centre nonzero every tetrahedron gives its face on the cell's surface:
// the 24 triangles tile the 6 faces, turned toward the centre when it is positive and
// away from it when it is negative.
TEST(MtcubeTriangulation, ZeroSurfaceWithANonzeroCentreIsTheCellsBoundary) {
  for (float centre : {1.0f, -1.0f}) {
    mtcube cell = make_cell(cuvec3f(-0.5f, -0.5f, -0.5f), cuvec3f(0.5f, 0.5f, 0.5f));
    cell.fvals[8] = centre;
    float buffer[48 * 9];
    std::int32_t pos = 0;
    cell.fill_trianglebuffer(buffer, pos);
    ASSERT_EQ(pos, 24 * 9);
    EXPECT_EQ(cell.count_triarea(), 6.0f);
    for (std::int32_t t = 0; t < 24; ++t) {
      const triangle tri = ft::triangle_at(buffer, std::size_t(t));
      const cuvec3f centroid = (tri.p[0] + tri.p[1] + tri.p[2]) / 3.0f;
      const float outward = zemcuda::cuvec3f_dot(tri.normal(), centroid);
      EXPECT_GT(std::fabs(outward), 0.49f) << t;  // on a face: the centroid is half a side out
      EXPECT_EQ(outward < 0, centre > 0) << "triangle " << t << ", centre " << centre;
    }
  }
}

std::string captured(void (*selftest)()) {
  ::testing::internal::CaptureStdout();
  selftest();
  return ::testing::internal::GetCapturedStdout();
}

TEST(MtcubeSelftests, TetorientationPrintsThePointsAndVolumesOfTheUnitCell) {
  std::string expected =
      "vertex 0: (0.000 0.000 0.000)\n"
      "vertex 1: (1.000 0.000 0.000)\n"
      "vertex 2: (1.000 1.000 0.000)\n"
      "vertex 3: (0.000 1.000 0.000)\n"
      "vertex 4: (0.000 0.000 1.000)\n"
      "vertex 5: (1.000 0.000 1.000)\n"
      "vertex 6: (1.000 1.000 1.000)\n"
      "vertex 7: (0.000 1.000 1.000)\n"
      "vertex 8: (0.500 0.500 0.500)\n"
      "vertex 9: (0.500 0.000 0.500)\n"
      "vertex 10: (0.500 1.000 0.500)\n"
      "vertex 11: (0.000 0.500 0.500)\n"
      "vertex 12: (1.000 0.500 0.500)\n"
      "vertex 13: (0.500 0.500 0.000)\n"
      "vertex 14: (0.500 0.500 1.000)\n";
  for (int k = 0; k < 24; ++k) expected += "tet " + std::to_string(k) + ": volume: 0.042, vsign 1\n";
  expected += "total volume = 1.000\n";
  EXPECT_EQ(captured(test_tetorientation), expected);
}

TEST(MtcubeSelftests, TriangulationPrintsCountsAndAreasOfNineCells) {
  EXPECT_EQ(captured(test_mtcube_triangulation),
            "Cube (0.000, 0.000, 0.000): 0 tris, 0.000 area\n"
            "Cube (1.000, 1.000, -1.000): 24 tris, 1.500 area\n"
            "Cube (-1.000, -1.000, 1.000): 24 tris, 1.500 area\n"
            "Cube (1.000, 1.000, 0.100): 0 tris, 0.000 area\n"
            "Cube (1.000, 1.000, -0.100): 24 tris, 0.050 area\n"
            "Cube (1.000, 1.000, -0.250): 24 tris, 0.240 area\n"
            "Cube (1.000, 1.000, -0.500): 24 tris, 0.667 area\n"
            "Cube (0.000, 0.000, 1.000): 24 tris, 6.000 area\n"
            "Cube (1.000, -1.000, -1.000): 48 tris, 3.000 area\n");
}

}  // namespace
