#ifndef ZEMCUFRACLS_MESH_CUH
#define ZEMCUFRACLS_MESH_CUH

// The whole-grid mesher's records: the grid it samples, the indexed triangle mesh it
// makes, and the status codes of its operations.

#include <array>
#include <cstdint>
#include <vector>

#include "../linalg/cuvec3f.cuh"

namespace zemcuda::fractallevelset {

// The box from lower to upper cut into nx x ny x nz cells of equal size. A usable grid
// has nx, ny, nz >= 1 and upper above lower in every component, all of them finite.
struct mesh_grid {
  cuvec3f lower;
  cuvec3f upper;
  std::int32_t nx = 0;
  std::int32_t ny = 0;
  std::int32_t nz = 0;
};

// An indexed triangle mesh on the host: vertex positions, and triangles as three
// indices into vertices in winding order (right-hand normal outward). Both counts stay
// below 2^31, so every index fits a 32-bit signed int.
struct indexed_mesh {
  std::vector<cuvec3f> vertices;
  std::vector<std::array<std::int32_t, 3>> triangles;

  std::int64_t vertex_count() const { return std::int64_t(vertices.size()); }
  std::int64_t triangle_count() const { return std::int64_t(triangles.size()); }
};

// Results of the mesher's operations. Every failure leaves the output mesh empty and
// no device memory allocated.
constexpr int mesh_ok = 1;                // the mesh is complete
constexpr int mesh_bad_grid = -1;         // the grid (or the volume's size) is not usable
constexpr int mesh_out_of_memory = -2;    // a host or device allocation failed
constexpr int mesh_too_large = -3;        // more than 2^31 - 1 vertices or triangles
constexpr int mesh_device_error = -4;     // a copy or a kernel failed on the device

// A short English description of a status above, for messages: "ok", "bad grid", ...
const char* mesh_status_text(int status);

}  // namespace zemcuda::fractallevelset

#endif
