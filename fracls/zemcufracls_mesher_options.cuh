#ifndef ZEMCUFRACLS_MESHER_OPTIONS_CUH
#define ZEMCUFRACLS_MESHER_OPTIONS_CUH

#include <cstdint>
#include <optional>

namespace zemcuda::fractallevelset {

// Which side of the level is inside: below (v < iso, a signed distance's convention) or
// above (v > iso: CT and MRI data, where the tissue is bright). Every other value, the
// level itself and NaN included, is outside; the mesh's normals point outward either way.
enum class mesh_inside : std::uint8_t { below, above };

// A box of cells of a lattice: cell (i, j, k) with lower[0] <= i < upper[0], ... (the
// cell from sample (i, j, k) to sample (i + 1, j + 1, k + 1)).
struct cell_box {
  std::int64_t lower[3] = {0, 0, 0};
  std::int64_t upper[3] = {0, 0, 0};
};

// How the whole-grid mesher runs.
struct mesh_options {
  float iso = 0.0f;                          // the level
  mesh_inside inside = mesh_inside::below;
  // Mesh only these cells of the lattice (a chunk); all of them when empty. The chunk's
  // vertices are the whole mesh's vertices on the chunk's cells, bit for bit, and its
  // triangles the whole mesh's triangles of those cells.
  std::optional<cell_box> cells;
  bool keys = false;                         // fill indexed_mesh::keys
  // Lattice columns per slab, 0 for the default (about 2^22). Smaller slabs call progress
  // more often, so a caller can stop a long run sooner; the mesh does not depend on it.
  std::int64_t slab_columns = 0;
  // Called on the calling thread after each slab (some layers of cells) with the slabs
  // done so far and their total; may be null. Returning false stops the mesher, which
  // then returns mesh_cancelled.
  bool (*progress)(std::int64_t slabs_done, std::int64_t slab_count, void* user) = nullptr;
  void* progress_user = nullptr;
};

}  // namespace zemcuda::fractallevelset

#endif
