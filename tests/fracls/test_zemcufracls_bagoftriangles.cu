// bagoftriangles::save_stl: the ASCII STL text, its number formatting, its failures, and
// a sphere mesh written for the independent STL reader (check_stl.py).

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "testkit/fracls_grid.cuh"
#include "fracls/zemcufracls_bagoftriangles.cuh"

namespace {

using namespace zemcuda::fractallevelset;
using zemcuda::cuvec3f;
namespace ft = zemcuda::fractallevelset::testing;

// A fresh directory for the files of one test, removed with its files afterwards.
class SaveStl : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/zemcu_stl_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override {
    for (const std::string& f : files_) std::remove(f.c_str());
    rmdir(dir_.c_str());
  }
  std::string path(const std::string& name) {
    files_.push_back(dir_ + "/" + name);
    return files_.back();
  }
  static std::string read(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  static void set(bagoftriangles& bag, const std::vector<float>& floats) {
    bag.buffer.resize(std::int32_t(floats.size()));
    for (std::size_t i = 0; i < floats.size(); ++i) bag.buffer.data[i] = floats[i];
  }
  // What save_stl writes for one facet with the given normal and vertex texts.
  static std::string facet(const std::string& normal, const std::string& v0, const std::string& v1,
                           const std::string& v2) {
    return "facet normal " + normal + "\n\touter loop\n\t\tvertex " + v0 + "\n\t\tvertex " + v1 + "\n\t\tvertex " + v2 +
           "\n\tendloop\nendfacet\n";
  }
  std::string dir_;
  std::vector<std::string> files_;
};

const std::string empty_solid = "solid levelset\nendsolid levelset\n";

TEST_F(SaveStl, OneTriangleFileByteForByte) {
  bagoftriangles bag;
  set(bag, {0, 0, 0, 1, 0, 0, 0, 1, 0});
  const std::string file = path("one.stl");
  EXPECT_EQ(bag.save_stl(file.c_str()), 1);
  EXPECT_EQ(read(file),
            "solid levelset\n"
            "facet normal 0 0 1\n"
            "\touter loop\n"
            "\t\tvertex 0 0 0\n"
            "\t\tvertex 1 0 0\n"
            "\t\tvertex 0 1 0\n"
            "\tendloop\n"
            "endfacet\n"
            "endsolid levelset\n");
}

// Numbers print as "%1.6g" of the float widened to double; a triangle of three equal
// vertices shows each value three times beside the zero normal of a degenerate facet.
TEST_F(SaveStl, NumbersPrintAsPercentOnePointSixG) {
  char nan_text[16];
  std::snprintf(nan_text, sizeof nan_text, "%1.6g", double(std::numeric_limits<float>::quiet_NaN()));
  const struct {
    float x, y, z;
    std::string text;
  } cases[] = {
      {0.0f, 1.2f, 0.0000001f, "0 1.2 1e-07"},
      {-0.5f, 123456789.0f, 1.0f / 3.0f, "-0.5 1.23457e+08 0.333333"},
      {100000.0f, 1000000.0f, -0.0f, "100000 1e+06 -0"},
      {std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(), 0.0001f, "inf -inf 0.0001"},
      {std::numeric_limits<float>::quiet_NaN(), 2.0f, 3.0f, std::string(nan_text) + " 2 3"},
  };
  for (const auto& c : cases) {
    bagoftriangles bag;
    set(bag, {c.x, c.y, c.z, c.x, c.y, c.z, c.x, c.y, c.z});
    const std::string file = path("numbers.stl");
    ASSERT_EQ(bag.save_stl(file.c_str()), 1);
    EXPECT_EQ(read(file), "solid levelset\n" + facet("0 0 0", c.text, c.text, c.text) + "endsolid levelset\n");
  }
}

TEST_F(SaveStl, WritesWholeTrianglesOnlyAndNormalsFollowTheWinding) {
  bagoftriangles bag;
  std::vector<float> floats = {0, 0, 0, 0, 1, 0, 1, 0, 0, 0, 0, 0, 0, 0, 2, 0, 3, 0};
  floats.push_back(7.25f);
  floats.push_back(8.5f);
  set(bag, floats);
  const std::string file = path("twenty.stl");
  ASSERT_EQ(bag.save_stl(file.c_str()), 1);
  EXPECT_EQ(read(file), "solid levelset\n" + facet("0 0 -1", "0 0 0", "0 1 0", "1 0 0") +
                            facet("-1 0 0", "0 0 0", "0 0 2", "0 3 0") + "endsolid levelset\n");
}

TEST_F(SaveStl, BagsWithoutAWholeTriangleWriteAnEmptySolid) {
  for (const std::vector<float>& floats : {std::vector<float>{}, std::vector<float>(8, 1.0f)}) {
    bagoftriangles bag;
    set(bag, floats);
    const std::string file = path("empty.stl");
    ASSERT_EQ(bag.save_stl(file.c_str()), 1);
    EXPECT_EQ(read(file), empty_solid) << floats.size() << " floats";
  }
  bagoftriangles negative;
  negative.buffer.length = -9;
  const std::string file = path("negative.stl");
  EXPECT_EQ(negative.save_stl(file.c_str()), 1);
  negative.buffer.length = 0;
  EXPECT_EQ(read(file), empty_solid);
}

TEST_F(SaveStl, ASecondSaveReplacesTheFile) {
  bagoftriangles big, small;
  set(big, std::vector<float>(90, 0.5f));
  const std::string file = path("twice.stl");
  ASSERT_EQ(big.save_stl(file.c_str()), 1);
  ASSERT_EQ(small.save_stl(file.c_str()), 1);
  EXPECT_EQ(read(file), empty_solid);
}

TEST_F(SaveStl, AnUnopenablePathFailsAndCreatesNothing) {
  bagoftriangles bag;
  set(bag, {0, 0, 0, 1, 0, 0, 0, 1, 0});
  const std::string missing_dir = dir_ + "/no_such_dir/x.stl";
  EXPECT_EQ(bag.save_stl(missing_dir.c_str()), -1);
  struct stat st;
  EXPECT_NE(stat((dir_ + "/no_such_dir").c_str(), &st), 0);
  // The directory itself cannot be opened as a file and stays a directory.
  EXPECT_EQ(bag.save_stl(dir_.c_str()), -1);
  ASSERT_EQ(stat(dir_.c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
}

// A full disk: the small texts fail only when fclose flushes them, the large one already
// in a write of the loop.
TEST_F(SaveStl, AFullDiskFails) {
  if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
  for (const std::int32_t triangles : {0, 1, 5000}) {
    bagoftriangles bag;
    set(bag, std::vector<float>(std::size_t(9 * triangles), 0.5f));
    EXPECT_EQ(bag.save_stl("/dev/full"), -1) << triangles << " triangles";
  }
}

// Writes the sphere mesh of a 24^3 grid to sphere_mesh.stl in the test's binary
// directory, with sphere_mesh.expect beside it ("<facets> <area> <volume>": the
// facet count, the float areas summed in double, the sphere's exact volume) for
// check_stl.py, which reads the file with an independent STL reader.
TEST(SaveStlSphere, WritesTheSphereMeshForTheIndependentReader) {
  const ft::sphere_sdf sphere{cuvec3f(0.013f, -0.021f, 0.007f), 0.71f};
  const std::vector<float> triangles = ft::triangulate(ft::sample_grid(sphere, -1.0f, 1.0f, 24));
  bagoftriangles bag;
  bag.buffer.resize(std::int32_t(triangles.size()));
  std::copy(triangles.begin(), triangles.end(), bag.buffer.data);
  double area = 0;
  for (std::size_t t = 0; t < triangles.size() / 9; ++t) area += ft::triangle_at(triangles.data(), t).area();

  const std::string base = std::string(ZEMCU_FRACLS_STL_DIR) + "/sphere_mesh";
  ASSERT_EQ(bag.save_stl((base + ".stl").c_str()), 1);
  std::FILE* expect = std::fopen((base + ".expect").c_str(), "w");
  ASSERT_NE(expect, nullptr);
  std::fprintf(expect, "%zu %.9g %.9g\n", triangles.size() / 9, area, sphere.volume());
  std::fclose(expect);
}

}  // namespace
