#ifndef ZEMCUFRACLS_MESHIO_CUH
#define ZEMCUFRACLS_MESHIO_CUH

// Mesh files: an indexed_mesh written as binary STL, ASCII STL, binary PLY or Wavefront
// OBJ.
//
// Every writer returns 1 only when the whole file reached its destination (every write,
// the flush, the sync of a regular file, the close and the rename succeeded), otherwise
// -1 with errno set to the reason: the system's for a failed step (ENOSPC, EACCES,
// ENOENT for a missing folder, ...), EINVAL for a null or empty path or a triangle
// index outside [0, vertex_count()), EFBIG for a binary STL of 2^32 or more triangles,
// EISDIR for a folder. The destination is a staged_file (zemcufracls_stagedfile.cuh):
// a regular file, or a name that does not exist yet, is written under a fresh
// temporary name in the same folder (".NAME.zemcuda-partial.XXXXXX") and renamed over
// the requested name at the end, keeping the replaced file's mode, owner and group, so
// a failed write leaves an existing file as it was and no temporary behind; a file the
// caller may not write (EACCES, EPERM when immutable) is refused before. A symbolic
// link is followed, also a dangling one: the file it names is replaced or created, the
// link stays. An existing device, pipe or socket (/dev/full, a FIFO) is opened and
// written directly without truncation, the names of open descriptors (/dev/stdout,
// /dev/stderr, /dev/fd/N, /proc/self/fd/N, whatever they refer to) write through that
// descriptor, and "-" writes to the stream stdout; none of them is ever renamed over. A
// mesh the format cannot hold creates nothing.
//
// Host functions; none of them prints anything.

#include "zemcufracls_mesh.cuh"
#include "zemcufracls_mesh_arrays.cuh"
#include "zemcufracls_stagedfile.cuh"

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
int write_mesh(const mesh_arrays& mesh, const char* path, mesh_format format);

// Writes mesh in the given format into out, a destination opened before (so that a
// program learns of a bad one before it computes the mesh), and commits it: 1, or -1
// with errno set and out discarded. out is finished afterwards either way; an out that
// is not open gives -1 with EBADF.
int write_mesh(const indexed_mesh& mesh, staged_file& out, mesh_format format);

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
