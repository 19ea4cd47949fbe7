#ifndef ZEMCUFRACLS_MESHIO_CUH
#define ZEMCUFRACLS_MESHIO_CUH

// Mesh files: an indexed_mesh written as binary STL, ASCII STL, binary PLY or Wavefront
// OBJ.
//
// Every writer returns 1 only when the whole file reached its destination (every write,
// the flush, the sync of a regular file and the close succeeded), otherwise -1. A
// regular file, or a name that does not exist yet, is written under a fresh temporary
// name in the same folder and renamed over the requested name at the end, so a failed
// write leaves an existing file as it was and no temporary behind. A symbolic link is
// followed: the file it names is replaced, the link stays. An existing device, pipe or
// socket (/dev/full, a FIFO) and the names of open descriptors (/dev/stdout,
// /dev/stderr, /dev/fd/N, /proc/self/fd/N, whatever they refer to) are opened and
// written directly, and "-" writes to the stream stdout; none of them is ever renamed
// over. A folder, a missing parent folder or a
// mesh with a triangle index outside [0, vertex_count()) gives -1 with nothing written.
//
// Host functions; none of them prints anything.

#include "zemcufracls_mesh.cuh"

namespace zemcuda::fractallevelset {

enum class mesh_format { binary_stl, ascii_stl, ply, obj };

// "stl" (binary STL), "ascii-stl", "ply", "obj": sets out and returns true; any other
// name (or null) returns false and leaves out unchanged.
bool mesh_format_from_name(const char* name, mesh_format& out);

// The format named by the path's extension, compared without regard to case: ".stl"
// (binary STL), ".ply", ".obj". Any other extension, none, or a null path returns false
// and leaves out unchanged.
bool mesh_format_from_path(const char* path, mesh_format& out);

// Writes mesh to path in the given format (see the writers below). 1 or -1.
int write_mesh(const indexed_mesh& mesh, const char* path, mesh_format format);

// Binary STL, 84 + 50 T bytes for T triangles, all little-endian: an 80-byte header
// (fixed text, not starting with "solid"), the uint32 T, then per triangle the 12
// floats of its unit normal (triangle::normal of the winding: (0, 0, 0) when
// degenerate), vertex 0, vertex 1, vertex 2, and a uint16 0. Needs T < 2^32.
int write_stl_binary(const indexed_mesh& mesh, const char* path);

// The ASCII STL of bagoftriangles::save_stl (solid "levelset", "%1.6g" numbers), one
// facet per triangle in order.
int write_stl_ascii(const indexed_mesh& mesh, const char* path);

// PLY, format binary_little_endian 1.0: element vertex (float x, y, z), element face
// (list uchar int vertex_indices, 3 each). Indexed, so shared vertices stay shared.
int write_ply(const indexed_mesh& mesh, const char* path);

// Wavefront OBJ text: "v x y z" per vertex ("%.9g", enough digits to give the same
// float back), then "f a b c" per triangle with 1-based indices.
int write_obj(const indexed_mesh& mesh, const char* path);

}  // namespace zemcuda::fractallevelset

#endif
