#ifndef ZEMCUFRACLS_MESHER_CUH
#define ZEMCUFRACLS_MESHER_CUH

// The whole-grid level-set mesher: from a function or a sampled volume to a welded,
// watertight, consistently oriented indexed triangle mesh of the level set f = iso.
//
// Every cell of the lattice is split into the 24 tetrahedra of mtcube and triangulated
// by the marching-tetrahedron case analysis. Each value is inside or outside
// (mesh_inside: below, v < iso, or above, v > iso; the level itself and NaN are
// outside), so no value is ever at the level and every edge of the global tetrahedral
// lattice whose ends lie on two sides has one vertex, computed once from its two end
// points (the lower lattice index first) and shared by all triangles around the edge.
// The vertex lies strictly between its edge's ends in every coordinate in which they
// differ, at least 4 units in the last place from either (docs/fracls.md, "Watertight
// by position"): no two vertices share a position, and the mesh is a 2-manifold whose
// right-hand normals point outward, closed where the level set is closed inside the
// lattice, ending in boundary edges on the lattice's box otherwise.
//
// Positions come from the lattice index and the crossing alone: with t = (iso - f(a)) /
// (f(b) - f(a)) from the lower end a (the midpoint for a NaN end), a volume's vertex is
// origin + spacing * (u_a + (u_b - u_a) t) per axis (u the half-index coordinates), a
// function's x_a + (x_b - x_a) t with the grid's coordinates, so a vertex does not
// depend on which chunk, slab or thread made it.
//
// Order: vertices by owner (lattice column (i, j), x fastest), level by level in z, by
// edge number within an owner: the order of their lattice keys. Triangles by cell (x
// fastest, then y, then z), then by the cell's tetrahedron order. The result is the same
// bit for bit on the host path, the kernel path, for every thread count, and whatever the
// type, order and strides of a volume's samples (as float values).
//
// Chunks: options.cells meshes a box of the lattice's cells (each vertex at its place
// in the whole lattice, keys global), and chunk meshes weld by key into the whole mesh
// (zemcufracls_weld.cuh).
//
// Memory: the lattice is processed in slabs of whole layers of cells, as many as make
// about 2^22 lattice columns ((nx + 1) (ny + 1) per layer), at least one; working memory
// beyond the output is about 50 bytes per lattice column of a slab, whatever nz. The
// in-memory overloads keep the mesh slab by slab in host memory and, the slab loop's
// working memory released, move it into `out` at the end, one vector after the other
// (triangles, vertices, keys), each reserved at its exact size and filled an eighth at a
// time, the pieces copied released: at the peak about an eighth of the triangles is held
// twice.
//
// Status: mesh_ok, or mesh_bad_grid (an unusable grid or lattice, see mesh_grid and
// volume_lattice, or a volume without samples), mesh_bad_input (cells outside the
// lattice, or empty), mesh_out_of_memory (a host or device allocation failed),
// mesh_too_large (more than 2^31 - 1 vertices or triangles), mesh_device_error (a copy
// or kernel failed), mesh_cancelled (the progress callback said stop), mesh_output_failed
// (a sink refused a piece). On failure `out` is empty and nothing stays allocated.
//
// Streaming: the overloads taking a mesh_sink hand the mesh over slab by slab
// (zemcufracls_mesh_sink.cuh) instead of keeping it: the pieces concatenated are the
// in-memory overload's mesh bit for bit, and the mesher's memory stays that of one slab
// and the output of two (one with the host path), reused from slab to slab. A sink that
// refuses a piece stops the run with mesh_output_failed; on any failure no more pieces
// come and nothing stays allocated. The kernel path hands a slab to the sink on a thread
// of its own while the next slab is sampled, counted and filled, so take may run on
// another thread than the caller's (one piece at a time, in order); the host path calls
// take on the calling thread.

#include "zemcufracls_mesh.cuh"
#include "zemcufracls_mesh_arrays.cuh"
#include "zemcufracls_mesh_sink.cuh"
#include "zemcufracls_mesher_kernels.cuh"
#include "zemcufracls_mesher_options.cuh"
#include "zemcufracls_volume_view.cuh"

