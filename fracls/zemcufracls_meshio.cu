#include "zemcufracls_meshio.cuh"

#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "zemcufracls_bagoftriangles.cuh"
#include "zemcufracls_tetrahedron.cuh"

namespace zemcuda::fractallevelset {

namespace {

// Little-endian bytes and text gathered in a block and handed to a stream block by
// block; remembers the first failed write and its errno.
class byte_sink {
 public:
  explicit byte_sink(std::FILE* stream) : stream_(stream), block_(block_size) {}

  void u8(std::uint8_t v) { put(&v, 1); }
  void u16(std::uint16_t v) {
    const unsigned char b[2] = {static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8)};
    put(b, 2);
  }
  void u32(std::uint32_t v) {
    const unsigned char b[4] = {static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8),
                                static_cast<unsigned char>(v >> 16), static_cast<unsigned char>(v >> 24)};
    put(b, 4);
  }
  void i32(std::int32_t v) { u32(static_cast<std::uint32_t>(v)); }
  void f32(float v) {
    std::uint32_t bits;
    std::memcpy(&bits, &v, 4);
    u32(bits);
  }
  void vec(const cuvec3f& v) {
    f32(v.x);
    f32(v.y);
    f32(v.z);
  }
  void text(const char* s) { put(s, std::strlen(s)); }
  template <class... Args>
  void printf(const char* format, Args... args) {
    char line[128];
    const int n = std::snprintf(line, sizeof line, format, args...);
    put(line, std::size_t(n));
  }

  // Hands on what is left; true when every byte was accepted by the stream, otherwise
  // false with errno set to the reason of the first failed write.
  bool finish() {
    drain();
    if (!ok_) errno = error_;
    return ok_;
  }

 private:
  static constexpr std::size_t block_size = 1 << 20;

  void put(const void* bytes, std::size_t n) {
    if (used_ + n > block_.size()) drain();
    if (n > block_.size()) {
      if (ok_) accepted(std::fwrite(bytes, 1, n, stream_) == n);
      return;
    }
    std::memcpy(block_.data() + used_, bytes, n);
    used_ += n;
  }
  void drain() {
    if (ok_ && used_ > 0) accepted(std::fwrite(block_.data(), 1, used_, stream_) == used_);
    used_ = 0;
  }
  void accepted(bool all) {
    ok_ = all;
    if (!all) error_ = errno;
  }

  std::FILE* stream_;
  std::vector<unsigned char> block_;
  std::size_t used_ = 0;
  bool ok_ = true;
  int error_ = 0;
};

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

triangle corners(const indexed_mesh& mesh, const std::array<std::int32_t, 3>& t) {
  triangle tri;
  for (int v = 0; v < 3; ++v) tri.p[v] = mesh.vertices[std::size_t(t[v])];
  return tri;
}

// Each format's bytes into stream: true, or false with errno set by the write that
// failed.

bool put_stl_binary(const indexed_mesh& mesh, std::FILE* stream) {
  byte_sink sink(stream);
  char header[80] = {};
  std::strncpy(header, "binary STL written by zemcuda::fractallevelset", sizeof header);
  for (char c : header) sink.u8(std::uint8_t(c));
  sink.u32(std::uint32_t(mesh.triangle_count()));
  for (const auto& t : mesh.triangles) {
    const triangle tri = corners(mesh, t);
    sink.vec(tri.normal());
    for (const cuvec3f& p : tri.p) sink.vec(p);
    sink.u16(0);
  }
  return sink.finish();
}

bool put_ply(const indexed_mesh& mesh, std::FILE* stream) {
  byte_sink sink(stream);
  sink.text("ply\nformat binary_little_endian 1.0\ncomment written by zemcuda::fractallevelset\n");
  sink.printf("element vertex %lld\n", static_cast<long long>(mesh.vertex_count()));
  sink.text("property float x\nproperty float y\nproperty float z\n");
  sink.printf("element face %lld\n", static_cast<long long>(mesh.triangle_count()));
  sink.text("property list uchar int vertex_indices\nend_header\n");
  for (const cuvec3f& p : mesh.vertices) sink.vec(p);
  for (const auto& t : mesh.triangles) {
    sink.u8(3);
    for (std::int32_t v : t) sink.i32(v);
  }
  return sink.finish();
}

bool put_obj(const indexed_mesh& mesh, std::FILE* stream) {
  byte_sink sink(stream);
  sink.text("# written by zemcuda::fractallevelset\n");
  for (const cuvec3f& p : mesh.vertices) sink.printf("v %.9g %.9g %.9g\n", double(p.x), double(p.y), double(p.z));
  for (const auto& t : mesh.triangles)
    sink.printf("f %lld %lld %lld\n", static_cast<long long>(t[0]) + 1, static_cast<long long>(t[1]) + 1,
                static_cast<long long>(t[2]) + 1);
  return sink.finish();
}

bool put_stl_ascii(const indexed_mesh& mesh, std::FILE* stream) {
  stl_text_begin(stream);
  for (std::size_t t = 0; t < mesh.triangles.size() && !std::ferror(stream); ++t)
    stl_text_facet(stream, corners(mesh, mesh.triangles[t]));
  // Stopped right after the print that failed, so errno is still its reason.
  if (std::ferror(stream)) return false;
  stl_text_end(stream);
  return !std::ferror(stream);
}

bool put_mesh(const indexed_mesh& mesh, std::FILE* stream, mesh_format format) {
  switch (format) {
    case mesh_format::binary_stl:
      return put_stl_binary(mesh, stream);
    case mesh_format::ascii_stl:
      return put_stl_ascii(mesh, stream);
    case mesh_format::ply:
      return put_ply(mesh, stream);
    case mesh_format::obj:
      return put_obj(mesh, stream);
  }
  errno = EINVAL;
  return false;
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
  const int problem = out.stream() == nullptr ? EBADF : unwritable(mesh, format);
  errno = problem;
  return out.commit(problem == 0 && put_mesh(mesh, out.stream(), format));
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
