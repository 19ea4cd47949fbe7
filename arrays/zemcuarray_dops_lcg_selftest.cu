#include <cstdio>

#include "../core/zemcu_constants.cuh"
#include "../core/zemcu_cudafunctions.cuh"
#include "../core/zemcu_device_buffer.cuh"
#include "../core/zemcu_util.cuh"
#include "../core/zemcuarray.cuh"
#include "zemcuarray_dops_lcg.cuh"
#include "zemcuarray_dops_lcg_selftest.cuh"
#include "zemcuarray_ndarray.cuh"

namespace zemcuda {

namespace {

// A failed copy back is reported in the fills' own words.
constexpr const char* fill_error = "zemcu::dbuff_rand_dpr32 error: %s\n";

using dpr32_fill = void (*)(float*, int, std::int32_t*, int, int);

// One timed fill of device into host and its record in fp, with the timing lines of
// test_dbuff_rand_dpr32. Returns whether the whole record reached the file.
bool timed_dpr32_record(dpr32_fill fill, const char* name, std::FILE* fp, const device_buffer<float>& device,
                        cuarray<float>& host, const cuarray<int>& shape, std::int32_t* seed) {
  const double t0 = util::time_msec();
  fill(device.get(), host.length, seed, zemcu_defnblocks, zemcu_defnthreads);
  const double t1 = util::time_msec();
  const bool copied = device.get() != nullptr &&
                      cudaMemcpy(host.data, device.get(), device.bytes(), cudaMemcpyDeviceToHost) == cudaSuccess;
  const double t2 = util::time_msec();
  std::printf("%s exec time: %1.3f msec\n", name, t1 - t0);
  std::printf("copy (%d,%d) to host time: %1.3f msec\n", shape.data[0], shape.data[1], t2 - t1);
  // A missing buffer or a failed copy leaves its error pending: report it here.
  if (!copied) cuda_sync_report(fill_error);
  return copied && fwrite_ndarray(fp, &shape, &host) == zemcu_success;
}

}  // namespace

void test_dbuff_rand_dpr32() {
  const char* const path = "./test_scripts/test_dbuff_rand_dpr32.bin";
  std::printf("Tests of dbuff_rand_dpr32...\n");
  std::FILE* fp = std::fopen(path, "w+");
  if (fp == nullptr) {
    std::printf("Error: Could not open %s for writing.\n", path);
    return;
  }
  constexpr int side = 5000;
  std::int32_t seed = 15;
  cuarray<float> host;
  host.resize(side * side);
  cuarray<int> shape;
  shape.resize(2);
  shape.data[0] = side;
  shape.data[1] = side;
  const device_buffer<float> device{std::size_t(side) * side};

  const bool uniform = timed_dpr32_record(dbuff_rand_dpr32, "dbuff_rand_dpr32", fp, device, host, shape, &seed);
  const bool normal = timed_dpr32_record(dbuff_rand_dpr32n, "dbuff_rand_dpr32n", fp, device, host, shape, &seed);
  const bool closed = std::fclose(fp) == 0;
  if (!uniform || !normal || !closed) std::printf("Error: Could not write %s.\n", path);
}

}  // namespace zemcuda
