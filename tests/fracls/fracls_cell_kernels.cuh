#ifndef ZEMCU_TESTS_FRACLS_CELL_KERNELS_CUH
#define ZEMCU_TESTS_FRACLS_CELL_KERNELS_CUH

// Kernels that run the cell operations over an array of cells with grid-stride loops,
// as a whole-domain mesher does: count the triangles of every cell, then fill them into
// one buffer at per-cell float offsets computed on the host from the counts. Static, so
// that every translation unit that launches them has its own.

#include <cstdint>

#include "core/zemcu_gridstride.cuh"
#include "fracls/zemcufracls_mtcube.cuh"

namespace zemcuda::fractallevelset::testing {

// counts[i] = cells[i].count_triangles() for i below n.
static ZEMCU_KERNEL void count_cells_kf(const mtcube* cells, std::int32_t n, std::int32_t* counts) {
  for (std::int64_t i = grid_thread_index(); i < n; i += grid_thread_count())
    counts[i] = cells[i].count_triangles();
}

// Cell i below n writes its triangles into buffer from float offsets[i] on.
static ZEMCU_KERNEL void fill_cells_kf(const mtcube* cells, std::int32_t n, const std::int32_t* offsets,
                                       float* buffer) {
  for (std::int64_t i = grid_thread_index(); i < n; i += grid_thread_count()) {
    std::int32_t pos = offsets[i];
    cells[i].fill_trianglebuffer(buffer, pos);
  }
}

}  // namespace zemcuda::fractallevelset::testing

#endif
