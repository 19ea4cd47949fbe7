// open_volume: every dtype in both byte orders and both array orders, written by numpy and
// read through the view bit for bit as numpy's astype(float32); the three .npy versions
// and ndarray records; the descr spellings numpy reads; hostile hand-made headers, each
// refused with its reason, in printable text, without allocating more than the file's
// size and without a descriptor or a map left behind; sparse files of 32 GiB; paths that
// are not regular files, a FIFO among them, refused without blocking.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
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

std::uint32_t bits_of(float f) {
  std::uint32_t u;
  std::memcpy(&u, &f, 4);
  return u;
}

// Every sample lies inside the map, which lies inside the file.
void expect_view_inside_map(const volume_file& v, std::int64_t file_size, const std::string& what) {
  ASSERT_LE(std::int64_t(v.mapped_size()), file_size) << what;
  EXPECT_TRUE(zemcuda::fractallevelset::testing::view_inside_map(v)) << what;
}

std::int64_t size_of(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 ? std::int64_t(info.st_size) : -1;
}

// The dtype codes of make_volumes.py's table of types.
constexpr struct {
  const char* code;
  sample_type type;
} type_table[] = {
    {"b1", sample_type::boolean}, {"i1", sample_type::int8},    {"u1", sample_type::uint8},
    {"i2", sample_type::int16},   {"u2", sample_type::uint16},  {"i4", sample_type::int32},
    {"u4", sample_type::uint32},  {"i8", sample_type::int64},   {"u8", sample_type::uint64},
    {"f2", sample_type::float16}, {"f4", sample_type::float32}, {"f8", sample_type::float64},
};

// Each file of the table, of shape (3, 4, 5), gives through the view the float32 values
// that numpy's astype gives, bit for bit: the same in C and Fortran order, little- and
// big-endian; its strides are those of its order, and the map ends with the samples.
TEST(OpenVolume, EveryTypeInEveryOrder) {
  for (const auto& t : type_table) {
    const std::string expected_bytes = ft::read_file(volumes + "/" + t.code + ".f32");
    ASSERT_EQ(expected_bytes.size(), 60u * 4) << t.code;
    const bool one_byte = sample_size(t.type) == 1;
    for (const char* byte_order : {"le", "be"}) {
      if (one_byte && std::string(byte_order) == "be") continue;
      for (const bool fortran : {false, true}) {
        const std::string name = std::string(t.code) + (one_byte ? "" : std::string("_") + byte_order) +
                                 (fortran ? "_F.npy" : "_C.npy");
        const std::string path = volumes + "/" + name;
        volume_file v;
        std::string error = "stale";
        ASSERT_EQ(open_volume(path.c_str(), v, error), 1) << error;
        EXPECT_EQ(error, "");
        EXPECT_EQ(v.view.type, t.type) << name;
        EXPECT_EQ(v.view.swapped, !one_byte && std::string(byte_order) == "be") << name;
        const volume_view order = fortran ? fortran_order_view(nullptr, t.type, 3, 4, 5)
                                          : c_order_view(nullptr, t.type, 3, 4, 5);
        for (int d = 0; d < 3; ++d) {
          EXPECT_EQ(v.view.shape[d], order.shape[d]) << name;
          EXPECT_EQ(v.view.strides[d], order.strides[d]) << name;
          EXPECT_EQ(v.view.offset[d], 0) << name;
        }
        const std::int64_t file_size = size_of(path);
        EXPECT_EQ(std::int64_t(v.mapped_size()), file_size) << name;
        expect_view_inside_map(v, file_size, name);
        for (int i = 0; i < 3; ++i)
          for (int j = 0; j < 4; ++j)
            for (int k = 0; k < 5; ++k) {
              std::uint32_t expected;
              std::memcpy(&expected, expected_bytes.data() + 4 * ((i * 4 + j) * 5 + k), 4);
              ASSERT_EQ(bits_of(sample_value(v.view, i, j, k)), expected)
                  << name << " at " << i << ", " << j << ", " << k;
            }
      }
    }
  }
}

// a[i, j, k] = 100 i + 10 j + k of shape (3, 4, 5), float32.
void expect_identity_view(const volume_file& v, const std::string& what) {
  ASSERT_EQ(v.view.type, sample_type::float32) << what;
  ASSERT_EQ(v.view.shape[0], 3) << what;
  ASSERT_EQ(v.view.shape[1], 4) << what;
  ASSERT_EQ(v.view.shape[2], 5) << what;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 4; ++j)
      for (int k = 0; k < 5; ++k)
        ASSERT_EQ(sample_value(v.view, i, j, k), float(100 * i + 10 * j + k)) << what << " at " << i << ", " << j << ", " << k;
}

