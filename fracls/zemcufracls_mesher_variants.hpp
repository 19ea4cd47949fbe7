#ifndef ZEMCUFRACLS_MESHER_VARIANTS_HPP
#define ZEMCUFRACLS_MESHER_VARIANTS_HPP

// The mesher's entry points compiled once per host instruction set
// (zemcufracls_mesher_variant.cu): the public functions of zemcufracls_mesher.cuh call the
// variant of host_isa's choice, and tests call each variant to compare their meshes.

#include "zemcufracls_fields.cuh"
#include "zemcufracls_host_isa.hpp"
#include "zemcufracls_mesh.cuh"
#include "zemcufracls_mesh_arrays.cuh"
#include "zemcufracls_mesh_sink.cuh"
#include "zemcufracls_mesher_options.cuh"
#include "zemcufracls_volume_view.cuh"

namespace zemcuda::fractallevelset {

// mesh_volume (kernels) and mesh_volume_host (host), and mesh_function (kernels) of the
// built-in fields, into a mesh or a sink, and the kernels into mesh_arrays.
struct mesher_entries {
  template <class Out>
  using volume_entry = int (*)(const volume_view&, const volume_lattice&, Out&, const mesh_options&);
  template <class F>
  struct function_entries {
    int (*mesh)(const F&, const mesh_grid&, indexed_mesh&, const mesh_options&);
    int (*sink)(const F&, const mesh_grid&, mesh_sink&, const mesh_options&);
    int (*arrays)(const F&, const mesh_grid&, mesh_arrays&, const mesh_options&);
  };

  volume_entry<indexed_mesh> volume_kernels, volume_host;
  volume_entry<mesh_sink> volume_kernels_sink, volume_host_sink;
  volume_entry<mesh_arrays> volume_kernels_arrays;
  function_entries<sphere_field> sphere;
  function_entries<torus_field> torus;
  function_entries<gyroid_field> gyroid;
  function_entries<mandelbulb_field> mandelbulb;
};

// The tables of the variants, one per compilation of zemcufracls_mesher_variant.cu (the
// x86-64-v3 and x86-64-v4 ones where the build has them: ZEMCU_MESHER_X86_64_V3 and
// ZEMCU_MESHER_X86_64_V4).
namespace mesher_variants {
namespace baseline {
extern const mesher_entries entries;
}
namespace x86_64_v3 {
extern const mesher_entries entries;
}
namespace x86_64_v4 {
extern const mesher_entries entries;
}
}  // namespace mesher_variants

// The entries built for isa, or null where the build has no such variant or the
// processor does not run it.
const mesher_entries* mesher_entries_for(host_isa isa);

// The entries of the process's instruction set, the widest of mesher_entries_for's up to
// host_isa_allowed() (see zemcufracls_host_isa.hpp), chosen on the first call.
const mesher_entries& chosen_mesher_entries();

}  // namespace zemcuda::fractallevelset

#endif
