// zemcuda._zemcuda: the level-set mesher for Python. The package zemcuda (python/zemcuda)
// checks the arguments, documents the API and raises the exceptions that the statuses
// returned here stand for; this module runs the mesher with the GIL released, reads a
// volume where it lies through a volume_view of its memory, and hands the mesh's own
// buffers to numpy as read-only arrays owned by the mesh.

#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include <nanobind/nanobind.h>
#include <nanobind/ndarray.h>
#include <nanobind/stl/array.h>
#include <nanobind/stl/optional.h>
#include <nanobind/stl/string.h>
#include <nanobind/stl/vector.h>

#include "fracls/zemcufracls_kept_mappings.cuh"
#include "fracls/zemcufracls_meshio.cuh"
#include "fracls/zemcufracls_weld.cuh"
#include "zemcupy_file_writer.hpp"
#include "zemcupy_mesh_data.hpp"
#include "zemcupy_mesher.cuh"
#include "zemcupy_progress.hpp"

namespace nb = nanobind;
namespace fls = zemcuda::fractallevelset;
using namespace zemcuda::python;

namespace {

// Lattice columns per slab. The mesher calls back between slabs, so a slab's time bounds
// the wait for a Ctrl-C, while every slab costs some fixed work (about 0.3 ms on the
// stand-in) and a C-ordered volume's slab reads each cache line of a column once only when
// it spans the line's samples. A volume's or a cheap field's slab of 2^22 columns (the
// mesher's default) takes at most about half a second on one thread (0.6 s for the 256^3
// smooth noise's 47M triangles; 2^20 made the 512^3 sphere a quarter slower); the Mandelbulb
// samples 30 times slower, so it goes a layer or a few at a time (2^16 columns: 0.2 s a
// slab at 256^3 on one thread). The mesh does not depend on it.
constexpr std::int64_t slab_columns = std::int64_t(1) << 22;
// 65536 columns, 64 times fewer than slab_columns: exactly one layer of 256 x 256.
constexpr std::int64_t slow_field_slab_columns = std::int64_t(1) << 16;

struct sample_type_name {
  const char* name;  // numpy's dtype.name
  fls::sample_type type;
};

// Serves both sample_type_of and the module's sample_types tuple, so the names Python sees are the
// names accepted here, in this order.
constexpr sample_type_name sample_type_names[] = {
    {"bool", fls::sample_type::boolean},   {"int8", fls::sample_type::int8},
    {"uint8", fls::sample_type::uint8},    {"int16", fls::sample_type::int16},
    {"uint16", fls::sample_type::uint16},  {"int32", fls::sample_type::int32},
    {"uint32", fls::sample_type::uint32},  {"int64", fls::sample_type::int64},
    {"uint64", fls::sample_type::uint64},  {"float16", fls::sample_type::float16},
    {"float32", fls::sample_type::float32}, {"float64", fls::sample_type::float64},
};

// An exact, case-sensitive search of the table. An unknown name raises TypeError, so the caller
// must hold the GIL.
fls::sample_type sample_type_of(const std::string& name) {
  for (const sample_type_name& t : sample_type_names)
    if (name == t.name) return t.type;
  throw nb::type_error(("volume: samples of type " + name + " cannot be meshed").c_str());
}

// Takes either the sample type table or the array of field names, and builds a list first because
// a Python tuple cannot grow.
template <class Names>
nb::tuple names_tuple(const Names& names) {
  nb::list list;
  for (const auto& n : names) {
    // Decided at compile time: elements of the field name array have no name member, so an
    // ordinary if would not compile for them.
    if constexpr (std::is_same_v<std::decay_t<decltype(n)>, sample_type_name>)
      list.append(n.name);
    else
      list.append(n);
  }
  return nb::tuple(list);
}

// copy_rows and the numpy views treat arrays of these structs as plain runs of numbers. Any
// padding would shift every row after the first, so the build stops instead.
static_assert(sizeof(zemcuda::cuvec3f) == 3 * sizeof(float), "a vertex is three packed floats");
static_assert(sizeof(std::array<std::int32_t, 3>) == 3 * sizeof(std::int32_t), "a triangle is three packed ints");

// A read-only numpy array of rows x cols elements at data, kept alive by owner; the
// rows of an empty vector view a dummy element, for numpy wants an address.
template <class T>
nb::ndarray<nb::numpy, const T> table_view(const T* data, std::size_t rows, std::size_t cols, nb::handle owner) {
  static const T none{};
  const std::size_t shape[2] = {rows, cols};
  // cols 0 asks for a one-dimensional array: 5 rows with cols 3 have shape (5, 3), with cols 0
  // shape (5,). The second entry of shape is then not read.
  return nb::ndarray<nb::numpy, const T>(rows != 0 ? data : &none, cols != 0 ? 2 : 1, shape, owner);
}

// (status, MeshData or None) of mesh(options, out), run with the GIL released.
template <class Mesher>
nb::tuple run_mesher(const Mesher& mesh, fls::mesh_options options, std::int64_t columns, bool keys, int threads,
                     nb::object progress, bool check_signals) {
  // The bridge takes over the progress object while the GIL is still held, and lives until after
  // the mesher returns, as the options it is attached to may refer to it. options is this
  // function's own copy, so the caller's stays unchanged.
  progress_bridge bridge(std::move(progress), check_signals);
  bridge.attach(options);
  options.keys = keys;
  options.slab_columns = columns;
  fls::mesh_arrays out;
  int status = fls::mesh_ok;
  {
    // Nothing in this block may touch a Python object without taking the GIL again. cap is
    // declared after unlocked and so is destroyed before it, while the GIL is still released.
    nb::gil_scoped_release unlocked;
    worker_cap cap(threads);
    status = mesh(options, out);
  }
  // Runs with the GIL held again and before the status is looked at, so an exception caught during
  // the run reaches Python instead of a status tuple.
  bridge.rethrow_caught();
  if (status != fls::mesh_ok) return nb::make_tuple(status, nb::none());
  // mesh_data holds once_flags and can be neither copied nor moved, so it is built on the heap and
  // handed over by pointer. The unique_ptr gives it up only after the cast has succeeded; released
  // earlier, the mesh would leak if the cast threw.
  auto data = std::make_unique<mesh_data>(std::move(out), keys);
  nb::object result = nb::cast(data.get(), nb::rv_policy::take_ownership);
  data.release();
  return nb::make_tuple(status, result);
}

// Gathers the plain arguments into a view, a placement and options, then leaves the run to
// run_mesher. The view has only the bare address and no reference to the owner of the samples, so
// the caller must keep that memory alive until the call returns, also while the GIL is released.
nb::tuple mesh_volume(std::uintptr_t address, const std::string& type, bool swapped, std::array<std::int64_t, 3> shape,
                      std::array<std::int64_t, 3> strides, std::array<std::int64_t, 3> offset,
                      std::array<float, 3> origin, std::array<float, 3> spacing, float level, bool above, bool keys,
                      int threads, nb::object progress, bool check_signals) {
  fls::volume_view view;
  view.data = reinterpret_cast<const void*>(address);
  view.type = sample_type_of(type);
  view.swapped = swapped;
  for (int d = 0; d < 3; ++d) view.shape[d] = shape[d], view.strides[d] = strides[d], view.offset[d] = offset[d];
  fls::volume_lattice placement;
  placement.origin = zemcuda::cuvec3f(origin[0], origin[1], origin[2]);
  placement.spacing = zemcuda::cuvec3f(spacing[0], spacing[1], spacing[2]);
  fls::mesh_options options;
  options.iso = level;
  options.inside = above ? fls::mesh_inside::above : fls::mesh_inside::below;
  // The lambda captures view and placement by reference, which holds because run_mesher calls it
  // before returning and does not keep it.
  return run_mesher(
      [&](const fls::mesh_options& o, fls::mesh_arrays& out) { return mesh_sampled_volume(view, placement, o, out); },
      options, slab_columns, keys, threads, std::move(progress), check_signals);
}

nb::tuple mesh_field(const std::string& name, std::int32_t resolution, std::optional<std::array<float, 6>> bounds,
                     std::int32_t power, std::int32_t iterations, float level,
                     std::optional<std::array<std::int64_t, 6>> cells, bool keys, int threads, nb::object progress,
                     bool check_signals) {
  field_request request;
  bool known = false;
  // The position in builtin_field_names is cast straight to the enum: a match at index 1 becomes
  // builtin_field(1). The names must therefore stay in the order of the enum's values.
  for (std::size_t f = 0; f < std::size(builtin_field_names); ++f)
    if (name == builtin_field_names[f]) request.field = builtin_field(f), known = true;
  if (!known) throw nb::value_error(("unknown field '" + name + "'").c_str());
  request.resolution = resolution;
  request.bounds = bounds;
  request.power = power;
  request.iterations = iterations;
  fls::mesh_options options;
  options.iso = level;
  if (cells) {
    const std::array<std::int64_t, 6>& c = *cells;
    // The first three numbers are the lower corner and the last three the upper: (0, 0, 2, 8, 8,
    // 4) becomes {0, 0, 2} and {8, 8, 4}. Without cells, the option keeps its default.
    options.cells = fls::cell_box{{c[0], c[1], c[2]}, {c[3], c[4], c[5]}};
  }
  // Only the slab size depends on which field was asked for; the request itself is passed on by
  // reference for the length of the call.
  return run_mesher(
      [&](const fls::mesh_options& o, fls::mesh_arrays& out) { return mesh_builtin_field(request, o, out); },
      options, request.field == builtin_field::mandelbulb ? slow_field_slab_columns : slab_columns, keys, threads,
      std::move(progress), check_signals);
}

// T is a whole row, so shape(0) is the element count: 10 vertices copy 10 * 12 = 120 bytes. The
// array types used with it demand C order without gaps, which a single memcpy relies on.
template <class T, class Array>
void copy_rows(const Array& from, std::vector<T>& to) {
  to.resize(from.shape(0));
  // An empty array may have a null data pointer, which memcpy must not be given even for 0 bytes.
  if (!to.empty()) std::memcpy(static_cast<void*>(to.data()), from.data(), to.size() * sizeof(T));
}

using vertex_array = nb::ndarray<const float, nb::shape<-1, 3>, nb::c_contig, nb::device::cpu>;
using face_array = nb::ndarray<const std::int32_t, nb::shape<-1, 3>, nb::c_contig, nb::device::cpu>;
using key_array = nb::ndarray<const std::uint64_t, nb::ndim<1>, nb::c_contig, nb::device::cpu>;

// Copies the caller's arrays, so later changes to them in Python do not reach the mesh. All checks
// come before the object is constructed.
void init_mesh_data(mesh_data* self, const vertex_array& vertices, const face_array& faces,
                    const std::optional<key_array>& keys) {
  fls::indexed_mesh mesh;
  copy_rows(vertices, mesh.vertices);
  copy_rows(faces, mesh.triangles);
  // Absent keys differ from empty ones: None makes has_keys false, while an array of length 0 for
  // a mesh without vertices makes it true.
  if (keys) {
    if (keys->shape(0) != vertices.shape(0)) throw nb::value_error("keys: one key a vertex is needed");
    mesh.keys.assign(keys->data(), keys->data() + keys->shape(0));
  }
  // vertex_normals uses the indices unchecked, so a bad one has to be refused here, before a
  // mesh_data exists. With 4 vertices, a row (0, 1, 4) is refused.
  const std::ptrdiff_t bad = first_bad_triangle(mesh);
  if (bad >= 0)
    throw nb::value_error(("faces: row " + std::to_string(bad) + " names a vertex outside [0, " +
                           std::to_string(mesh.vertex_count()) + ")")
                              .c_str());
  // nanobind passes __init__ raw memory for the object, so it is constructed in place; assigning
  // to *self would use an object that does not exist yet.
  new (self) mesh_data(std::move(mesh), keys.has_value());
}

// Joins the parts into one new mesh and returns the same kind of tuple as run_mesher. The parts
// themselves are only read.
nb::tuple weld(const std::vector<mesh_data*>& parts, int threads) {
  // The mesher's own meshes are copied into indexed_meshes for the weld.
  std::vector<fls::indexed_mesh> copies(parts.size());
  // Holds pointers to the parts' own meshes or to elements of copies. copies got its full size
  // above and must not grow, or these pointers would dangle.
  std::vector<const fls::indexed_mesh*> meshes;
  for (std::size_t p = 0; p < parts.size(); ++p) meshes.push_back(&parts[p]->indexed(copies[p]));
  fls::indexed_mesh out;
  int status = fls::mesh_ok;
  {
    nb::gil_scoped_release unlocked;
    status = fls::weld_meshes(meshes.data(), meshes.size(), out, threads);
  }
  if (status != fls::mesh_ok) return nb::make_tuple(status, nb::none());
  // The result is marked as having keys whatever the parts' has_keys said.
  auto data = std::make_unique<mesh_data>(std::move(out), true);
  nb::object result = nb::cast(data.get(), nb::rv_policy::take_ownership);
  data.release();
  return nb::make_tuple(status, result);
}

}  // namespace

