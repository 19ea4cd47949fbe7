#include "zemcufracls_fields.cuh"

#include <algorithm>

namespace zemcuda::fractallevelset {

namespace {

mesh_grid cube_grid(float half, std::int32_t n) {
  mesh_grid g;
  g.lower = cuvec3f(-half, -half, -half);
  g.upper = cuvec3f(half, half, half);
  g.nx = g.ny = g.nz = n;
  return g;
}

}  // namespace

mandelbulb_field mandelbulb_field::offset_for(const mesh_grid& grid) const {
  mandelbulb_field f = *this;
  const float sx = (grid.upper.x - grid.lower.x) / float(grid.nx);
  const float sy = (grid.upper.y - grid.lower.y) / float(grid.ny);
  const float sz = (grid.upper.z - grid.lower.z) / float(grid.nz);
  f.offset = std::max(sx, std::max(sy, sz));
  return f;
}

mesh_grid default_grid(const sphere_field&, std::int32_t n) { return cube_grid(1.0f, n); }
mesh_grid default_grid(const torus_field&, std::int32_t n) { return cube_grid(1.0f, n); }
mesh_grid default_grid(const gyroid_field&, std::int32_t n) { return cube_grid(1.0f, n); }
mesh_grid default_grid(const mandelbulb_field&, std::int32_t n) { return cube_grid(1.2f, n); }

}  // namespace zemcuda::fractallevelset
