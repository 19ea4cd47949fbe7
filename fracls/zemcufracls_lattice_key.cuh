#ifndef ZEMCUFRACLS_LATTICE_KEY_CUH
#define ZEMCUFRACLS_LATTICE_KEY_CUH

// Lattice keys: the name of a mesh vertex's lattice edge, the same in every chunk of the
// lattice that holds the edge, so that chunk meshes weld by key into the whole mesh.
//
// Every vertex of the mesher lies on one edge of the global tetrahedral lattice (see
// zemcufracls_mesher_lattice.cuh): a cell edge, a face centre to a corner of its face,
// or a cell centre to a corner or a face centre. The edge belongs to the owner column
// (i, j) of its lower end points and to a level z (the plane k for an edge in the plane
// of samples k, k + 1 for an edge of the layer of cells k), and is one of its owner's
// edge_count edges, number e. Its key is
//
//   key = z << 45 | j << 25 | i << 5 | e,    i, j < 2^20, z < 2^19, e < 29,
//
// and keys sort in the order of the whole mesh's vertices, which run owner by owner
// (x fastest, then y), level by level, and by edge number within an owner.

#include <cstdint>

#include "../core/zemcu_hostdevice.cuh"

namespace zemcuda::fractallevelset {

constexpr int lattice_edge_count = 29;  // edges per owner and level
constexpr int key_i_shift = 5, key_j_shift = 25, key_z_shift = 45;
constexpr std::int64_t key_ij_limit = std::int64_t(1) << 20;  // owner columns and rows below this
constexpr std::int64_t key_z_limit = std::int64_t(1) << 19;   // levels below this

ZEMCU_HOSTDEVICE constexpr std::uint64_t lattice_key(std::int64_t i, std::int64_t j, std::int64_t z, int e) {
  return std::uint64_t(z) << key_z_shift | std::uint64_t(j) << key_j_shift | std::uint64_t(i) << key_i_shift |
         std::uint64_t(e);
}

ZEMCU_HOSTDEVICE constexpr int key_edge(std::uint64_t key) { return int(key & 31u); }
ZEMCU_HOSTDEVICE constexpr std::int64_t key_i(std::uint64_t key) { return std::int64_t(key >> key_i_shift & 0xFFFFFu); }
ZEMCU_HOSTDEVICE constexpr std::int64_t key_j(std::uint64_t key) { return std::int64_t(key >> key_j_shift & 0xFFFFFu); }
ZEMCU_HOSTDEVICE constexpr std::int64_t key_z(std::uint64_t key) { return std::int64_t(key >> key_z_shift); }

}  // namespace zemcuda::fractallevelset

#endif
