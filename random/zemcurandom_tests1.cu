#include <cmath>
#include <cstdint>
#include <cstdio>

#include "../arrays/zemcuarray_ndarray.cuh"
#include "../core/zemcu_cudafunctions.cuh"
#include "../core/zemcu_device_buffer.cuh"
#include "../core/zemcu_util.cuh"
#include "../core/zemcuarray.cuh"
#include "zemcurandom1.cuh"
#include "zemcurandom1_dbuff.cuh"
#include "zemcurandom1_hbuff.cuh"
#include "zemcurandom_tests1.cuh"

namespace zemcuda::random {

namespace {

constexpr int statistics_count = 100000;

// The statistics sub-test for one normal variate, in the variate's own precision T;
// values are printed with `digits` significant digits.
template <class T>
void print_normal_statistics(T (*draw)(xs64ss_state*), const char* name, int digits) {
  rand_seed(2);
  std::printf("from seed %u...\n", 2u);
  const T x0 = draw(nullptr);
  const T x1 = draw(nullptr);
  T smallest = x0;
  T largest = x0;
  T mindelta = std::abs(x1 - x0);
  T maxdelta = mindelta;
  T prev = x1;
  T sum = 0;
  T sumsq = 0;
  for (int i = 0; i < statistics_count; ++i) {
    const T x = draw(nullptr);
    sumsq = x * x + sumsq;
    if (x > largest) largest = x;
    if (x < smallest) smallest = x;
    sum = sum + x;
    const T d = std::abs(x - prev);
    if (d > maxdelta) maxdelta = d;
    if (d < mindelta) mindelta = d;
    prev = x;
  }
  const T n = T(statistics_count);
  const T mean = sum / n;
  const T var = (sumsq - (sum * sum) / n) / n;
  const T stdev = std::sqrt(var);
  std::printf("Statistics for %s() N=%d\n", name, statistics_count);
  std::printf("\tmin: %1.*g\n", digits, double(smallest));
  std::printf("\tmax: %1.*g\n", digits, double(largest));
  std::printf("\tmean: %1.*g\n", digits, double(mean));
  std::printf("\tstdev: %1.*g\n", digits, double(stdev));
  std::printf("\tmindelta: %1.*g\n", digits, double(mindelta));
  std::printf("\tmaxdelta: %1.*g\n", digits, double(maxdelta));
}

constexpr std::int32_t suite_side = 4096;
constexpr std::int32_t suite_elements = suite_side * suite_side;

// One sub-test of zemcurand_tests2: fill(data) is timed and returns whether data now
// holds the fill; fetch(data) (untimed) completes it, for the device fills the copy
// back. The record is written only for a complete fill, except that a file that did not
// open still goes to fwrite_ndarray, which names the null stream.
template <class T, class Fill, class Fetch>
void suite_record(const char* path, const char* timing_format, Fill fill, Fetch fetch) {
  std::FILE* fp = std::fopen(path, "w+b");
  cuarray<T> data;
  data.resize(suite_elements);
  cuarray<int> shape;
  shape.resize(2);
  shape.data[0] = suite_side;
  shape.data[1] = suite_side;

  const double t0 = util::time_msec();
  bool filled = fill(data);
  std::printf(timing_format, util::time_msec() - t0);
  filled = fetch(data) && filled;

  const bool written = (fp == nullptr || filled) && fwrite_ndarray(fp, &shape, &data) == zemcu_success;
  const bool closed = fp != nullptr && std::fclose(fp) == 0;
  if (!written || !closed) std::printf("zemcurand_tests2_1 error: could not write %s", path);
}

template <class T>
bool fetch_nothing(cuarray<T>&) {
  return true;
}

// A device sub-test: dbuff_fill(device buffer) fills 4096 x 4096 elements in device
// memory, which are then copied back into the record's data.
template <class T, class DeviceFill>
void device_suite_record(const char* path, const char* timing_format, DeviceFill dbuff_fill) {
  const char* const fill_error = "dbuff_randf: cuda error %s\n";
  const device_buffer<T> device{std::size_t(suite_elements)};
  const auto fill = [&](cuarray<T>&) {
    if (device.get() != nullptr) return dbuff_fill(device.get()) == zemcu_success;
    cuda_sync_report(fill_error);
    return false;
  };
  const auto fetch = [&](cuarray<T>& data) {
    if (device.get() == nullptr) return false;
    if (cudaMemcpy(data.data, device.get(), device.bytes(), cudaMemcpyDeviceToHost) == cudaSuccess) return true;
    cuda_sync_report(fill_error);
    return false;
  };
  suite_record<T>(path, timing_format, fill, fetch);
}

}  // namespace

void zemcurand_tests1() {
  std::printf("Random number generator basic function test:\n");
  rand_seed(1);
  std::printf("from seed 1...\n");
  for (int i = 0; i < 10; ++i) std::printf("randui32[%d] = %u\n", i, randui32(nullptr));
  rand_seed(1);
  std::printf("from seed 1...\n");
  for (int i = 0; i < 10; ++i) std::printf("randf[%d] = %1.3f\n", i, double(randf(nullptr)));
  rand_seed(0);
  std::printf("from seed 0...\n");
  for (int i = 0; i < 10; ++i) std::printf("randf[%d] = %1.3f\n", i, rand(nullptr));
  zemcurand_tests1_randstat1();
  zemcurand_tests1_randstat2();
}

void zemcurand_tests1_randstat1() { print_normal_statistics<float>(randnf, "randnf", 3); }

void zemcurand_tests1_randstat2() { print_normal_statistics<double>(randn, "randn", 6); }

void zemcurand_tests2() {
  zemcurand_tests2_1();
  zemcurand_tests2_2();
  zemcurand_tests2_3();
  zemcurand_tests2_4();
}

void zemcurand_tests2_1() {
  suite_record<float>(
      "../test_scripts/randf_array.bin", "hbuff_randf execution time: %1.3f msec\n",
      [](cuarray<float>& data) { return hbuff_randf(data.data, data.length, nullptr) == zemcu_success; },
      fetch_nothing<float>);
}

void zemcurand_tests2_2() {
  device_suite_record<float>("../test_scripts/randf_array2.bin", "dbuff_randf execution time: %1.3f msec\n",
                             [](float* device) { return dbuff_randf(device, suite_elements, nullptr); });
}

void zemcurand_tests2_3() {
  suite_record<std::int32_t>(
      "../test_scripts/randint_array.bin", "hbuff_randint execution time: %1.3f msec\n",
      [](cuarray<std::int32_t>& data) {
        return hbuff_randint(data.data, data.length, 0, 10, nullptr) == zemcu_success;
      },
      fetch_nothing<std::int32_t>);
}

void zemcurand_tests2_4() {
  device_suite_record<std::int32_t>(
      "../test_scripts/randint_array2.bin", "dbuff_randint execution time: %1.3f msec\n",
      [](std::int32_t* device) { return dbuff_randint(device, suite_elements, 0, 10, nullptr); });
}

}  // namespace zemcuda::random
