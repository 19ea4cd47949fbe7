// The cell operations inside kernels: a grid of cells counted per cell, filled at
// per-cell offsets that the host computes from the counts, and its areas, against the
// host loop bit for bit.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "core/zemcu_runtime.cuh"
#include "testkit/fracls_cell_kernels.cuh"
#include "testkit/fracls_grid.cuh"
#include "fracls/zemcufracls_mtcube.cuh"
#include "support/kernel_harness.cuh"

namespace {

using namespace zemcuda::fractallevelset;
using zemcuda::cuvec3f;
namespace ft = zemcuda::fractallevelset::testing;

struct cell_area {
  ZEMCU_HOSTDEVICE float operator()(const mtcube& cell) const { return cell.count_triarea(); }
};

// Copies host to a new device allocation (one spare byte, so that an empty vector gets
// a valid allocation too).
template <class T>
T* to_device(const std::vector<T>& host) {
  T* device = nullptr;
  EXPECT_EQ(cudaMalloc(&device, host.size() * sizeof(T) + 1), cudaSuccess);
  cudaMemcpy(device, host.data(), host.size() * sizeof(T), cudaMemcpyHostToDevice);
  return device;
}

// A sphere grid, random cells with zeros in every position, and cells with NaN values.
std::vector<mtcube> kernel_cells() {
  std::vector<mtcube> cells = ft::sample_grid(ft::sphere_sdf{cuvec3f(0.1f, 0, -0.05f), 0.6f}, -1.0f, 1.0f, 16);
  const std::vector<mtcube> random = ft::random_cells(3000, 21);
  cells.insert(cells.end(), random.begin(), random.end());
  std::vector<mtcube> with_nan = ft::random_cells(200, 22);
  for (std::size_t c = 0; c < with_nan.size(); ++c) with_nan[c].fvals[c % 15] = std::numeric_limits<float>::quiet_NaN();
  cells.insert(cells.end(), with_nan.begin(), with_nan.end());
  return cells;
}

TEST(MtcubeKernel, CountThenFillAtHostOffsetsMatchesTheHostLoopBitForBit) {
  const std::vector<mtcube> cells = kernel_cells();
  const std::int32_t n = std::int32_t(cells.size());
  const std::vector<float> host = ft::triangulate(cells);
  ASSERT_GT(host.size(), std::size_t(9 * n));

  mtcube* d_cells = to_device(cells);
  std::int32_t* d_counts = to_device(std::vector<std::int32_t>(cells.size()));
  zemcuda::launch(dim3(13), dim3(64), ft::count_cells_kf, static_cast<const mtcube*>(d_cells), n, d_counts);
  cudaDeviceSynchronize();
  ASSERT_EQ(cudaGetLastError(), cudaSuccess);
  std::vector<std::int32_t> counts(cells.size());
  cudaMemcpy(counts.data(), d_counts, counts.size() * sizeof(std::int32_t), cudaMemcpyDeviceToHost);

  std::vector<std::int32_t> offsets(cells.size());
  std::int32_t total = 0;
  for (std::size_t i = 0; i < cells.size(); ++i) {
    EXPECT_EQ(counts[i], cells[i].count_triangles()) << "cell " << i;
    offsets[i] = total;
    total += 9 * counts[i];
  }
  ASSERT_EQ(std::size_t(total), host.size());

  std::int32_t* d_offsets = to_device(offsets);
  float* d_buffer = to_device(std::vector<float>(host.size()));
  zemcuda::launch(dim3(13), dim3(64), ft::fill_cells_kf, static_cast<const mtcube*>(d_cells), n,
                  static_cast<const std::int32_t*>(d_offsets), d_buffer);
  cudaDeviceSynchronize();
  ASSERT_EQ(cudaGetLastError(), cudaSuccess);
  std::vector<float> device(host.size());
  cudaMemcpy(device.data(), d_buffer, device.size() * sizeof(float), cudaMemcpyDeviceToHost);
  EXPECT_EQ(std::memcmp(device.data(), host.data(), host.size() * sizeof(float)), 0);
  for (void* p : {static_cast<void*>(d_cells), static_cast<void*>(d_counts), static_cast<void*>(d_offsets),
                  static_cast<void*>(d_buffer)})
    cudaFree(p);
}

TEST(MtcubeKernel, AreasMatchTheHostBitForBit) {
  const std::vector<mtcube> cells = kernel_cells();
  EXPECT_TRUE(zemcuda::testing::host_device_agree(cell_area{}, cells));
}

}  // namespace
