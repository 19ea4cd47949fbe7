// read_volume, which copies a volume out of its file (open_volume's tests are in
// test_zemcufracls_volume.cu): .npy files written by numpy (float32, float64, the three
// header versions, odd sizes across the reader's blocks, the files it must refuse),
// ndarray records written by fwrite_ndarray, and a table of hostile hand-made headers,
// each refused with its reason and without allocating more than the file's size.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "arrays/zemcuarray_ndarray.cuh"
#include "fracls/fracls_scratch.cuh"
#include "fracls/zemcufracls_volume.cuh"
#include "largest_allocation.hpp"
#include "volume_files.hpp"

namespace {

using namespace zemcuda::fractallevelset;
namespace ft = zemcuda::fractallevelset::testing;

const std::string volumes = ZEMCU_FRACLS_VOLUME_DIR;

// Every sample of a volume a[i, j, k] = 100 i + 10 j + k + offset of shape (3, 4, 5)
// sits at x = i, y = j, z = k, x fastest.
void expect_identity_volume(const volume_data& v, float offset, const std::string& what) {
  ASSERT_EQ(v.nx, 3) << what;
  ASSERT_EQ(v.ny, 4) << what;
  ASSERT_EQ(v.nz, 5) << what;
  ASSERT_EQ(v.values.size(), 60u) << what;
  for (int k = 0; k < 5; ++k)
    for (int j = 0; j < 4; ++j)
      for (int i = 0; i < 3; ++i)
        ASSERT_EQ(v.values[std::size_t(i + 3 * (j + 4 * k))], float(100 * i + 10 * j + k) + offset)
            << what << " at " << i << ", " << j << ", " << k;
}

TEST(ReadVolume, NumpyFiles) {
  const struct {
    const char* name;
    float offset;
  } cases[] = {{"f4.npy", 0}, {"f8.npy", 0.25f}, {"f4_v2.npy", 0}, {"f4_v3.npy", 0}};
  for (const auto& c : cases) {
    volume_data v;
    std::string error = "stale";
    EXPECT_EQ(read_volume((volumes + "/" + c.name).c_str(), v, error), 1) << error;
    EXPECT_EQ(error, "");
    expect_identity_volume(v, c.offset, c.name);
  }
}

// Sizes that leave a partial block of rows and runs ending inside a row of the file, in
// both element sizes: every value is its own x-fastest index.
TEST(ReadVolume, NumpyFilesOfOddSizes) {
  const struct {
    const char* name;
    std::int64_t nx, ny, nz;
    float offset;
  } cases[] = {{"blocks_f8.npy", 66, 3, 2741, 0.25f}, {"blocks_f4.npy", 66, 3, 5471, 0}};
  for (const auto& c : cases) {
    volume_data v;
    std::string error;
    ASSERT_EQ(read_volume((volumes + "/" + c.name).c_str(), v, error), 1) << error;
    ASSERT_EQ(v.nx, c.nx) << c.name;
    ASSERT_EQ(v.ny, c.ny) << c.name;
    ASSERT_EQ(v.nz, c.nz) << c.name;
    ASSERT_EQ(v.values.size(), std::size_t(c.nx * c.ny * c.nz)) << c.name;
    for (std::size_t q = 0; q < v.values.size(); ++q)
      ASSERT_EQ(v.values[q], float(q) + c.offset) << c.name << " at " << q;
  }
}

TEST(ReadVolume, NumpyFilesItRefuses) {
  const struct {
    const char* name;
    const char* reason;
  } cases[] = {{"fortran.npy", "fortran_order arrays are not supported"},
               {"big_endian.npy", "unsupported dtype '>f4'"},
               {"int32.npy", "unsupported dtype '<i4'"},
               {"flat.npy", "expected 3 dimensions, got 2"}};
  for (const auto& c : cases) {
    const std::string path = volumes + "/" + c.name;
    volume_data v;
    v.nx = 7;
    v.values.assign(3, 1.0f);
    std::string error;
    EXPECT_EQ(read_volume(path.c_str(), v, error), -1) << c.name;
    EXPECT_EQ(error, path + ": " + c.reason);
    EXPECT_EQ(v.nx, 0);
    EXPECT_TRUE(v.values.empty());
  }
}

// The record of a C-ordered array holds a[i, j, k] at element (i B + j) C + k, as
// numpy's tofile would; a second record after it is not read.
TEST(ReadVolume, NdarrayRecords) {
  ft::scratch_dir dir;
  const std::string path = dir.file("volume.bin");
  zemcuda::cuarray<int> shape;
  shape.resize(3);
  shape.data[0] = 3;
  shape.data[1] = 4;
  shape.data[2] = 5;
  zemcuda::cuarray<float> data;
  data.resize(60);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 4; ++j)
      for (int k = 0; k < 5; ++k) data.data[(i * 4 + j) * 5 + k] = float(100 * i + 10 * j + k);
  std::FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  ASSERT_EQ(zemcuda::fwrite_ndarray(f, &shape, &data), 1);
  ASSERT_EQ(zemcuda::fwrite_ndarray(f, &shape, &data), 1);
  ASSERT_EQ(std::fclose(f), 0);
  volume_data v;
  std::string error;
  ASSERT_EQ(read_volume(path.c_str(), v, error), 1) << error;
  expect_identity_volume(v, 0, "ndarray record");
}

