#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "arrays/zemcuarray_ndarray.cuh"

namespace {

using zemcuda::cuarray;
using zemcuda::fwrite_ndarray;

template <class T>
void assign(cuarray<T>& a, const std::vector<T>& values) {
  a.resize(int(values.size()));
  for (std::size_t i = 0; i < values.size(); ++i) a.data[i] = values[i];
}

// Everything written to fp so far, as 32-bit words.
std::vector<std::int32_t> words_of(std::FILE* fp) {
  std::fflush(fp);
  const long size = std::ftell(fp);
  std::vector<std::int32_t> words(std::size_t(size) / 4);
  std::rewind(fp);
  EXPECT_EQ(std::fread(words.data(), 4, words.size(), fp), words.size());
  EXPECT_EQ(size % 4, 0);
  return words;
}

std::int32_t bits_of(float x) {
  std::int32_t w;
  std::memcpy(&w, &x, 4);
  return w;
}

struct record_case {
  std::vector<int> shape;
  std::vector<int> buffer;
  std::vector<std::int32_t> words;  // the whole record
};

TEST(FwriteNdarray, WritesTheRecordByteForByte) {
  const record_case cases[] = {
      {{3}, {7, 8, 9}, {1, 3, 7, 8, 9}},
      {{2, 2}, {-1, 2147483647, int(0x80000000), 0}, {2, 2, 2, -1, 2147483647, int(0x80000000), 0}},
      {{0, 5}, {}, {2, 0, 5}},    // no data after a zero size
      {{2, -3}, {}, {2, 2, -3}},  // sizes as passed, negative ones included
      {{}, {42}, {0}},            // no sizes, and the element is not written
  };
  for (const record_case& c : cases) {
    cuarray<int> shape, buffer;
    assign(shape, c.shape);
    assign(buffer, c.buffer);
    std::FILE* fp = std::tmpfile();
    ASSERT_NE(fp, nullptr);
    EXPECT_EQ(fwrite_ndarray(fp, &shape, &buffer), 1);
    EXPECT_EQ(words_of(fp), c.words) << "record of " << c.shape.size() << " dimensions";
    std::fclose(fp);
  }
}

TEST(FwriteNdarray, FloatRecordOf4096By4096AndRecordsBackToBack) {
  cuarray<int> shape;
  assign(shape, {4096, 4096});
  cuarray<float> big;
  big.resize(4096 * 4096);
  for (int i = 0; i < big.length; ++i) big.data[i] = float(i) * 0.5f - 1.0f;
  cuarray<int> small_shape;
  assign(small_shape, {2});
  cuarray<float> small;
  assign(small, {-0.0f, 3.25f});

  std::FILE* fp = std::tmpfile();
  ASSERT_NE(fp, nullptr);
  EXPECT_EQ(fwrite_ndarray(fp, &shape, &big), 1);
  EXPECT_EQ(std::ftell(fp), 67108876L);
  EXPECT_EQ(fwrite_ndarray(fp, &small_shape, &small), 1);
  const std::vector<std::int32_t> words = words_of(fp);
  ASSERT_EQ(words.size(), 3u + 4096u * 4096u + 4u);
  EXPECT_EQ(std::vector<std::int32_t>(words.begin(), words.begin() + 3), (std::vector<std::int32_t>{2, 4096, 4096}));
  EXPECT_EQ(std::memcmp(words.data() + 3, big.data, std::size_t(big.length) * 4), 0);
  EXPECT_EQ(std::vector<std::int32_t>(words.end() - 4, words.end()),
            (std::vector<std::int32_t>{1, 2, bits_of(-0.0f), bits_of(3.25f)}));
  std::fclose(fp);
}

TEST(FwriteNdarray, RefusesAMismatchedBufferWithItsMessage) {
  struct row {
    std::vector<int> shape;
    int buffer_length;
    const char* printed;
  };
  const row rows[] = {
      {{2, 3}, 5, "fwrite_ndarray: buffer is size 5, while shape is size 6\n"},
      {{}, 0, "fwrite_ndarray: buffer is size 0, while shape is size 1\n"},
      {{0, 4}, 1, "fwrite_ndarray: buffer is size 1, while shape is size 0\n"},
      {{65536, 65536, 65536, 65536}, 0,  // the product saturates rather than wrapping
       "fwrite_ndarray: buffer is size 0, while shape is size 9223372036854775807\n"},
  };
  for (const row& r : rows) {
    cuarray<int> shape;
    assign(shape, r.shape);
    cuarray<float> buffer;
    buffer.resize(r.buffer_length);
    std::FILE* fp = std::tmpfile();
    ASSERT_NE(fp, nullptr);
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(fwrite_ndarray(fp, &shape, &buffer), -1);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), r.printed);
    EXPECT_EQ(std::ftell(fp), 0L) << "nothing written";
    std::fclose(fp);
  }
}