TEST(OpenVolume, NpyVersions) {
  for (const char* name : {"f4.npy", "f4_v2.npy", "f4_v3.npy"}) {
    volume_file v;
    std::string error;
    ASSERT_EQ(open_volume((volumes + "/" + name).c_str(), v, error), 1) << error;
    expect_identity_view(v, name);
  }
}

// The record of a C-ordered array holds a[i, j, k] at element (i B + j) C + k; a second
// record after it is neither read nor mapped.
TEST(OpenVolume, NdarrayRecords) {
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
  volume_file v;
  std::string error;
  ASSERT_EQ(open_volume(path.c_str(), v, error), 1) << error;
  EXPECT_FALSE(v.view.swapped);
  EXPECT_EQ(v.mapped_size(), 16u + 60 * 4);
  expect_identity_view(v, "ndarray record");
}

// The byte-order characters numpy reads: '=' and '|' are the host's order (little-endian
// here), and a one-byte type has none to swap; keys may come in double quotes.
TEST(OpenVolume, DescrSpellings) {
  const struct {
    const char* descr;
    sample_type type;
    bool swapped;
  } cases[] = {
      {"=f4", sample_type::float32, false}, {"|f4", sample_type::float32, false}, {"|i2", sample_type::int16, false},
      {">u2", sample_type::uint16, true},   {"<b1", sample_type::boolean, false}, {">i1", sample_type::int8, false},
      {">u1", sample_type::uint8, false},   {">f2", sample_type::float16, true},  {"=u8", sample_type::uint64, false},
  };
  ft::scratch_dir dir;
  const std::string path = dir.file("spelled.npy");
  for (const auto& c : cases) {
    ft::write_file(path, ft::npy(ft::npy_dict(c.descr, "False", "(2, 3, 2)"), 12 * 8));
    volume_file v;
    std::string error;
    ASSERT_EQ(open_volume(path.c_str(), v, error), 1) << c.descr << ": " << error;
    EXPECT_EQ(v.view.type, c.type) << c.descr;
    EXPECT_EQ(v.view.swapped, c.swapped) << c.descr;
    EXPECT_EQ(v.view.strides[2], sample_size(c.type)) << c.descr;
  }
  ft::write_file(path, ft::npy("{\"descr\": \"<f4\", \"fortran_order\": True, \"shape\": (2, 3, 4)}", 96));
  volume_file v;
  std::string error;
  ASSERT_EQ(open_volume(path.c_str(), v, error), 1) << error;
  EXPECT_EQ(v.view.strides[1], 8);
}

std::string repeated(const std::string& piece, int n) {
  std::string s;
  for (int r = 0; r < n; ++r) s += piece;
  return s;
}

int open_descriptors() {
  int n = 0;
  if (DIR* d = opendir("/proc/self/fd")) {
    while (readdir(d) != nullptr) ++n;
    closedir(d);
  }
  return n;
}

// The lines of /proc/self/maps that name path: the maps of it this process holds.
int maps_of(const std::string& path) {
  const std::string maps = ft::read_file("/proc/self/maps");
  int n = 0;
  for (std::size_t at = maps.find(path); at != std::string::npos; at = maps.find(path, at + 1)) ++n;
  return n;
}

// A reason in a message: one line of printable ASCII, short whatever the header held.
void expect_printable_reason(const std::string& reason, const std::string& what) {
  EXPECT_LE(reason.size(), 160u) << what;
  for (const char c : reason) EXPECT_TRUE(c >= 0x20 && c <= 0x7e) << what << ": byte " << int(c) << " in " << reason;
}

