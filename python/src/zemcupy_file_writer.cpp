#include "zemcupy_file_writer.hpp"

#include <array>
#include <cerrno>
#include <cstdint>
#include <optional>
#include <string>

#include <nanobind/ndarray.h>
#include <nanobind/stl/optional.h>
#include <nanobind/stl/string.h>

#include "fracls/zemcufracls_mesh_window_join.cuh"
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
using key_rows = nb::ndarray<const std::uint64_t, nb::ndim<1>, nb::c_contig, nb::device::cpu>;

// The errno a failure left, -1 when it left none.
int failure_code() { return errno != 0 ? errno : -1; }

std::string layers_name(std::int64_t k0, std::int64_t k1) {
  return "layers [" + std::to_string(k0) + ", " + std::to_string(k1) + ")";
}

// A mesh file in the making from the meshes of layers of cells along z, taken upwards
// through a mesh_window_join: each layer's mesh with keys, as the mesher gives it for the
// layer's own cells, its bottom plane's vertices (written with the layer below) dropped
// and its faces renumbered to the whole mesh's vertices. The file at the path is
// replaced by finish and left as it was by a failure, by discard and by the object's end
// without finish; no temporary remains.
class file_writer {
 public:
  file_writer() = default;
  file_writer(const file_writer&) = delete;
  file_writer& operator=(const file_writer&) = delete;

  // Opens the destination for the mesh of the layers of cells lower <= k < upper: 0, or
  // the errno of the failure to open it (nothing created then).
  int open(const nb::bytes& path, const std::optional<std::string>& format, std::int64_t lower,
           std::int64_t upper) {
    const fls::mesh_format f = format_of(path, format);
    if (writer_) return EINVAL;
    errno = 0;
    if (out_.open(path.c_str()) != 1) return failure_code();
    writer_.emplace(out_, f);
    join_.emplace(*writer_, lower, upper);
    lower_ = lower, upper_ = upper;
    return 0;
  }

  // Writes the mesh of the layers k0 <= k < k1, the next ones up: 0, or the errno of the
  // writer's first failure. Raises ValueError for layers that do not follow the ones
  // before, keys that are not one a vertex, or a mesh that does not join the layers
  // below (a vertex of its bottom plane that they did not give, a face outside its
  // vertices), and MemoryError for a whole mesh past 2^31 - 1 vertices or faces.
  int take(std::int64_t k0, std::int64_t k1, const vertex_rows& vertices, const face_rows& faces,
           const key_rows& keys) {
    if (!writer_) return EBADF;
    if (keys.shape(0) != vertices.shape(0)) throw nb::value_error("keys: one key a vertex is needed");
    if (!join_->begin_window(k0, k1))
      return refusal(layers_name(k0, k1) + " do not follow the layers written: the mesh's " +
                     layers_name(lower_, upper_) + " come upwards, each once");
    fls::mesh_piece piece;
    piece.vertices = reinterpret_cast<const cuvec3f*>(vertices.data());
    piece.keys = keys.data();
    piece.vertex_count = std::int64_t(vertices.shape(0));
    piece.triangles = reinterpret_cast<const std::array<std::int32_t, 3>*>(faces.data());
    piece.triangle_count = std::int64_t(faces.shape(0));
    // The whole layer is one piece: no later piece of it reaches back.
    piece.oldest_referenced = piece.vertex_count;
    bool taken = false;
    {
      nb::gil_scoped_release unlocked;
      taken = join_->take(piece);
    }
    if (taken) return 0;
    return refusal("the mesh of " + layers_name(k0, k1) +
                   " does not join the layers below: a vertex of its bottom plane that they did not give, or a "
                   "face outside its vertices");
  }

  std::int64_t vertex_count() const { return writer_ ? writer_->vertex_count() : 0; }
  std::int64_t face_count() const { return writer_ ? writer_->triangle_count() : 0; }

  // Completes and commits the file: 0, or the errno of the failure (the file discarded).
  int finish() {
    if (!writer_) return EBADF;
    int code = 0;
    {
      nb::gil_scoped_release unlocked;
      errno = 0;
      if (writer_->finish() != 1) code = failure_code();
    }
    close();
    return code;
  }

  // Gives the file up: the destination stays as it was.
  void discard() {
    close();
    if (out_.stream() != nullptr) out_.commit(false);
  }

 private:
  void close() {
    join_.reset();
    writer_.reset();
  }

  // What the join's refusal stands for: the writer's errno for a piece the writer
  // refused, else an exception (ValueError with reason for input that breaks the join).
  int refusal(const std::string& reason) const {
    switch (join_->status()) {
      case fls::mesh_output_failed:
        return writer_->error();
      case fls::mesh_too_large:
        PyErr_SetString(PyExc_MemoryError, "the mesh would have more than 2^31 - 1 vertices or triangles");
        throw nb::python_error();
      default:
        throw nb::value_error(reason.c_str());
    }
  }

  fls::staged_file out_;
  std::optional<fls::mesh_file_writer> writer_;
  std::optional<fls::mesh_window_join> join_;  // into writer_
  std::int64_t lower_ = 0, upper_ = 0;
};

}  // namespace

void bind_file_writer(nb::module_& m) {
  nb::class_<file_writer>(m, "_FileWriter",
                          "A mesh file written from the meshes of layers along z (mesh_window_join into "
                          "mesh_file_writer).")
      .def(nb::init<>())
      .def("open", &file_writer::open, nb::arg("path"), nb::arg("format").none(), nb::arg("lower"),
           nb::arg("upper"),
           "Opens the destination for the format (or path's extension) and the mesh of the layers of cells "
           "lower <= k < upper: 0, or the errno of the failure.")
      .def("take", &file_writer::take, nb::arg("k0"), nb::arg("k1"), nb::arg("vertices"), nb::arg("faces"),
           nb::arg("keys"),
           "Writes the mesh of the next layers k0 <= k < k1: (V, 3) float32 vertices, (F, 3) int32 faces and (V,) "
           "uint64 keys, as the mesher gives them for those cells. 0, or the errno of the writer's first failure; "
           "ValueError for layers out of order or a mesh that does not join the layers below, MemoryError past "
           "2^31 - 1 vertices or faces.")
      .def_prop_ro("vertices", &file_writer::vertex_count, "The vertices written so far (0 once closed).")
      .def_prop_ro("faces", &file_writer::face_count, "The faces written so far (0 once closed).")
      .def("finish", &file_writer::finish, "Completes and commits the file: 0, or the errno of the failure.")
      .def("discard", &file_writer::discard, "Gives the file up, the destination left as it was.");
}

}  // namespace zemcuda::python
