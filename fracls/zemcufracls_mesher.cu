#include "zemcufracls_mesher.cuh"

#include "zemcufracls_fields.cuh"

namespace zemcuda::fractallevelset {

int mesh_volume(const volume_view& volume, const volume_lattice& placement, indexed_mesh& out,
                const mesh_options& options) {
  return lattice::run_mesher<lattice::device_executor>(lattice::volume_source{volume},
                                                       lattice::lattice_of(volume, placement), out, options);
}

int mesh_volume_host(const volume_view& volume, const volume_lattice& placement, indexed_mesh& out,
                     const mesh_options& options) {
  return lattice::run_mesher<lattice::host_executor>(lattice::volume_source{volume},
                                                     lattice::lattice_of(volume, placement), out, options);
}

int mesh_volume(const volume_view& volume, const volume_lattice& placement, mesh_sink& sink,
                const mesh_options& options) {
  return lattice::run_mesher<lattice::device_executor>(lattice::volume_source{volume},
                                                       lattice::lattice_of(volume, placement), sink, options);
}

int mesh_volume_host(const volume_view& volume, const volume_lattice& placement, mesh_sink& sink,
                     const mesh_options& options) {
  return lattice::run_mesher<lattice::host_executor>(lattice::volume_source{volume},
                                                     lattice::lattice_of(volume, placement), sink, options);
}

// The built-in fields' kernels, compiled once with the library.
template int mesh_function(const sphere_field&, const mesh_grid&, indexed_mesh&, const mesh_options&);
template int mesh_function(const torus_field&, const mesh_grid&, indexed_mesh&, const mesh_options&);
template int mesh_function(const gyroid_field&, const mesh_grid&, indexed_mesh&, const mesh_options&);
template int mesh_function(const mandelbulb_field&, const mesh_grid&, indexed_mesh&, const mesh_options&);
template int mesh_function(const sphere_field&, const mesh_grid&, mesh_sink&, const mesh_options&);
template int mesh_function(const torus_field&, const mesh_grid&, mesh_sink&, const mesh_options&);
template int mesh_function(const gyroid_field&, const mesh_grid&, mesh_sink&, const mesh_options&);
template int mesh_function(const mandelbulb_field&, const mesh_grid&, mesh_sink&, const mesh_options&);

}  // namespace zemcuda::fractallevelset
