#include "zemcufracls_mesher.cuh"

#include "zemcufracls_fields.cuh"
#include "zemcufracls_mesher_variants.hpp"

namespace zemcuda::fractallevelset {

int mesh_volume(const volume_view& volume, const volume_lattice& placement, indexed_mesh& out,
                const mesh_options& options) {
  return chosen_mesher_entries().volume_kernels(volume, placement, out, options);
}

int mesh_volume_host(const volume_view& volume, const volume_lattice& placement, indexed_mesh& out,
                     const mesh_options& options) {
  return chosen_mesher_entries().volume_host(volume, placement, out, options);
}

int mesh_volume(const volume_view& volume, const volume_lattice& placement, mesh_sink& sink,
                const mesh_options& options) {
  return chosen_mesher_entries().volume_kernels_sink(volume, placement, sink, options);
}

int mesh_volume_host(const volume_view& volume, const volume_lattice& placement, mesh_sink& sink,
                     const mesh_options& options) {
  return chosen_mesher_entries().volume_host_sink(volume, placement, sink, options);
}

int mesh_volume(const volume_view& volume, const volume_lattice& placement, mesh_arrays& out,
                const mesh_options& options) {
  return chosen_mesher_entries().volume_kernels_arrays(volume, placement, out, options);
}

template <>
int mesh_function(const sphere_field& f, const mesh_grid& grid, indexed_mesh& out, const mesh_options& options) {
  return chosen_mesher_entries().sphere.mesh(f, grid, out, options);
}
template <>
int mesh_function(const torus_field& f, const mesh_grid& grid, indexed_mesh& out, const mesh_options& options) {
  return chosen_mesher_entries().torus.mesh(f, grid, out, options);
}
template <>
int mesh_function(const gyroid_field& f, const mesh_grid& grid, indexed_mesh& out, const mesh_options& options) {
  return chosen_mesher_entries().gyroid.mesh(f, grid, out, options);
}
template <>
int mesh_function(const mandelbulb_field& f, const mesh_grid& grid, indexed_mesh& out, const mesh_options& options) {
  return chosen_mesher_entries().mandelbulb.mesh(f, grid, out, options);
}
template <>
int mesh_function(const sphere_field& f, const mesh_grid& grid, mesh_sink& sink, const mesh_options& options) {
  return chosen_mesher_entries().sphere.sink(f, grid, sink, options);
}
template <>
int mesh_function(const torus_field& f, const mesh_grid& grid, mesh_sink& sink, const mesh_options& options) {
  return chosen_mesher_entries().torus.sink(f, grid, sink, options);
}
template <>
int mesh_function(const gyroid_field& f, const mesh_grid& grid, mesh_sink& sink, const mesh_options& options) {
  return chosen_mesher_entries().gyroid.sink(f, grid, sink, options);
}
template <>
int mesh_function(const mandelbulb_field& f, const mesh_grid& grid, mesh_sink& sink, const mesh_options& options) {
  return chosen_mesher_entries().mandelbulb.sink(f, grid, sink, options);
}
template <>
int mesh_function(const sphere_field& f, const mesh_grid& grid, mesh_arrays& out, const mesh_options& options) {
  return chosen_mesher_entries().sphere.arrays(f, grid, out, options);
}
template <>
int mesh_function(const torus_field& f, const mesh_grid& grid, mesh_arrays& out, const mesh_options& options) {
  return chosen_mesher_entries().torus.arrays(f, grid, out, options);
}
template <>
int mesh_function(const gyroid_field& f, const mesh_grid& grid, mesh_arrays& out, const mesh_options& options) {
  return chosen_mesher_entries().gyroid.arrays(f, grid, out, options);
}
template <>
int mesh_function(const mandelbulb_field& f, const mesh_grid& grid, mesh_arrays& out, const mesh_options& options) {
  return chosen_mesher_entries().mandelbulb.arrays(f, grid, out, options);
}

}  // namespace zemcuda::fractallevelset