TEST(FwriteNdarray, FailsOnANullStreamAndOnWritesThatDoNotReachTheFile) {
  cuarray<int> shape;
  assign(shape, {3});
  cuarray<float> buffer;
  assign(buffer, {1.0f, 2.0f, 3.0f});
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(fwrite_ndarray(nullptr, &shape, &buffer), -1);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "fwrite_ndarray: fp=NULL\n");
  std::FILE* fp = std::tmpfile();
  ASSERT_NE(fp, nullptr);
  EXPECT_EQ(fwrite_ndarray<float>(fp, nullptr, &buffer), -1);
  EXPECT_EQ(fwrite_ndarray(fp, &shape, static_cast<const cuarray<float>*>(nullptr)), -1);
  EXPECT_EQ(std::ftell(fp), 0L);
  std::fclose(fp);

  // A full disk: the bytes fit the stream's buffer, the flush fails.
  std::FILE* full = std::fopen("/dev/full", "wb");
  ASSERT_NE(full, nullptr);
  EXPECT_EQ(fwrite_ndarray(full, &shape, &buffer), -1);
  std::fclose(full);

  // A stream that cannot be written at all.
  std::FILE* read_only = std::tmpfile();
  ASSERT_NE(read_only, nullptr);
  const std::string path = "/proc/self/fd/" + std::to_string(fileno(read_only));
  std::FILE* reopened = std::fopen(path.c_str(), "rb");
  ASSERT_NE(reopened, nullptr);
  EXPECT_EQ(fwrite_ndarray(reopened, &shape, &buffer), -1);
  std::fclose(reopened);
  std::fclose(read_only);
}

// Writes the files that test_scripts/ndarray.py reads back in the numpy check, into
// $ZEMCU_NDARRAY_DIR when the check's setup run names one, else a scratch directory.
TEST(NdarrayFiles, WrittenForTheReader) {
  const char* dir = std::getenv("ZEMCU_NDARRAY_DIR");
  const std::string base = dir != nullptr ? std::string(dir) + "/" : ::testing::TempDir();
  cuarray<int> shape;
  cuarray<float> floats;

  std::FILE* fp = std::fopen((base + "records_float32.bin").c_str(), "wb");
  ASSERT_NE(fp, nullptr) << base;
  assign(shape, {3, 5, 2});
  floats.resize(30);
  for (int i = 0; i < 30; ++i) floats.data[i] = float(i) * 0.5f - 3.0f;
  EXPECT_EQ(fwrite_ndarray(fp, &shape, &floats), 1);
  assign(shape, {0, 5});
  floats.resize(0);
  EXPECT_EQ(fwrite_ndarray(fp, &shape, &floats), 1);
  shape.resize(0);
  assign(floats, {9.0f});
  EXPECT_EQ(fwrite_ndarray(fp, &shape, &floats), 1);
  assign(shape, {4});
  assign(floats, {1.5f, -2.25f, std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN()});
  EXPECT_EQ(fwrite_ndarray(fp, &shape, &floats), 1);
  std::fclose(fp);

  fp = std::fopen((base + "records_int32.bin").c_str(), "wb");
  ASSERT_NE(fp, nullptr);
  cuarray<int> ints;
  assign(shape, {3});
  assign(ints, {7, 8, 9});
  EXPECT_EQ(fwrite_ndarray(fp, &shape, &ints), 1);
  assign(shape, {2, 2});
  assign(ints, {-1, 2147483647, int(0x80000000), 0});
  EXPECT_EQ(fwrite_ndarray(fp, &shape, &ints), 1);
  assign(shape, {2, -3});
  ints.resize(0);
  EXPECT_EQ(fwrite_ndarray(fp, &shape, &ints), 1);
  std::fclose(fp);
}

}  // namespace
