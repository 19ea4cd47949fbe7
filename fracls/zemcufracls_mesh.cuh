#ifndef ZEMCUFRACLS_MESH_CUH
#define ZEMCUFRACLS_MESH_CUH

// The whole-grid mesher's records: the grid it samples, the indexed triangle mesh it
// makes, and the status codes of its operations.

#include <array>
#include <cstdint>
#include <vector>

#include "../linalg/cuvec3f.cuh"

namespace zemcuda::fractallevelset {

// The box from lower to upper cut into nx x ny x nz cells of equal size: the lattice of a
// function. Its sample (i, j, k) lies at (x_i, y_j, z_k), x_i = lower.x + (upper.x -
// lower.x) * (i * (1 / nx)) in float for i < nx and x_nx = upper.x, and the face and cell
// centres halfway between, (x_i + x_i+1) * 0.5. A usable grid has 1 <= nx, ny < 2^20 and
// 1 <= nz < 2^19 cells, a finite box and finite coordinates, each half cell at least 8
// units in the last place of its coordinates wide (so that every vertex has room
// strictly between the two ends of its lattice edge).
struct mesh_grid {
  cuvec3f lower;
  cuvec3f upper;
  std::int32_t nx = 0;
  std::int32_t ny = 0;
  std::int32_t nz = 0;
};

// Where a volume's lattice lies in space: its sample (i, j, k) at (origin.x + spacing.x *
// i, origin.y + spacing.y * j, origin.z + spacing.z * k), each product and sum in float.
// A usable lattice has a finite origin, spacings above 0 and finite coordinates whose
// half steps are at least 8 units in the last place wide, as for mesh_grid, and at most
// 2^20 samples along x and y and 2^19 along z.
struct volume_lattice {
  cuvec3f origin = cuvec3f(0.0f, 0.0f, 0.0f);
  cuvec3f spacing = cuvec3f(1.0f, 1.0f, 1.0f);
};

// An indexed triangle mesh on the host: vertex positions, and triangles as three
// indices into vertices in winding order (right-hand normal outward). Both counts stay
// below 2^31, so every index fits a 32-bit signed int. keys, when the mesher was asked
// for them, holds each vertex's lattice key (see zemcufracls_lattice_key.cuh), and is
// empty otherwise.
struct indexed_mesh {
  std::vector<cuvec3f> vertices;
  std::vector<std::array<std::int32_t, 3>> triangles;
  std::vector<std::uint64_t> keys;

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
constexpr int mesh_cancelled = -5;        // the progress callback asked to stop
constexpr int mesh_bad_input = -6;        // a bad argument: cells outside the lattice, meshes without keys
constexpr int mesh_output_failed = -7;    // the mesh_sink refused a piece (its own error says why)

// A short English description of a status above, for messages: "ok", "bad grid", ...
const char* mesh_status_text(int status);

}  // namespace zemcuda::fractallevelset

#endif
