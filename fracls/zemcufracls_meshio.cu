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
bool indices_valid(const indexed_mesh& mesh) {
  const std::int64_t n = mesh.vertex_count();
  for (const auto& t : mesh.triangles)
    for (std::int32_t v : t)
      if (v < 0 || v >= n) return false;
  return true;
}

// 0 when the format can hold the mesh, otherwise the errno that says why not: EINVAL
// for an index outside the vertices, EFBIG for 2^32 or more triangles in binary STL.
int unwritable(const indexed_mesh& mesh, mesh_format format) {
  if (!indices_valid(mesh)) return EINVAL;
  if (format == mesh_format::binary_stl && mesh.triangle_count() > std::int64_t(UINT32_MAX)) return EFBIG;
  return 0;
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
  // The whole mesh as one piece: nothing comes after it.
  mesh_piece piece;
  piece.vertices = mesh.vertices.data();
  piece.vertex_count = mesh.vertex_count();
  piece.triangles = mesh.triangles.data();
  piece.triangle_count = mesh.triangle_count();
  piece.oldest_referenced = mesh.vertex_count();
  mesh_file_writer writer(out, format);
  writer.take(piece);
  return writer.finish();
}

int write_mesh(const indexed_mesh& mesh, const char* path, mesh_format format) {
  // A mesh the format cannot hold creates nothing, not even for a moment.
  if (const int problem = unwritable(mesh, format)) {
    errno = problem;
    return -1;
  }
  staged_file out;
  if (out.open(path) != 1) return -1;
  return write_mesh(mesh, out, format);
}

int write_stl_binary(const indexed_mesh& mesh, const char* path) { return write_mesh(mesh, path, mesh_format::binary_stl); }

int write_stl_ascii(const indexed_mesh& mesh, const char* path) { return write_mesh(mesh, path, mesh_format::ascii_stl); }

int write_ply(const indexed_mesh& mesh, const char* path) { return write_mesh(mesh, path, mesh_format::ply); }

int write_obj(const indexed_mesh& mesh, const char* path) { return write_mesh(mesh, path, mesh_format::obj); }

}  // namespace zemcuda::fractallevelset
