#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "arrays/zemcuarray_dops_lcg.cuh"
#include "arrays/zemcuarray_ndarray.cuh"
#include "core/zemcu_device_buffer.cuh"
#include "random/random_test_support.cuh"
#include "random/selftest_files.hpp"
#include "random/zemcurandom_tests1.cuh"

namespace {

using namespace zemcuda::random;
using zemcuda::cuarray;
using zemcuda::device_buffer;
using zemcuda::random::testing::states_equal;
using zemcuda::testing::file_bytes;
using zemcuda::testing::masked_timings;
using zemcuda::testing::same_elements;
using zemcuda::testing::scratch_workdir;
using zemcuda::testing::word_at;

std::string printed(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string printed(const char* format, ...) {
  char text[256];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  return text;
}

// What a statistics sub-test must print, from the 100,002 draws of a local state
// seeded 2: min and max over the first draw and the 100,000 loop draws, steps over
// every consecutive pair from the first two on, sums in T in draw order.
template <class T>
std::string expected_statistics(T (*draw)(xs64ss_state*), const char* name, int digits) {
  xs64ss_state st(2u);
  std::vector<T> v(100002);
  for (T& x : v) x = draw(&st);
  const auto loop_extremes = std::minmax_element(v.begin() + 2, v.end());
  const T smallest = std::min(v[0], *loop_extremes.first);
  const T largest = std::max(v[0], *loop_extremes.second);
  T mindelta = std::abs(v[1] - v[0]);
  T maxdelta = mindelta;
  T sum = 0, sumsq = 0;
  for (std::size_t i = 2; i < v.size(); ++i) {
    mindelta = std::min(mindelta, T(std::abs(v[i] - v[i - 1])));
    maxdelta = std::max(maxdelta, T(std::abs(v[i] - v[i - 1])));
    sumsq = v[i] * v[i] + sumsq;
    sum = sum + v[i];
  }
  const T n = 100000;
  const T stdev = std::sqrt((sumsq - (sum * sum) / n) / n);
  std::string s = "from seed 2...\n" + printed("Statistics for %s() N=100000\n", name);
  s += printed("\tmin: %1.*g\n\tmax: %1.*g\n", digits, double(smallest), digits, double(largest));
  s += printed("\tmean: %1.*g\n\tstdev: %1.*g\n", digits, double(sum / n), digits, double(stdev));
  s += printed("\tmindelta: %1.*g\n\tmaxdelta: %1.*g\n", digits, double(mindelta), digits, double(maxdelta));
  return s;
}

TEST(RandomSuite, Tests1PrintsTheSequencesAndTheStatistics) {
  std::string expected = "Random number generator basic function test:\nfrom seed 1...\n";
  xs64ss_state one(1u);
  for (int i = 0; i < 10; ++i) expected += printed("randui32[%d] = %u\n", i, xoroshiro::xs64ss_next(&one));
  expected += "from seed 1...\n";
  const char* const seed1[] = {"0.770", "0.680", "0.439", "0.731", "0.837",
                               "0.481", "0.178", "0.464", "0.064", "0.104"};
  for (int i = 0; i < 10; ++i) expected += printed("randf[%d] = %s\n", i, seed1[i]);
  expected += "from seed 0...\n";
  const char* const seed0[] = {"0.995", "0.218", "0.501", "0.495", "0.515",
                               "0.591", "0.373", "0.031", "0.031", "0.546"};
  for (int i = 0; i < 10; ++i) expected += printed("randf[%d] = %s\n", i, seed0[i]);
  expected += expected_statistics<float>(randnf, "randnf", 3);
  expected += expected_statistics<double>(randn, "randn", 6);

  ::testing::internal::CaptureStdout();
  zemcurand_tests1();
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), expected);

  // The last sub-test leaves the global state 2 x 100,002 steps past rand_seed(2).
  xs64ss_state after(2u);
  for (int i = 0; i < 2 * 100002; ++i) xoroshiro::xs64ss_next(&after);
  EXPECT_TRUE(states_equal(global_randstate, after));
}

TEST(RandomSuite, StatisticsOfAGoodNormalGenerator) {
  ::testing::internal::CaptureStdout();
  zemcurand_tests1_randstat2();
  const std::string out = ::testing::internal::GetCapturedStdout();
  const auto value = [&](const char* label) { return std::atof(out.c_str() + out.find(label) + std::strlen(label)); };
  EXPECT_NEAR(value("mean: "), 0.0, 0.02);
  EXPECT_NEAR(value("stdev: "), 1.0, 0.02);
  EXPECT_LT(value("min: "), -3.5);
  EXPECT_GT(value("max: "), 3.5);
  EXPECT_LT(value("mindelta: "), 1e-3);
}

constexpr std::int32_t suite_elements = 4096 * 4096;
constexpr std::size_t suite_file_bytes = 12 + std::size_t(suite_elements) * 4;

template <class T>
std::vector<T> device_fill(int (*fill)(T*, std::int32_t, xs64ss_state*), xs64ss_state* st) {
  device_buffer<T> d(suite_elements);
  fill(d.get(), suite_elements, st);
  std::vector<T> host(suite_elements);
  cudaMemcpy(host.data(), d.get(), d.bytes(), cudaMemcpyDeviceToHost);
  return host;
}

int dbuff_randint_0_10(std::int32_t* b, std::int32_t n, xs64ss_state* s) { return dbuff_randint(b, n, 0, 10, s); }