// Hand-made files that are wrong, truncated or hostile: each is refused with its
// reason, out stays empty, no allocation is larger than the file, and neither a file
// descriptor nor a map is left.
TEST(OpenVolume, HostileFiles) {
  const std::string good_dict = ft::npy_dict("<f4", "False", "(2, 2, 2)");
  const std::string long_key(70000, 'k');
  const struct {
    const char* label;
    std::string bytes;
    std::string reason;
  } cases[] = {
      {"empty", "", "not a .npy or ndarray file"},
      {"three bytes", std::string("\x03\x00\x00", 3), "not a .npy or ndarray file"},
      {"text", "hello, world\n", "not a .npy or ndarray file"},
      {"magic only", "\x93NUMPY", "truncated .npy header"},
      {"cut in the header length", std::string("\x93NUMPY\x02\x00\x10\x00", 10), "truncated .npy header"},
      {"version 4", std::string("\x93NUMPY\x04\x00\x10\x00", 10) + std::string(16, ' '), "unsupported .npy version 4.0"},
      {"version 1.1", std::string("\x93NUMPY\x01\x01\x10\x00", 10) + std::string(16, ' '),
       "unsupported .npy version 1.1"},
      {"header past the end", std::string("\x93NUMPY\x01\x00\xff\xff{}", 12),
       "header length 65535 goes past the end of the file (12 bytes)"},
      {"version 2 header past the end", std::string("\x93NUMPY\x02\x00", 8) + ft::le32(0xfffffff0u) + "{}",
       "header length 4294967280 goes past the end of the file (14 bytes)"},
      {"complex", ft::npy(ft::npy_dict("<c8", "False", "(2, 2, 2)"), 64), "unsupported dtype '<c8'"},
      {"object", ft::npy(ft::npy_dict("|O", "False", "(2, 2, 2)"), 64), "unsupported dtype '|O'"},
      {"unicode", ft::npy(ft::npy_dict("<U4", "False", "(2, 2, 2)"), 128), "unsupported dtype '<U4'"},
      {"bytes", ft::npy(ft::npy_dict("|S4", "False", "(2, 2, 2)"), 32), "unsupported dtype '|S4'"},
      {"void", ft::npy(ft::npy_dict("|V8", "False", "(2, 2, 2)"), 64), "unsupported dtype '|V8'"},
      {"datetime", ft::npy(ft::npy_dict("<M8[ns]", "False", "(2, 2, 2)"), 64), "unsupported dtype '<M8[ns]'"},
      {"long double", ft::npy(ft::npy_dict("<f16", "False", "(2, 2, 2)"), 128), "unsupported dtype '<f16'"},
      {"unknown byte order", ft::npy(ft::npy_dict("!f4", "False", "(2, 2, 2)"), 32), "unsupported dtype '!f4'"},
      {"two-byte bool", ft::npy(ft::npy_dict("<b2", "False", "(2, 2, 2)"), 32), "unsupported dtype '<b2'"},
      {"type name", ft::npy(ft::npy_dict("float32", "False", "(2, 2, 2)"), 32), "unsupported dtype 'float32'"},
      {"structured", ft::npy("{'descr': [('a', '<f4')], 'fortran_order': False, 'shape': (2, 2, 2), }"),
       "unsupported dtype (not a plain number type)"},
      {"escape sequence and newline in the descr", ft::npy(ft::npy_dict("\x1b[2J\x1b]0;owned\x07\n", "False", "(2, 2, 2)"), 32),
       "unsupported dtype '\\x1b[2J\\x1b]0;owned\\x07\\x0a'"},
      {"bytes beyond ASCII in the descr", ft::npy(ft::npy_dict("\xc3\xa9\x7f\xff", "False", "(2, 2, 2)"), 32),
       "unsupported dtype '\\xc3\\xa9\\x7f\\xff'"},
      {"quote in a key", ft::npy("{\"it's\": 1}"), "unexpected key 'it\\x27s' in the header"},
      {"70 KB key", ft::npy_version(2, "{'" + long_key + "': 1}"),
       "unexpected key '" + std::string(64, 'k') + "...' in the header"},
      {"long descr of escapes", ft::npy(ft::npy_dict(std::string(40, '\n'), "False", "(2, 2, 2)"), 32),
       "unsupported dtype '" + repeated("\\x0a", 16) + "...'"},
      {"order not a boolean", ft::npy(ft::npy_dict("<f4", "0", "(2, 2, 2)"), 32), "fortran_order is not True or False"},
      {"2-D", ft::npy(ft::npy_dict("<f8", "False", "(4, 4)"), 128), "expected 3 dimensions, got 2"},
      {"4-D", ft::npy(ft::npy_dict("<f4", "False", "(2, 2, 2, 2)"), 64), "expected 3 dimensions, got 4"},
      {"0-D", ft::npy(ft::npy_dict("<f4", "False", "()"), 4), "expected 3 dimensions, got 0"},
      {"many sizes", ft::npy(ft::npy_dict("<f4", "False", "(" + repeated("2, ", 1000) + ")")),
       "too many dimensions in the shape"},
      {"one sample", ft::npy(ft::npy_dict("<i2", "True", "(1, 4, 4)"), 64),
       "axis 0 has 1 samples; each axis needs at least 2"},
      {"no samples", ft::npy(ft::npy_dict("<f4", "False", "(4, 4, 0)"), 0),
       "axis 2 has 0 samples; each axis needs at least 2"},
      {"negative size", ft::npy(ft::npy_dict("<f4", "False", "(4, -4, 4)")), "negative dimension in the shape"},
      {"size beyond int64", ft::npy(ft::npy_dict("<f4", "False", "(2, 99999999999999999999, 2)")),
       "dimension too large in the shape"},
      {"count overflow", ft::npy(ft::npy_dict("|b1", "False", "(4294967296, 4294967296, 4294967296)")),
       "element count overflows"},
      {"bytes overflow", ft::npy(ft::npy_dict("<f8", "False", "(2097152, 2097152, 2097152)")), "element count overflows"},
      {"huge", ft::npy(ft::npy_dict("<f4", "False", "(100000, 100000, 100000)"), 64),
       "truncated data: expected 4000000000000000 bytes, found 64"},
      {"truncated", ft::npy(good_dict, 31), "truncated data: expected 32 bytes, found 31"},
      {"truncated int64", ft::npy(ft::npy_dict(">i8", "True", "(2, 2, 3)"), 95),
       "truncated data: expected 96 bytes, found 95"},
      {"missing shape", ft::npy("{'descr': '<f4', 'fortran_order': False, }"), "header has no 'shape'"},
      {"missing descr", ft::npy("{'fortran_order': False, 'shape': (2, 2, 2), }"), "header has no 'descr'"},
      {"missing order", ft::npy("{'descr': '<f4', 'shape': (2, 2, 2), }", 32), "header has no 'fortran_order'"},
      {"extra key", ft::npy("{'descr': '<f4', 'fortran_order': False, 'shape': (2, 2, 2), 'x': 1}", 32),
       "unexpected key 'x' in the header"},
      {"not a dict", ft::npy("['descr', '<f4']"), "header is not a dictionary"},
      {"garbage", ft::npy("{'descr': '<f4' 'fortran_order': False}"), "header is not a valid dictionary"},
      {"unterminated string", ft::npy("{'descr: <f4, "), "header is not a valid dictionary"},
      {"unclosed", ft::npy("{'descr': '<f4', 'fortran_order': False, 'shape': (2, 2, 2)"),
       "header is not a valid dictionary"},
      {"shape not a tuple", ft::npy("{'descr': '<f4', 'fortran_order': False, 'shape': 8}"), "shape is not a tuple"},
      {"shape of words", ft::npy("{'descr': '<f4', 'fortran_order': False, 'shape': (a, b, c)}"),
       "shape is not a tuple of integers"},
      {"text after the dict", ft::npy(good_dict + "junk", 32), "header has text after its dictionary"},
      {"record of 2 dimensions", ft::record(2, {4, 4}, 64), "expected 3 dimensions, got 2"},
      {"record cut in its sizes", ft::record(3, {4, 4}, 0), "truncated ndarray header"},
      {"record with a negative size", ft::record(3, {4, -4, 4}, 64), "negative dimension -4"},
      {"record beyond any count", ft::record(3, {2147483647, 2147483647, 2147483647}, 64), "element count overflows"},
      {"record of a huge volume", ft::record(3, {65536, 65536, 65536}, 64),
       "truncated data: expected 1125899906842624 bytes, found 64"},
      {"record cut in its data", ft::record(3, {2, 3, 4}, 95), "truncated data: expected 96 bytes, found 95"},
      {"record of one sample", ft::record(3, {2, 1, 4}, 32), "axis 1 has 1 samples; each axis needs at least 2"},
  };
  ft::scratch_dir dir;
  const std::string path = dir.file("hostile");
  const int descriptors = open_descriptors();
  for (const auto& c : cases) {
    ft::write_file(path, c.bytes);
    volume_file v;
    std::string error;
    zemcuda::testing::reset_largest_allocation();
    EXPECT_EQ(open_volume(path.c_str(), v, error), -1) << c.label;
    const std::size_t largest = zemcuda::testing::largest_allocation();
    EXPECT_EQ(error, path + ": " + c.reason) << c.label;
    expect_printable_reason(error.substr(path.size()), c.label);
    EXPECT_EQ(v.view.data, nullptr) << c.label;
    EXPECT_EQ(v.view.shape[0] + v.view.shape[1] + v.view.shape[2], 0) << c.label;
    EXPECT_EQ(v.mapped_data(), nullptr) << c.label;
    // The messages and the header text itself are the only allocations.
    EXPECT_LE(largest, c.bytes.size() + 256) << c.label;
  }
  EXPECT_EQ(open_descriptors(), descriptors);
  EXPECT_EQ(maps_of(path), 0);
}

