// open_volume on a few thousand mutated .npy files and ndarray records, made from fixed
// seeds: bits flipped, files cut short or grown, header text edited, shapes and descrs
// replaced, size fields set to extremes. Each file is either refused with one short
// printable line, allocating no more than its size, or opened as a view whose every
// sample lies inside the map of the file (all of them are read, so that the sanitizer
// build sees any read outside it).

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "fracls/fracls_scratch.cuh"
#include "fracls/zemcufracls_volume.cuh"
#include "largest_allocation.hpp"
#include "volume_files.hpp"

namespace {

using namespace zemcuda::fractallevelset;
namespace ft = zemcuda::fractallevelset::testing;

constexpr const char* base_descrs[] = {"|b1", "|i1", "|u1", "<i2", ">i2", "<u2", ">u2", "<i4", ">u4",
                                       "<i8", ">u8", "<f2", ">f2", "<f4", ">f4", "<f8", ">f8"};

// Descrs put in place of a file's: the readable ones in other spellings and others that
// are not, some of them longer or shorter than the data they replace.
constexpr const char* other_descrs[] = {"=f4", "|f8", "<b1", ">i1", "<c8", ">c16", "|O", "<U1", "|S9", "|V4",
                                        "<M8[s]", "<f16", "f4", "<", "", "<f4 ", "<i9", "<u0"};

constexpr const char* extreme_shapes[] = {
    "(2, 2, 2)",
    "(1, 2, 2)",
    "(0, 0, 0)",
    "(2, 2)",
    "(2, 2, 2, 2)",
    "(2147483647, 2, 2)",
    "(4294967296, 4294967296, 2)",
    "(9223372036854775807, 1, 1)",
    "(9223372036854775807, 9223372036854775807, 9223372036854775807)",
    "(18446744073709551616, 2, 2)",
    "(3074457345618258602, 3, 1)",
    "(2, -2, 2)",
    "(,)",
    "(2,, 2)",
    "2",
};

constexpr std::int32_t extreme_int32[] = {std::numeric_limits<std::int32_t>::min(),
                                          std::numeric_limits<std::int32_t>::max(),
                                          -1,
                                          0,
                                          1,
                                          2,
                                          3,
                                          33,
                                          65536};

constexpr std::uint32_t extreme_lengths[] = {0, 1, 2, 0x7fff, 0xffff, 0x10000, 0x7fffffffu, 0xffffffffu};

constexpr char header_bytes[] = "'\"{}(),: 0123456789-TrueFalse\n\t\\\x1b\x7f\x80\xff";

std::uint64_t below(std::mt19937_64& rng, std::uint64_t n) { return n == 0 ? 0 : rng() % n; }

std::string random_bytes(std::mt19937_64& rng, std::size_t n) {
  std::string b(n, '\0');
  for (char& c : b) c = char(rng() & 0xff);
  return b;
}

// A readable file: a .npy of any base descr, version and order, its header laid out as
// numpy lays it out, or an ndarray record; shapes of 2 to 5 samples an axis.
std::string base_file(std::mt19937_64& rng) {
  const std::int64_t A = 2 + std::int64_t(below(rng, 4)), B = 2 + std::int64_t(below(rng, 4)),
                     C = 2 + std::int64_t(below(rng, 4));
  if (below(rng, 5) == 0) return ft::record(3, {std::int32_t(A), std::int32_t(B), std::int32_t(C)}, 0) + random_bytes(rng, std::size_t(A * B * C * 4));
  const char* descr = base_descrs[below(rng, std::size(base_descrs))];
  const int major = 1 + int(below(rng, 3));
  const std::string shape = "(" + std::to_string(A) + ", " + std::to_string(B) + ", " + std::to_string(C) + ")";
  std::string header = ft::npy_dict(descr, below(rng, 2) == 0 ? "False" : "True", shape);
  header.pop_back();
  while ((header.size() + (major == 1 ? 11 : 13)) % 64 != 0) header += ' ';
  header += '\n';
  const std::size_t data = std::size_t(A * B * C) * std::size_t(descr[2] - '0');
  return ft::npy_version(major, header, 0) + random_bytes(rng, data + (below(rng, 4) == 0 ? below(rng, 40) : 0));
}

// Replaces the text after the first key up to the next end (kept, or replaced too) by
// text.
void replace_after(std::string& header, const std::string& key, char end, bool keep_end, const std::string& text) {
  const std::size_t at = header.find(key);
  if (at == std::string::npos) return;
  const std::size_t from = at + key.size(), to = header.find(end, from);
  if (to != std::string::npos) header.replace(from, to - from + (keep_end ? 0 : 1), text);
}

// Replaces a field of a .npy file's header text and sets its header length to the new
// text's, so that the edit reaches the parser rather than a header length gone wrong.
void replace_in_header(std::string& file, const std::string& key, char end, bool keep_end, const std::string& text) {
  if (file.size() < 12 || file.compare(0, 6, "\x93NUMPY") != 0) return;
  const std::size_t field = file[6] == 1 ? 2 : 4, start = 8 + field;
  std::size_t length = 0;
  for (std::size_t b = 0; b < field; ++b) length |= std::size_t(static_cast<unsigned char>(file[8 + b])) << (8 * b);
  if (start + length > file.size()) return;
  std::string header = file.substr(start, length);
  replace_after(header, key, end, keep_end, text);
  file = file.substr(0, 8) + ft::le32(std::uint32_t(header.size())).substr(0, field) + header +
         file.substr(start + length);
}

void mutate(std::string& file, std::mt19937_64& rng) {
  const bool npy = file.compare(0, 6, "\x93NUMPY") == 0;
  const std::size_t header_end = file.size() < 160 ? file.size() : 160;
  switch (below(rng, 9)) {
    case 0:  // a bit flipped, mostly in the header
      if (!file.empty()) {
        const std::size_t at = below(rng, 4) != 0 ? below(rng, header_end) : below(rng, file.size());
        file[at] = char(file[at] ^ (1 << below(rng, 8)));
      }
      break;
    case 1:  // cut short
      file.resize(below(rng, file.size() + 1));
      break;
    case 2:  // a header byte replaced by one that means something to the parser
      if (!file.empty()) file[below(rng, header_end)] = header_bytes[below(rng, sizeof header_bytes - 1)];
      break;
    case 3:
      replace_in_header(file, "'shape': ", ')', false, extreme_shapes[below(rng, std::size(extreme_shapes))]);
      break;
    case 4:
      replace_in_header(file, "'descr': '", '\'', true, other_descrs[below(rng, std::size(other_descrs))]);
      break;
    case 5: {
      constexpr const char* orders[] = {"True", "False", "1", "Tru", "None"};
      replace_in_header(file, "'fortran_order': ", ',', true, orders[below(rng, std::size(orders))]);
      break;
    }
    case 6:  // a size field at an extreme: the header length, or an int32 of a record
      if (npy && file.size() >= 12) {
        const std::string length = ft::le32(extreme_lengths[below(rng, std::size(extreme_lengths))]);
        file.replace(8, file[6] == 1 ? 2 : 4, length.substr(0, file[6] == 1 ? 2 : 4));
      } else if (file.size() >= 16) {
        file.replace(4 * below(rng, 4), 4, ft::le32(std::uint32_t(extreme_int32[below(rng, std::size(extreme_int32))])));
      }
      break;
    case 7:  // the version bytes
      if (npy) file[6 + below(rng, 2)] = char(below(rng, 5));
      break;
    default:  // bytes inserted into the header or taken out of it
      if (below(rng, 2) == 0)
        file.insert(below(rng, header_end + 1), random_bytes(rng, 1 + below(rng, 8)));
      else if (!file.empty())
        file.erase(below(rng, header_end), 1 + below(rng, 8));
      break;
  }
}

TEST(OpenVolumeFuzz, MutatedFilesOpenOrFailCleanly) {
  ft::scratch_dir dir;
  const std::string path = dir.file("fuzzed");
  int opened = 0, refused = 0;
  for (std::uint64_t seed = 1; seed <= 6; ++seed) {
    std::mt19937_64 rng(seed);
    for (int n = 0; n < 600; ++n) {
      std::string file = base_file(rng);
      for (std::uint64_t m = 1 + below(rng, 3); m > 0; --m) mutate(file, rng);
      ft::write_file(path, file);
      const std::string what = "seed " + std::to_string(seed) + ", file " + std::to_string(n);
      volume_file v;
      std::string error;
      zemcuda::testing::reset_largest_allocation();
      const int status = open_volume(path.c_str(), v, error);
      ASSERT_LE(zemcuda::testing::largest_allocation(), file.size() + 256) << what;
      if (status != 1) {
        ++refused;
        ASSERT_EQ(status, -1) << what;
        ASSERT_EQ(error.compare(0, path.size() + 2, path + ": "), 0) << what << ": " << error;
        ASSERT_LE(error.size() - path.size(), 160u) << what << ": " << error;
        for (const char c : error) ASSERT_TRUE(c >= 0x20 && c <= 0x7e) << what << ": " << error;
        ASSERT_EQ(v.view.data, nullptr) << what;
        ASSERT_EQ(v.mapped_data(), nullptr) << what;
        continue;
      }
      ++opened;
      ASSERT_TRUE(zemcuda::fractallevelset::testing::view_inside_map(v)) << what;
      ASSERT_LE(v.mapped_size(), file.size()) << what;
      ASSERT_EQ(std::memcmp(v.mapped_data(), file.data(), v.mapped_size()), 0) << what;
      float sum = 0;
      for (std::int64_t i = 0; i < v.view.shape[0]; ++i)
        for (std::int64_t j = 0; j < v.view.shape[1]; ++j)
          for (std::int64_t k = 0; k < v.view.shape[2]; ++k) sum += sample_value(v.view, i, j, k);
      volatile float sink = sum;
      (void)sink;
    }
  }
  // Both ways out are taken often, or the mutations test little.
  EXPECT_GT(opened, 300);
  EXPECT_GT(refused, 1000);
}

}  // namespace
