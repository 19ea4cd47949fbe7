// One variant of the mesher's entry points: the build compiles this file once per host
// instruction set, with ZEMCU_MESHER_VARIANT naming the set (baseline unless it says
// otherwise, see fracls/CMakeLists.txt), so that the passes' templates are instantiated
// here for that set.

#include "zemcufracls_mesher.cuh"
#include "zemcufracls_mesher_variants.hpp"

#if !defined(ZEMCU_MESHER_VARIANT)
#define ZEMCU_MESHER_VARIANT baseline
#endif

namespace zemcuda::fractallevelset {

namespace mesher_variants::ZEMCU_MESHER_VARIANT {

namespace {

template <class Exec, class Out>
int volume(const volume_view& volume, const volume_lattice& placement, Out& out, const mesh_options& options) {
  return lattice::run_mesher<Exec>(lattice::volume_source{volume}, lattice::lattice_of(volume, placement), out,
                                   options);
}

template <class F, class Out>
int function(const F& f, const mesh_grid& grid, Out& out, const mesh_options& options) {
  return lattice::run_mesher<lattice::device_executor>(lattice::function_source<F>{&f}, lattice::lattice_of(grid),
                                                       out, options);
}

template <class F>
constexpr mesher_entries::function_entries<F> function_entries_of() {
  return {&function<F, indexed_mesh>, &function<F, mesh_sink>, &function<F, mesh_arrays>};
}

}  // namespace

const mesher_entries entries = {
    &volume<lattice::device_executor, indexed_mesh>, &volume<lattice::host_executor, indexed_mesh>,
    &volume<lattice::device_executor, mesh_sink>,    &volume<lattice::host_executor, mesh_sink>,
    &volume<lattice::device_executor, mesh_arrays>,
    function_entries_of<sphere_field>(),             function_entries_of<torus_field>(),
    function_entries_of<gyroid_field>(),             function_entries_of<mandelbulb_field>(),
};

}  // namespace mesher_variants::ZEMCU_MESHER_VARIANT

}  // namespace zemcuda::fractallevelset
