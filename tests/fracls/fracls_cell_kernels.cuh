#ifndef ZEMCU_TESTS_FRACLS_CELL_KERNELS_CUH
#define ZEMCU_TESTS_FRACLS_CELL_KERNELS_CUH

// Kernels that run the cell operations over an array of cells with grid-stride loops,
// as a whole-domain mesher does: count the triangles of every cell, then fill them into
// one buffer at per-cell float offsets computed on the host from the counts. Static, so
// that every translation unit that launches them has its own.

#include <cstdint>

#include "core/zemcu_runtime.cuh"
#include "fracls/zemcufracls_mtcube.cuh"

namespace zemcuda::fractallevelset::testing {

// counts[i] = cells[i].count_triangles() for i below n.
static ZEMCU_KERNEL void count_cells_kf(const mtcube* cells, std::int32_t n, std::int32_t* counts) {
  const std::int32_t stride = std::int32_t(blockDim.x * gridDim.x);
  for (std::int32_t i = std::int32_t(blockIdx.x * blockDim.x + threadIdx.x); i < n; i += stride)
    counts[i] = cells[i].count_triangles();
}

// Cell i below n writes its triangles into buffer from float offsets[i] on.
static ZEMCU_KERNEL void fill_cells_kf(const mtcube* cells, std::int32_t n, const std::int32_t* offsets,
                                       float* buffer) {
  const std::int32_t stride = std::int32_t(blockDim.x * gridDim.x);
  for (std::int32_t i = std::int32_t(blockIdx.x * blockDim.x + threadIdx.x); i < n; i += stride) {
    std::int32_t pos = offsets[i];
    cells[i].fill_trianglebuffer(buffer, pos);
  }
}

}  // namespace zemcuda::fractallevelset::testing

#endif