// The four files, after rand_seed(7): the record layout, and exactly the arrays that
// the four fills give from a local state seeded 7 in the suite's order, so a run after
// the same rand_seed writes the same files.
TEST(RandomSuite, Tests2WritesFourRecordsReproducibleAfterRandSeed) {
  scratch_workdir dir("random_suite");
  std::filesystem::create_directory("../test_scripts");
  rand_seed(7);
  ::testing::internal::CaptureStdout();
  zemcurand_tests2();
  EXPECT_EQ(masked_timings(::testing::internal::GetCapturedStdout()),
            "hbuff_randf execution time: T msec\ndbuff_randf execution time: T msec\n"
            "hbuff_randint execution time: T msec\ndbuff_randint execution time: T msec\n");

  xs64ss_state st(7u);
  std::vector<float> host_floats(suite_elements);
  hbuff_randf(host_floats.data(), suite_elements, &st);
  const std::vector<float> device_floats = device_fill<float>(dbuff_randf, &st);
  std::vector<std::int32_t> host_ints(suite_elements);
  hbuff_randint(host_ints.data(), suite_elements, 0, 10, &st);
  const std::vector<std::int32_t> device_ints = device_fill<std::int32_t>(dbuff_randint_0_10, &st);
  EXPECT_TRUE(states_equal(global_randstate, st)) << "the suite draws from the global state, in this order";

  const auto check_file = [](const char* path, const auto& expected, double lo, double hi) {
    using T = typename std::decay_t<decltype(expected)>::value_type;
    const std::vector<char> bytes = file_bytes(path);
    ASSERT_EQ(bytes.size(), suite_file_bytes) << path;
    EXPECT_EQ(word_at(bytes, 0), 2);
    EXPECT_EQ(word_at(bytes, 4), 4096);
    EXPECT_EQ(word_at(bytes, 8), 4096);
    EXPECT_TRUE(same_elements(bytes, 12, expected)) << path;
    const auto range = std::minmax_element(expected.begin(), expected.end());
    EXPECT_GE(double(*range.first), lo) << path;
    EXPECT_LE(double(*range.second), hi) << path;
  };
  check_file("../test_scripts/randf_array.bin", host_floats, 0.0, 1.0);
  check_file("../test_scripts/randf_array2.bin", device_floats, 0.0, 1.0);
  check_file("../test_scripts/randint_array.bin", host_ints, 0, 9);
  check_file("../test_scripts/randint_array2.bin", device_ints, 0, 9);
}

TEST(RandomSuite, Tests2WithoutItsDirectoryNamesEveryFileAndGoesOn) {
  scratch_workdir dir("random_suite");
  ::testing::internal::CaptureStdout();
  zemcurand_tests2();
  std::string expected;
  const char* const runs[][2] = {{"hbuff_randf", "randf_array"},
                                 {"dbuff_randf", "randf_array2"},
                                 {"hbuff_randint", "randint_array"},
                                 {"dbuff_randint", "randint_array2"}};
  for (const auto& r : runs)
    expected += printed(
        "%s execution time: T msec\nfwrite_ndarray: fp=NULL\n"
        "zemcurand_tests2_1 error: could not write ../test_scripts/%s.bin",
        r[0], r[1]);
  EXPECT_EQ(masked_timings(::testing::internal::GetCapturedStdout()), expected);
}

// Small versions of the suite's files, written through the same fills and the same
// writer, for the analysis script's check (tests/random/check_random_suite.py). They
// go to $ZEMCU_RANDOM_SUITE_DIR when the check's setup run names one.
TEST(RandomSuiteFiles, WrittenForTheAnalysisScript) {
  const char* dir = std::getenv("ZEMCU_RANDOM_SUITE_DIR");
  const std::string base = dir != nullptr ? std::string(dir) + "/" : ::testing::TempDir();
  constexpr int side = 64;
  cuarray<int> shape;
  shape.resize(2);
  shape.data[0] = side;
  shape.data[1] = side;
  cuarray<float> floats;
  floats.resize(side * side);
  cuarray<int> ints;
  ints.resize(side * side);
  const device_buffer<float> device_floats(side * side);
  const device_buffer<int> device_ints(side * side);
  xs64ss_state st(99u);

  const auto write = [&](const char* name, const auto&... records) {
    std::FILE* fp = std::fopen((base + name).c_str(), "wb");
    ASSERT_NE(fp, nullptr) << base << name;
    for (const auto* r : {records...}) EXPECT_EQ(zemcuda::fwrite_ndarray(fp, &shape, r), 1) << name;
    EXPECT_EQ(std::fclose(fp), 0);
  };
  ASSERT_EQ(hbuff_randf(floats.data, floats.length, &st), 1);
  write("randf_array.bin", &floats);
  ASSERT_EQ(dbuff_randf(device_floats.get(), floats.length, &st), 1);
  cudaMemcpy(floats.data, device_floats.get(), device_floats.bytes(), cudaMemcpyDeviceToHost);
  write("randf_array2.bin", &floats);
  ASSERT_EQ(hbuff_randint(ints.data, ints.length, 0, 10, &st), 1);
  write("randint_array.bin", &ints);
  ASSERT_EQ(dbuff_randint(device_ints.get(), ints.length, 0, 10, &st), 1);
  cudaMemcpy(ints.data, device_ints.get(), device_ints.bytes(), cudaMemcpyDeviceToHost);
  write("randint_array2.bin", &ints);

  std::int32_t seed = 15;
  cuarray<float> normals;
  normals.resize(side * side);
  zemcuda::dbuff_rand_dpr32(device_floats.get(), floats.length, &seed);
  cudaMemcpy(floats.data, device_floats.get(), device_floats.bytes(), cudaMemcpyDeviceToHost);
  zemcuda::dbuff_rand_dpr32n(device_floats.get(), floats.length, &seed);
  cudaMemcpy(normals.data, device_floats.get(), device_floats.bytes(), cudaMemcpyDeviceToHost);
  write("test_dbuff_rand_dpr32.bin", &floats, &normals);
}

}  // namespace
