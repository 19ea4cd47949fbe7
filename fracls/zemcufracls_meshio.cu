#include "zemcufracls_meshio.cuh"

#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "zemcufracls_meshstream.cuh"

namespace zemcuda::fractallevelset {

namespace {

// Every index names a vertex of the mesh.
template <class Mesh>
bool indices_valid(const Mesh& mesh) {
  const std::int64_t n = mesh.vertex_count();
  for (const auto& t : mesh.triangles)
    for (std::int32_t v : t)
      if (v < 0 || v >= n) return false;
  return true;
}

// 0 when the format can hold the mesh, otherwise the errno that says why not: EINVAL
// for an index outside the vertices, EFBIG for 2^32 or more triangles in binary STL.
template <class Mesh>
int unwritable(const Mesh& mesh, mesh_format format) {
  if (!indices_valid(mesh)) return EINVAL;
  if (format == mesh_format::binary_stl && mesh.triangle_count() > std::int64_t(UINT32_MAX)) return EFBIG;
  return 0;
}

// The whole mesh as one piece into out: nothing comes after it.
int write_whole(const mesh_piece& whole, staged_file& out, mesh_format format) {
  mesh_file_writer writer(out, format);
  writer.take(whole);
  return writer.finish();
}

template <class Mesh>
int write_to_path(const Mesh& mesh, const char* path, mesh_format format) {
  // A mesh the format cannot hold creates nothing, not even for a moment.
  if (const int problem = unwritable(mesh, format)) {
    errno = problem;
    return -1;
  }
  staged_file out;
  if (out.open(path) != 1) return -1;
  return write_whole(whole_mesh(mesh), out, format);
}

}  // namespace

bool mesh_format_from_name(const char* name, mesh_format& out) {
  if (name == nullptr) return false;
  static const struct {
    const char* name;
    mesh_format format;
  } names[] = {{"stl", mesh_format::binary_stl},
               {"ascii-stl", mesh_format::ascii_stl},
               {"ply", mesh_format::ply},
               {"obj", mesh_format::obj}};
  for (const auto& n : names)
    if (std::strcmp(name, n.name) == 0) {
      out = n.format;
      return true;
    }
  return false;
}

bool mesh_format_from_path(const char* path, mesh_format& out) {
  if (path == nullptr) return false;
  const char* dot = std::strrchr(path, '.');
  if (dot == nullptr || std::strchr(dot, '/') != nullptr) return false;
  std::string extension(dot + 1);
  for (char& c : extension) c = char(std::tolower(static_cast<unsigned char>(c)));
  // ".stl" names the binary form; the ASCII one is only asked for by name.
  if (extension == "stl" || extension == "ply" || extension == "obj") return mesh_format_from_name(extension.c_str(), out);
  return false;
}

int write_mesh(const indexed_mesh& mesh, staged_file& out, mesh_format format) {
  return write_whole(whole_mesh(mesh), out, format);
}

int write_mesh(const indexed_mesh& mesh, const char* path, mesh_format format) {
  return write_to_path(mesh, path, format);
}

int write_mesh(const mesh_arrays& mesh, const char* path, mesh_format format) {
  return write_to_path(mesh, path, format);
}

int write_stl_binary(const indexed_mesh& mesh, const char* path) { return write_mesh(mesh, path, mesh_format::binary_stl); }

int write_stl_ascii(const indexed_mesh& mesh, const char* path) { return write_mesh(mesh, path, mesh_format::ascii_stl); }

int write_ply(const indexed_mesh& mesh, const char* path) { return write_mesh(mesh, path, mesh_format::ply); }

int write_obj(const indexed_mesh& mesh, const char* path) { return write_mesh(mesh, path, mesh_format::obj); }

}  // namespace zemcuda::fractallevelset
