#ifndef ZEMCUFRACLS_WELD_CUH
#define ZEMCUFRACLS_WELD_CUH

// Welding the meshes of chunks of one lattice into one mesh by their lattice keys.
//
// Chunk meshes made by the mesher with keys (mesh_options::keys, each chunk a box of
// cells of the same lattice, the boxes disjoint) weld into exactly the mesh of the union
// of their cells: its vertices in key order, a vertex that several chunks hold taken
// once (the chunks give it the same bits), and its triangles by cell (x fastest, then
// y, then z), a cell's triangles in their order; so the chunks of any cut of a lattice
// weld into the whole mesh, bit for bit, in any grouping and order of the welds, and on
// any number of threads.
//
// Host code. A weld runs on up to `threads` host threads (0 or less: every hardware thread),
// fewer for small meshes (a thread per 65,536 vertices or triangles); it cuts both
// meshes' keys at equal key values into ranges and merges each range on its own thread,
// then the triangles, cut at equal cells, the same way. The threads are started for the
// weld and joined before it returns; one that cannot start leaves its share to the
// calling thread.

#include <cstddef>

#include "zemcufracls_mesh.cuh"

namespace zemcuda::fractallevelset {

// Welds a and b into out (which may be a or b), keys included, in time linear in their
// sizes. mesh_ok; mesh_bad_input when a mesh has no keys (a mesh without vertices needs
// none), its keys are not increasing, a triangle names a vertex outside its mesh or has
// no vertex on an edge from its cell's centre, its triangles are not in cell order, or
// the two give one key different positions; mesh_too_large past 2^31 - 1 vertices or
// triangles; mesh_out_of_memory. On failure out is empty.
int weld_meshes(const indexed_mesh& a, const indexed_mesh& b, indexed_mesh& out, int threads = 0);

// Welds count meshes in a balanced tree of pairwise welds, the two halves of each level
// at the same time on half the threads each (so the memory of both is needed at once).
// The same statuses.
int weld_meshes(const indexed_mesh* const* parts, std::size_t count, indexed_mesh& out, int threads = 0);

}  // namespace zemcuda::fractallevelset

#endif