namespace zemcuda::fractallevelset {

// Meshes f = options.iso for a host-and-device functor F (callable float(cuvec3f),
// copied into the kernels by value), sampled once at every corner, face centre and cell
// centre of the grid's lattice (or of options.cells). Kernel path: runs through
// zemcuda::launch (the GPU with the cuda backend, the stand-in's pool with the host
// backend).
template <class F>
int mesh_function(const F& f, const mesh_grid& grid, indexed_mesh& out, const mesh_options& options = {}) {
  return lattice::run_mesher<lattice::device_executor>(lattice::function_source<F>{&f}, lattice::lattice_of(grid),
                                                       out, options);
}

// The same as mesh_function, in plain loops on the calling thread with no runtime call.
template <class F>
int mesh_function_host(const F& f, const mesh_grid& grid, indexed_mesh& out, const mesh_options& options = {}) {
  return lattice::run_mesher<lattice::host_executor>(lattice::function_source<F>{&f}, lattice::lattice_of(grid),
                                                     out, options);
}

// mesh_function and mesh_function_host with the mesh handed to sink piece by piece.
template <class F>
int mesh_function(const F& f, const mesh_grid& grid, mesh_sink& sink, const mesh_options& options = {}) {
  return lattice::run_mesher<lattice::device_executor>(lattice::function_source<F>{&f}, lattice::lattice_of(grid),
                                                       sink, options);
}
template <class F>
int mesh_function_host(const F& f, const mesh_grid& grid, mesh_sink& sink, const mesh_options& options = {}) {
  return lattice::run_mesher<lattice::host_executor>(lattice::function_source<F>{&f}, lattice::lattice_of(grid),
                                                     sink, options);
}

// mesh_function into mesh_arrays: the same mesh, written where it stays.
template <class F>
int mesh_function(const F& f, const mesh_grid& grid, mesh_arrays& out, const mesh_options& options = {}) {
  return lattice::run_mesher<lattice::device_executor>(lattice::function_source<F>{&f}, lattice::lattice_of(grid),
                                                       out, options);
}

// The built-in fields (zemcufracls_fields.cuh) are meshed by kernels compiled with the
// library, for each host instruction set it is built for (zemcufracls_host_isa.hpp).
struct sphere_field;
struct torus_field;
struct gyroid_field;
struct mandelbulb_field;
template <>
int mesh_function(const sphere_field&, const mesh_grid&, indexed_mesh&, const mesh_options&);
template <>
int mesh_function(const torus_field&, const mesh_grid&, indexed_mesh&, const mesh_options&);
template <>
int mesh_function(const gyroid_field&, const mesh_grid&, indexed_mesh&, const mesh_options&);
template <>
int mesh_function(const mandelbulb_field&, const mesh_grid&, indexed_mesh&, const mesh_options&);
template <>
int mesh_function(const sphere_field&, const mesh_grid&, mesh_sink&, const mesh_options&);
template <>
int mesh_function(const torus_field&, const mesh_grid&, mesh_sink&, const mesh_options&);
template <>
int mesh_function(const gyroid_field&, const mesh_grid&, mesh_sink&, const mesh_options&);
template <>
int mesh_function(const mandelbulb_field&, const mesh_grid&, mesh_sink&, const mesh_options&);
template <>
int mesh_function(const sphere_field&, const mesh_grid&, mesh_arrays&, const mesh_options&);
template <>
int mesh_function(const torus_field&, const mesh_grid&, mesh_arrays&, const mesh_options&);
template <>
int mesh_function(const gyroid_field&, const mesh_grid&, mesh_arrays&, const mesh_options&);
template <>
int mesh_function(const mandelbulb_field&, const mesh_grid&, mesh_arrays&, const mesh_options&);

// Meshes a sampled volume: the samples of volume (in host memory) are the lattice's
// samples volume.offset[0] .. volume.offset[0] + shape[0] - 1 along x, and so on, placed
// by `lattice`; the mesh covers their cells (or options.cells, within them). A face
// centre's value is the mean of its 4 corners, ((a + b) + (c + d)) * 0.25 with the
// corners in lattice order (x fastest, then y, then z); a cell centre's the mean of its
// 8, (((c000 + c100) + (c010 + c110)) + ((c001 + c101) + (c011 + c111))) * 0.125. The
// samples are read where they lie, a slab at a time. Kernel path.
int mesh_volume(const volume_view& volume, const volume_lattice& lattice, indexed_mesh& out,
                const mesh_options& options = {});

// The same as mesh_volume on the calling thread with no runtime call.
int mesh_volume_host(const volume_view& volume, const volume_lattice& lattice, indexed_mesh& out,
                     const mesh_options& options = {});

// mesh_volume and mesh_volume_host with the mesh handed to sink piece by piece.
int mesh_volume(const volume_view& volume, const volume_lattice& lattice, mesh_sink& sink,
                const mesh_options& options = {});
int mesh_volume_host(const volume_view& volume, const volume_lattice& lattice, mesh_sink& sink,
                     const mesh_options& options = {});

// mesh_volume into mesh_arrays: the same mesh, written where it stays.
int mesh_volume(const volume_view& volume, const volume_lattice& lattice, mesh_arrays& out,
                const mesh_options& options = {});

}  // namespace zemcuda::fractallevelset

#endif