// A header of 2048^3 float32 (32 GiB) over a sparse file: one byte short it is refused
// by its size alone; whole, it is mapped without a byte read or allocated for it.
TEST(OpenVolume, SparseFiles) {
  ft::scratch_dir dir;
  const std::string path = dir.file("sparse.npy");
  const std::string header = ft::npy(ft::npy_dict("<f4", "False", "(2048, 2048, 2048)"));
  const std::int64_t data_bytes = std::int64_t(2048) * 2048 * 2048 * 4;
  ft::write_file(path, header);
  for (const std::int64_t missing : {1, 0}) {
    ASSERT_EQ(truncate(path.c_str(), off_t(std::int64_t(header.size()) + data_bytes - missing)), 0);
    volume_file v;
    std::string error;
    zemcuda::testing::reset_largest_allocation();
    const int status = open_volume(path.c_str(), v, error);
    EXPECT_LE(zemcuda::testing::largest_allocation(), header.size() + 256);
    if (missing == 1) {
      EXPECT_EQ(status, -1);
      EXPECT_EQ(error, path + ": truncated data: expected 34359738368 bytes, found 34359738367");
      continue;
    }
    ASSERT_EQ(status, 1) << error;
    EXPECT_EQ(std::int64_t(v.mapped_size()), std::int64_t(header.size()) + data_bytes);
    expect_view_inside_map(v, size_of(path), "sparse");
    EXPECT_EQ(sample_value(v.view, 0, 0, 0), 0.0f);
    EXPECT_EQ(sample_value(v.view, 2047, 2047, 2047), 0.0f);
  }
}

