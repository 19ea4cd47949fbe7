#ifndef ZEMCUFRACLS_MESHER_CUH
#define ZEMCUFRACLS_MESHER_CUH

// The whole-grid level-set mesher: from a function or a sampled volume to a welded,
// watertight, consistently oriented indexed triangle mesh of the level set f = iso.
//
// Every cell of the grid is split into the 24 tetrahedra of mtcube and triangulated by
// the marching-tetrahedron case analysis. Vertices are welded by construction: each edge
// of the global tetrahedral lattice that the level set crosses has one vertex, computed
// once from its two end points (the lower lattice index first), shared by all triangles
// around the edge; a vertex that falls exactly on a lattice point (a value equal to iso)
// is that point's vertex, and triangles that then repeat a vertex are dropped. Where the
// triangles around such a point form several separate fans (two sheets touching at it),
// each fan gets its own vertex, so the mesh stays a 2-manifold.
//
// Sign rule: v < iso is inside (negative), everything else outside (non-negative, NaN
// included). A closed level set inside the box gives a closed, consistently oriented
// 2-manifold whose right-hand normals point outward (toward non-negative values); a
// surface cut by the box ends in boundary edges on the box.
//
// Order: vertices by owner (lattice column (i, j) of the slab, x fastest), slab by slab
// in z, and by a fixed slot order within an owner; triangles by cell (x fastest, then y,
// then z), then by the cell's tetrahedron order. The result is the same bit for bit on
// the host path, the kernel path and for every thread count.
//
// Memory: the grid is processed in slabs of whole layers of cells, as many as make about
// 2^22 lattice columns ((nx + 1) (ny + 1) per layer), at least one; working memory beyond
// the output is about 50 bytes per lattice column of a slab, whatever nz.
//
// Status: mesh_ok, or mesh_bad_grid (a cell count below 1, a non-finite or inverted box,
// null corners), mesh_out_of_memory (a host or device allocation failed), mesh_too_large
// (more than 2^31 - 1 vertices or triangles), mesh_device_error (a copy or kernel
// failed). On failure `out` is empty and nothing stays allocated.

#include "zemcufracls_mesh.cuh"
#include "zemcufracls_mesher_kernels.cuh"
#include "zemcufracls_mesher_options.cuh"

namespace zemcuda::fractallevelset {

// Meshes f = options.iso for a host-and-device functor F (callable float(cuvec3f),
// copied into the kernels by value), sampled once at every corner, face centre and cell
// centre of the grid. Kernel path: runs through zemcuda::launch (the GPU with the cuda
// backend, the stand-in's pool with the host backend).
template <class F>
int mesh_function(const F& f, const mesh_grid& grid, indexed_mesh& out, const mesh_options& options = {}) {
  return lattice::run_mesher<lattice::device_executor>(lattice::function_source<F>{&f}, grid, out, options);
}

// The same as mesh_function, in plain loops on the calling thread with no runtime call.
template <class F>
int mesh_function_host(const F& f, const mesh_grid& grid, indexed_mesh& out, const mesh_options& options = {}) {
  return lattice::run_mesher<lattice::host_executor>(lattice::function_source<F>{&f}, grid, out, options);
}

// Meshes a sampled volume: corners holds (nx + 1) (ny + 1) (nz + 1) corner values in host
// memory, x fastest, then y, then z. A face centre's value is the mean of its 4 corners,
// ((a + b) + (c + d)) * 0.25 with the corners in lattice order (x fastest, then y, then
// z); a cell centre's is the mean of its 8, (((c000 + c100) + (c010 + c110)) + ((c001 +
// c101) + (c011 + c111))) * 0.125. Kernel path.
int mesh_volume(const float* corners, const mesh_grid& grid, indexed_mesh& out, const mesh_options& options = {});

// The same as mesh_volume on the calling thread with no runtime call.
int mesh_volume_host(const float* corners, const mesh_grid& grid, indexed_mesh& out,
                     const mesh_options& options = {});

}  // namespace zemcuda::fractallevelset

#endif