using ft::npy;
using ft::npy_dict;
using ft::record;
using ft::le32;

// Hand-made files that are wrong, truncated or hostile: each is refused with its
// reason, out stays empty, and no allocation is larger than the file.
TEST(ReadVolume, HostileFiles) {
  const std::string good_dict = npy_dict("<f4", "False", "(2, 2, 2)");
  const struct {
    const char* label;
    std::string bytes;
    std::string reason;
  } cases[] = {
      {"empty", "", "not a .npy or ndarray file"},
      {"text", "hello, world\n", "not a .npy or ndarray file"},
      {"magic only", "\x93NUMPY", "truncated .npy header"},
      {"version 4", std::string("\x93NUMPY\x04\x00\x10\x00", 10) + std::string(16, ' '), "unsupported .npy version 4.0"},
      {"header past the end", std::string("\x93NUMPY\x01\x00\xff\xff{}", 12),
       "header length 65535 goes past the end of the file (12 bytes)"},
      {"version 2 header past the end", std::string("\x93NUMPY\x02\x00", 8) + le32(0xfffffff0u) + "{}",
       "header length 4294967280 goes past the end of the file (14 bytes)"},
      {"int32", npy(npy_dict("<i4", "False", "(2, 2, 2)"), 32), "unsupported dtype '<i4'"},
      {"float16", npy(npy_dict("<f2", "False", "(2, 2, 2)"), 16), "unsupported dtype '<f2'"},
      {"structured", npy("{'descr': [('a', '<f4')], 'fortran_order': False, 'shape': (2, 2, 2), }"),
       "unsupported dtype (not a plain number type)"},
      {"fortran", npy(npy_dict("<f4", "True", "(2, 2, 2)"), 32), "fortran_order arrays are not supported"},
      {"order not a boolean", npy(npy_dict("<f4", "0", "(2, 2, 2)"), 32), "fortran_order is not True or False"},
      {"2-D", npy(npy_dict("<f8", "False", "(4, 4)"), 128), "expected 3 dimensions, got 2"},
      {"4-D", npy(npy_dict("<f4", "False", "(2, 2, 2, 2)"), 64), "expected 3 dimensions, got 4"},
      {"0-D", npy(npy_dict("<f4", "False", "()"), 4), "expected 3 dimensions, got 0"},
      {"many sizes", npy(npy_dict("<f4", "False", "(" + [] {
                                    std::string s;
                                    for (int d = 0; d < 1000; ++d) s += "2, ";
                                    return s;
                                  }() + ")")),
       "too many dimensions in the shape"},
      {"one sample", npy(npy_dict("<f4", "False", "(1, 4, 4)"), 64), "axis 0 has 1 samples; each axis needs at least 2"},
      {"no samples", npy(npy_dict("<f4", "False", "(4, 4, 0)"), 0), "axis 2 has 0 samples; each axis needs at least 2"},
      {"negative size", npy(npy_dict("<f4", "False", "(4, -4, 4)")), "negative dimension in the shape"},
      {"size beyond int64", npy(npy_dict("<f4", "False", "(2, 99999999999999999999, 2)")),
       "dimension too large in the shape"},
      {"count overflow", npy(npy_dict("<f4", "False", "(4294967296, 4294967296, 4294967296)")),
       "element count overflows"},
      {"bytes overflow", npy(npy_dict("<f8", "False", "(2097152, 2097152, 2097152)")), "element count overflows"},
      {"huge", npy(npy_dict("<f4", "False", "(100000, 100000, 100000)"), 64),
       "truncated data: expected 4000000000000000 bytes, found 64"},
      {"truncated", npy(good_dict, 31), "truncated data: expected 32 bytes, found 31"},
      {"missing shape", npy("{'descr': '<f4', 'fortran_order': False, }"), "header has no 'shape'"},
      {"missing descr", npy("{'fortran_order': False, 'shape': (2, 2, 2), }"), "header has no 'descr'"},
      {"extra key", npy("{'descr': '<f4', 'fortran_order': False, 'shape': (2, 2, 2), 'x': 1}", 32),
       "unexpected key 'x' in the header"},
      {"not a dict", npy("['descr', '<f4']"), "header is not a dictionary"},
      {"garbage", npy("{'descr': '<f4' 'fortran_order': False}"), "header is not a valid dictionary"},
      {"unterminated string", npy("{'descr: <f4, "), "header is not a valid dictionary"},
      {"unclosed", npy("{'descr': '<f4', 'fortran_order': False, 'shape': (2, 2, 2)"),
       "header is not a valid dictionary"},
      {"shape not a tuple", npy("{'descr': '<f4', 'fortran_order': False, 'shape': 8}"), "shape is not a tuple"},
      {"shape of words", npy("{'descr': '<f4', 'fortran_order': False, 'shape': (a, b, c)}"),
       "shape is not a tuple of integers"},
      {"text after the dict", npy(good_dict + "junk", 32), "header has text after its dictionary"},
      {"record of 2 dimensions", record(2, {4, 4}, 64), "expected 3 dimensions, got 2"},
      {"record cut in its sizes", record(3, {4, 4}, 0), "truncated ndarray header"},
      {"record with a negative size", record(3, {4, -4, 4}, 64), "negative dimension -4"},
      {"record beyond any count", record(3, {2147483647, 2147483647, 2147483647}, 64), "element count overflows"},
      {"record of a huge volume", record(3, {65536, 65536, 65536}, 64),
       "truncated data: expected 1125899906842624 bytes, found 64"},
      {"record cut in its data", record(3, {2, 3, 4}, 95), "truncated data: expected 96 bytes, found 95"},
      {"record of one sample", record(3, {2, 1, 4}, 32), "axis 1 has 1 samples; each axis needs at least 2"},
  };
  ft::scratch_dir dir;
  for (const auto& c : cases) {
    const std::string path = dir.file("hostile");
    ft::write_file(path, c.bytes);
    volume_data v;
    std::string error;
    zemcuda::testing::reset_largest_allocation();
    EXPECT_EQ(read_volume(path.c_str(), v, error), -1) << c.label;
    const std::size_t largest = zemcuda::testing::largest_allocation();
    EXPECT_EQ(error, path + ": " + c.reason) << c.label;
    EXPECT_EQ(v.nx + v.ny + v.nz, 0) << c.label;
    EXPECT_TRUE(v.values.empty()) << c.label;
    // The messages and the header text itself are the only allocations.
    EXPECT_LE(largest, c.bytes.size() + 256) << c.label;
  }
}

TEST(ReadVolume, FilesThatCannotBeRead) {
  ft::scratch_dir dir;
  const std::string missing = dir.file("missing.npy");
  volume_data v;
  std::string error;
  EXPECT_EQ(read_volume(missing.c_str(), v, error), -1);
  EXPECT_EQ(error, missing + ": No such file or directory");
  EXPECT_EQ(read_volume(dir.path().c_str(), v, error), -1);
  EXPECT_EQ(error, dir.path() + ": not a regular file");
  EXPECT_EQ(read_volume(nullptr, v, error), -1);
  EXPECT_FALSE(error.empty());
}

}  // namespace
