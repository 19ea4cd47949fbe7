#ifndef ZEMCU_TESTKIT_FRACLS_CELL_KERNELS_CUH
#define ZEMCU_TESTKIT_FRACLS_CELL_KERNELS_CUH

// Kernels that run the cell operations over an array of cells with grid-stride loops,
// as a whole-domain mesher does: count the triangles of every cell, then fill them into
// one buffer at per-cell float offsets computed on the host from the counts. Static, so
// that every translation unit that launches them has its own.

#include <cstdint>

#include "core/zemcu_gridstride_walk.cuh"
#include "fracls/zemcufracls_mtcube.cuh"

namespace zemcuda::fractallevelset::testing {

struct count_cell {
  const mtcube* cells;
  std::int32_t* counts;
  ZEMCU_HOSTDEVICE void operator()(std::int64_t i) const { counts[i] = cells[i].count_triangles(); }
};

struct fill_cell {
  const mtcube* cells;
  const std::int32_t* offsets;
  float* buffer;
  ZEMCU_HOSTDEVICE void operator()(std::int64_t i) const {
    std::int32_t pos = offsets[i];
    cells[i].fill_trianglebuffer(buffer, pos);
  }
};

// counts[i] = cells[i].count_triangles() for i below n.
static ZEMCU_KERNEL void count_cells_kf(const mtcube* cells, std::int32_t n, std::int32_t* counts) {
  grid_stride_for_each(n, count_cell{cells, counts});
}

// Cell i below n writes its triangles into buffer from float offsets[i] on.
static ZEMCU_KERNEL void fill_cells_kf(const mtcube* cells, std::int32_t n, const std::int32_t* offsets,
                                       float* buffer) {
  grid_stride_for_each(n, fill_cell{cells, offsets, buffer});
}

}  // namespace zemcuda::fractallevelset::testing

#endif