// Publishes the names and status codes first, then MeshData, then the functions that return one.
// The functions give their status as a number, so a failed run is a normal return with None in
// place of the mesh.
NB_MODULE(_zemcuda, m) {
  m.doc() = "The level-set mesher of zemcuda; use the package zemcuda, which checks the arguments.";
  m.attr("__version__") = ZEMCUPY_VERSION;
  m.attr("backend") = backend_name();
  m.def("device_problem", [] { return device_problem(); },
        "Why the cuda backend has no device to run on (a runtime error's text), or None.");
  m.def("live_device_allocations", [] { return live_device_allocations(); },
        "The host backend's live device allocations (for leak tests), or None under cuda.");
  m.def("release_memory", [] { return fls::mapping_pool::shared().release(); },
        "Unmaps the mappings that freed meshes left for the next ones; the bytes they held.");
  // Built from the tables that mesh_field and sample_type_of search, so a name added there shows
  // up here without a second list to update.
  m.attr("fields") = names_tuple(builtin_field_names);
  m.attr("sample_types") = names_tuple(sample_type_names);
  // Python compares the first element of the returned tuples with these attributes, so the numbers
  // need not be repeated there.
  m.attr("mesh_ok") = fls::mesh_ok;
  m.attr("mesh_bad_grid") = fls::mesh_bad_grid;
  m.attr("mesh_out_of_memory") = fls::mesh_out_of_memory;
  m.attr("mesh_too_large") = fls::mesh_too_large;
  m.attr("mesh_device_error") = fls::mesh_device_error;
  m.attr("mesh_cancelled") = fls::mesh_cancelled;
  m.attr("mesh_bad_input") = fls::mesh_bad_input;
  m.attr("mesh_output_failed") = fls::mesh_output_failed;

  // The array properties take self as a handle, not as mesh_data&, because table_view needs the
  // Python object as the owner. An array thus keeps its mesh alive after the last other reference
  // to it is gone.
  nb::class_<mesh_data>(m, "MeshData", "An indexed triangle mesh of the library, viewed by read-only arrays.")
      .def("__init__", &init_mesh_data, nb::arg("vertices"), nb::arg("faces"), nb::arg("keys").none(),
           "Copies (V, 3) float32 vertices, (F, 3) int32 faces and optional (V,) uint64 keys.")
      .def_prop_ro(
          "vertices",
          [](nb::handle self) {
            const fls::mesh_piece mesh = nb::cast<mesh_data&>(self).whole();
            return table_view(reinterpret_cast<const float*>(mesh.vertices), std::size_t(mesh.vertex_count), 3, self);
          },
          "(V, 3) float32, the mesh's own buffer.")
      .def_prop_ro(
          "faces",
          [](nb::handle self) {
            const fls::mesh_piece mesh = nb::cast<mesh_data&>(self).whole();
            return table_view(reinterpret_cast<const std::int32_t*>(mesh.triangles), std::size_t(mesh.triangle_count),
                              3, self);
          },
          "(F, 3) int32, the mesh's own buffer.")
      .def_prop_ro(
          "keys",
          [](nb::handle self) -> nb::object {
            const mesh_data& data = nb::cast<mesh_data&>(self);
            if (!data.has_keys()) return nb::none();
            const fls::mesh_piece mesh = data.whole();
            // A mesh without vertices may have no key buffer at all; 0 rows then make table_view
            // use its dummy element.
            return nb::cast(table_view(mesh.keys, mesh.keys != nullptr ? std::size_t(mesh.vertex_count) : 0, 0, self));
          },
          "(V,) uint64 lattice keys, or None.")
      .def_prop_ro(
          "normals",
          [](nb::handle self) {
            mesh_data& data = nb::cast<mesh_data&>(self);
            const std::vector<zemcuda::cuvec3f>* normals = nullptr;
            {
              // The first call computes and others wait in call_once. With the GIL released,
              // neither the work nor the wait stops other Python threads. The pointer carries the
              // result out of this scope, since the array must be made with the GIL held.
              nb::gil_scoped_release unlocked;
              normals = &data.normals();
            }
            return table_view(reinterpret_cast<const float*>(normals->data()), normals->size(), 3, self);
          },
          "(V, 3) float32 unit vertex normals, computed on first use.")
      .def(
          "stats",
          [](mesh_data& data) {
            const fls::mesh_stats* stats = nullptr;
            {
              nb::gil_scoped_release unlocked;
              stats = &data.stats();
            }
            // Makes Python numbers from the cached measures, so it waits until the GIL is held
            // again.
            return nb::make_tuple(stats->area, stats->volume, stats->closed);
          },
          "(area, volume, closed) from measure_mesh, computed on first use.")
      .def(
          "save",
          [](mesh_data& data, const nb::bytes& path, const std::optional<std::string>& format) {
            // Must come before the GIL is released, as it can raise ValueError. The path's
            // characters stay valid during the write because the bytes object is held by the call
            // and cannot change.
            const fls::mesh_format f = format_of(path, format);
            nb::gil_scoped_release unlocked;
            return data.save(path.c_str(), f);
          },
          nb::arg("path"), nb::arg("format").none(),
          "Writes the mesh with write_mesh; 0, or the errno of the failure (-1 for none).");

  // nanobind pairs these names with the parameters of mesh_volume by position, so both lists must
  // change together. Of these arguments only progress accepts None.
  m.def("mesh_volume", &mesh_volume, nb::arg("address"), nb::arg("type"), nb::arg("swapped"), nb::arg("shape"),
        nb::arg("strides"), nb::arg("offset"), nb::arg("origin"), nb::arg("spacing"), nb::arg("level"),
        nb::arg("above"), nb::arg("keys"), nb::arg("threads"), nb::arg("progress").none(), nb::arg("check_signals"),
        "(status, MeshData or None) of mesh_volume on a view of the samples at address.");
  m.def("mesh_field", &mesh_field, nb::arg("name"), nb::arg("resolution"), nb::arg("bounds").none(),
        nb::arg("power"), nb::arg("iterations"), nb::arg("level"), nb::arg("cells").none(), nb::arg("keys"),
        nb::arg("threads"), nb::arg("progress").none(), nb::arg("check_signals"),
        "(status, MeshData or None) of a built-in field.");
  m.def("weld", &weld, nb::arg("parts"), nb::arg("threads"),
        "(status, MeshData or None) of weld_meshes over the parts on threads threads (0: all).");
  bind_file_writer(m);
}
