#ifndef ZEMCUFRACLS_BAGOFTRIANGLES_CUH
#define ZEMCUFRACLS_BAGOFTRIANGLES_CUH

#include "../core/zemcuarray.cuh"

namespace zemcuda::fractallevelset {

// A flat container of triangles: 9 floats per triangle, triangle t at floats 9t to
// 9t + 8, its vertex v (0, 1, 2) at 9t + 3v .. 9t + 3v + 2 as x, y, z. It holds
// buffer.length / 9 triangles (integer division); trailing floats are ignored. Filling
// the buffer is the caller's business.
struct bagoftriangles {
  cuarray<float> buffer;
};

}  // namespace zemcuda::fractallevelset

#endif
