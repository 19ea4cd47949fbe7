#include "zemcupy_file_writer.hpp"

#include <array>
#include <cerrno>
#include <cstdint>
#include <optional>

#include <nanobind/ndarray.h>
#include <nanobind/stl/optional.h>
#include <nanobind/stl/string.h>

#include "fracls/zemcufracls_meshstream.cuh"
#include "fracls/zemcufracls_stagedfile.cuh"

namespace zemcuda::python {

namespace nb = nanobind;
namespace fls = zemcuda::fractallevelset;

fls::mesh_format format_of(const nb::bytes& path, const std::optional<std::string>& format) {
  fls::mesh_format f{};
  if (format) {
    if (!fls::mesh_format_from_name(format->c_str(), f))
      throw nb::value_error(("format: unknown mesh format '" + *format + "' (stl, ascii-stl, ply or obj)").c_str());
  } else if (!fls::mesh_format_from_path(path.c_str(), f)) {
    throw nb::value_error("path: cannot tell the mesh format from the extension (.stl, .ply, .obj): give format");
  }
  return f;
}

namespace {

using vertex_rows = nb::ndarray<const float, nb::shape<-1, 3>, nb::c_contig, nb::device::cpu>;
using face_rows = nb::ndarray<const std::int32_t, nb::shape<-1, 3>, nb::c_contig, nb::device::cpu>;

// The errno a failure left, -1 when it left none.
int failure_code() { return errno != 0 ? errno : -1; }

// A mesh file in the making. Its pieces come in mesh order: each piece's new vertices,
// numbered on from the vertices before them, and its faces as indices into all the
// vertices so far. The file at the path is replaced by finish and left as it was by a
// failure, by discard and by the object's end without finish; no temporary remains.
class file_writer {
 public:
  file_writer() = default;
  file_writer(const file_writer&) = delete;
  file_writer& operator=(const file_writer&) = delete;

  // 0, or the errno of the failure to open the destination (nothing created then).
  int open(const nb::bytes& path, const std::optional<std::string>& format) {
    const fls::mesh_format f = format_of(path, format);
    if (writer_) return EINVAL;
    errno = 0;
    if (out_.open(path.c_str()) != 1) return failure_code();
    writer_.emplace(out_, f);
    return 0;
  }

  // Writes a piece; no later piece names a vertex below oldest_referenced. 0, or the
  // errno of the writer's first failure.
  int take(const vertex_rows& vertices, const face_rows& faces, std::int64_t oldest_referenced) {
    if (!writer_) return EBADF;
    fls::mesh_piece piece;
    piece.vertices = reinterpret_cast<const cuvec3f*>(vertices.data());
    piece.first_vertex = writer_->vertex_count();
    piece.vertex_count = std::int64_t(vertices.shape(0));
    piece.triangles = reinterpret_cast<const std::array<std::int32_t, 3>*>(faces.data());
    piece.triangle_count = std::int64_t(faces.shape(0));
    piece.oldest_referenced = oldest_referenced;
    nb::gil_scoped_release unlocked;
    return writer_->take(piece) ? 0 : writer_->error();
  }

  // Completes and commits the file: 0, or the errno of the failure (the file discarded).
  int finish() {
    if (!writer_) return EBADF;
    int code = 0;
    {
      nb::gil_scoped_release unlocked;
      errno = 0;
      if (writer_->finish() != 1) code = failure_code();
    }
    writer_.reset();
    return code;
  }

  // Gives the file up: the destination stays as it was.
  void discard() {
    writer_.reset();
    if (out_.stream() != nullptr) out_.commit(false);
  }

 private:
  fls::staged_file out_;
  std::optional<fls::mesh_file_writer> writer_;
};

}  // namespace

void bind_file_writer(nb::module_& m) {
  nb::class_<file_writer>(m, "_FileWriter", "A mesh file written piece by piece (mesh_file_writer).")
      .def(nb::init<>())
      .def("open", &file_writer::open, nb::arg("path"), nb::arg("format").none(),
           "Opens the destination for the format (or path's extension): 0, or the errno of the failure.")
      .def("take", &file_writer::take, nb::arg("vertices"), nb::arg("faces"), nb::arg("oldest_referenced"),
           "Writes a piece's new (V, 3) float32 vertices and (F, 3) int32 faces (indices into all vertices so "
           "far): 0, or the errno of the first failure.")
      .def("finish", &file_writer::finish, "Completes and commits the file: 0, or the errno of the failure.")
      .def("discard", &file_writer::discard, "Gives the file up, the destination left as it was.");
}

}  // namespace zemcuda::python
