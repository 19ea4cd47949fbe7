#ifndef ZEMCUPY_FILE_WRITER_HPP
#define ZEMCUPY_FILE_WRITER_HPP

// Mesh files in the module: the format of a path or a name, and the class _FileWriter,
// a mesh file written from the meshes of layers of cells along z, one after the other
// upwards (the library's mesh_window_join into a mesh_file_writer into a staged_file),
// for a mesh that never lies whole in memory. Host code.

#include <optional>
#include <string>

#include <nanobind/nanobind.h>

#include "fracls/zemcufracls_meshio.cuh"

namespace zemcuda::python {

// The format named by format, or else by the extension of path; ValueError for a name
// or an extension that names none.
fractallevelset::mesh_format format_of(const nanobind::bytes& path, const std::optional<std::string>& format);

// Adds _FileWriter to the module m.
void bind_file_writer(nanobind::module_& m);

}  // namespace zemcuda::python

#endif