// A volume_file owns its map: moving hands it over, assigning or reopening releases the
// map it held, and the destructor unmaps it.
TEST(OpenVolume, OwnsItsMap) {
  ft::scratch_dir dir;
  const std::string first = dir.file("first.npy"), second = dir.file("second.npy");
  ft::write_file(first, ft::npy(ft::npy_dict("<f4", "False", "(2, 2, 2)"), 32));
  ft::write_file(second, ft::npy(ft::npy_dict("<i2", "False", "(2, 2, 2)"), 16));
  std::string error;
  {
    volume_file a;
    ASSERT_EQ(open_volume(first.c_str(), a, error), 1) << error;
    EXPECT_EQ(maps_of(first), 1);
    volume_file b(std::move(a));
    EXPECT_EQ(a.mapped_data(), nullptr);
    EXPECT_EQ(a.view.data, nullptr);
    EXPECT_EQ(b.view.type, sample_type::float32);
    ASSERT_EQ(open_volume(second.c_str(), a, error), 1) << error;
    b = std::move(a);
    EXPECT_EQ(maps_of(first), 0);
    EXPECT_EQ(maps_of(second), 1);
    EXPECT_EQ(b.view.type, sample_type::int16);
    EXPECT_EQ(open_volume(dir.file("missing").c_str(), b, error), -1);
    EXPECT_EQ(maps_of(second), 0);
    EXPECT_EQ(b.mapped_data(), nullptr);
    ASSERT_EQ(open_volume(second.c_str(), b, error), 1) << error;
  }
  EXPECT_EQ(maps_of(second), 0);
}

// Paths that are not regular files are refused by what fstat says, before anything is
// read: a FIFO without a writer too, at once (a child that blocked would be stopped by
// its alarm and the test would fail).
TEST(OpenVolume, PathsThatAreNotVolumeFiles) {
  ft::scratch_dir dir;
  const std::string fifo = dir.file("fifo.npy");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const struct {
    std::string path;
    std::string reason;
  } cases[] = {
      {dir.file("missing.npy"), "No such file or directory"},
      {dir.path(), "not a regular file"},
      {"/dev/null", "not a regular file"},
      {fifo, "not a regular file"},
  };
  for (const auto& c : cases) {
    const int result = ft::run_in_child([&] {
      alarm(10);
      volume_file v;
      std::string error;
      return open_volume(c.path.c_str(), v, error) == -1 && error == c.path + ": " + c.reason && v.view.data == nullptr
                 ? 0
                 : 1;
    });
    EXPECT_EQ(result, 0) << c.path;
  }
  volume_file v;
  std::string error;
  EXPECT_EQ(open_volume(nullptr, v, error), -1);
  EXPECT_EQ(error, "(null): no file name");
}

}  // namespace
