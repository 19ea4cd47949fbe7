#ifndef ZEMCUFRACLS_MESHSTREAM_CUH
#define ZEMCUFRACLS_MESHSTREAM_CUH

// A mesh file written as the mesh arrives: mesh_file_writer is a mesh_sink that writes
// binary STL, ASCII STL, binary PLY or OBJ into a staged_file piece by piece, in memory
// bounded by the largest piece, and gives the same bytes as write_mesh (which is this
// writer fed the whole mesh as one piece).
//
// What each format needs kept until the end: binary STL's triangle count lies in its
// header, filled in at the end (written in place on a staged file; on a direct
// destination, which cannot seek back, the triangles wait in a spill file); PLY's
// header holds both counts, so its vertex and face sections wait in spill files; OBJ
// writes its vertices at once and spills its faces; ASCII STL spills nothing. A spill
// file is an unlinked temporary in the destination's folder (for a staged file) or in
// TMPDIR (/tmp without it; for a device, a pipe or standard output), copied after the
// header by finish and gone with the writer. The writer keeps the vertices from the
// last piece's oldest_referenced on, for the positions STL writes per triangle.
//
// Host code.

#include <cstdint>
#include <memory>

#include "zemcufracls_mesh_sink.cuh"
#include "zemcufracls_meshio.cuh"
#include "zemcufracls_stagedfile.cuh"

namespace zemcuda::fractallevelset {

class mesh_file_writer final : public mesh_sink {
 public:
  // Writes format into out, an open destination that must outlive the writer; out is
  // committed by finish, and discarded (the file at its name left as it was) by a failed
  // finish or by the destructor without finish. An out that is not open fails the first
  // take (and finish) with EBADF.
  mesh_file_writer(staged_file& out, mesh_format format);
  ~mesh_file_writer() override;
  mesh_file_writer(const mesh_file_writer&) = delete;
  mesh_file_writer& operator=(const mesh_file_writer&) = delete;

  // Writes the piece: true, or false once anything failed (this piece or an earlier
  // one; error() says why). Errors: the system's for a failed write or spill file,
  // EINVAL for a triangle index at or above the vertices so far or below the oldest
  // vertex still kept (the previous piece's oldest_referenced), or a piece that does not
  // start at the vertices so far; EFBIG for a binary STL of 2^32 or more triangles.
  bool take(const mesh_piece& piece) override;

  // Completes the file (counts, spilled sections) and commits out: 1, or -1 with errno
  // set to the reason (the first failure of a take, or of the end) and out discarded.
  // Once only; a second call gives -1 with EINVAL.
  int finish();

  // The errno of the first failure so far, 0 while there is none.
  int error() const;

  std::int64_t vertex_count() const;    // vertices taken so far
  std::int64_t triangle_count() const;  // triangles taken so far

 private:
  struct state;
  std::unique_ptr<state> state_;
};

}  // namespace zemcuda::fractallevelset

#endif
