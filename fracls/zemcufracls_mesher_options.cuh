#ifndef ZEMCUFRACLS_MESHER_OPTIONS_CUH
#define ZEMCUFRACLS_MESHER_OPTIONS_CUH

#include <cstdint>

namespace zemcuda::fractallevelset {

// How the whole-grid mesher runs: the level to mesh and an optional progress report.
struct mesh_options {
  float iso = 0.0f;  // mesh f = iso; a value v counts as inside (negative) when v < iso
  // Called on the host after each slab (some layers of cells) with the slabs done so far
  // and their total; may be null.
  void (*progress)(std::int64_t slabs_done, std::int64_t slab_count, void* user) = nullptr;
  void* progress_user = nullptr;
};

}  // namespace zemcuda::fractallevelset

#endif
