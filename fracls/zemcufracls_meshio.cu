#include "zemcufracls_meshio.cuh"

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "zemcufracls_bagoftriangles.cuh"
#include "zemcufracls_stagedfile.cuh"
#include "zemcufracls_tetrahedron.cuh"

namespace zemcuda::fractallevelset {

namespace {

// Little-endian bytes and text gathered in a block and handed to a stream block by
// block; remembers the first failed write.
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

  // Hands on what is left; true when every byte was accepted by the stream.
  bool finish() {
    drain();
    return ok_;
  }

 private:
  static constexpr std::size_t block_size = 1 << 20;

  void put(const void* bytes, std::size_t n) {
    if (used_ + n > block_.size()) drain();
    if (n > block_.size()) {
      ok_ = ok_ && std::fwrite(bytes, 1, n, stream_) == n;
      return;
    }
    std::memcpy(block_.data() + used_, bytes, n);
    used_ += n;
  }
  void drain() {
    if (ok_ && used_ > 0) ok_ = std::fwrite(block_.data(), 1, used_, stream_) == used_;
    used_ = 0;
  }

  std::FILE* stream_;
  std::vector<unsigned char> block_;
  std::size_t used_ = 0;
  bool ok_ = true;
};

// Every index names a vertex of the mesh.
bool indices_valid(const indexed_mesh& mesh) {
  const std::int64_t n = mesh.vertex_count();
  for (const auto& t : mesh.triangles)
    for (std::int32_t v : t)
      if (v < 0 || v >= n) return false;
  return true;
}

triangle corners(const indexed_mesh& mesh, const std::array<std::int32_t, 3>& t) {
  triangle tri;
  for (int v = 0; v < 3; ++v) tri.p[v] = mesh.vertices[std::size_t(t[v])];
  return tri;
}

// Opens path, lets body fill the sink, and commits: the frame of the binary writers.
template <class Body>
int write_through_sink(const indexed_mesh& mesh, const char* path, Body body) {
  if (!indices_valid(mesh)) return -1;
  staged_file out;
  if (out.open(path) != 1) return -1;
  byte_sink sink(out.stream());
  body(sink);
  return out.commit(sink.finish());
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

int write_mesh(const indexed_mesh& mesh, const char* path, mesh_format format) {
  switch (format) {
    case mesh_format::binary_stl:
      return write_stl_binary(mesh, path);
    case mesh_format::ascii_stl:
      return write_stl_ascii(mesh, path);
    case mesh_format::ply:
      return write_ply(mesh, path);
    case mesh_format::obj:
      return write_obj(mesh, path);
  }
  return -1;
}

int write_stl_binary(const indexed_mesh& mesh, const char* path) {
  if (mesh.triangle_count() > std::int64_t(UINT32_MAX)) return -1;
  return write_through_sink(mesh, path, [&](byte_sink& sink) {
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
  });
}

int write_ply(const indexed_mesh& mesh, const char* path) {
  return write_through_sink(mesh, path, [&](byte_sink& sink) {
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
  });
}

int write_obj(const indexed_mesh& mesh, const char* path) {
  return write_through_sink(mesh, path, [&](byte_sink& sink) {
    sink.text("# written by zemcuda::fractallevelset\n");
    for (const cuvec3f& p : mesh.vertices) sink.printf("v %.9g %.9g %.9g\n", double(p.x), double(p.y), double(p.z));
    for (const auto& t : mesh.triangles)
      sink.printf("f %lld %lld %lld\n", static_cast<long long>(t[0]) + 1, static_cast<long long>(t[1]) + 1,
                  static_cast<long long>(t[2]) + 1);
  });
}

int write_stl_ascii(const indexed_mesh& mesh, const char* path) {
  if (!indices_valid(mesh)) return -1;
  staged_file out;
  if (out.open(path) != 1) return -1;
  std::FILE* file = out.stream();
  stl_text_begin(file);
  for (std::size_t t = 0; t < mesh.triangles.size() && !std::ferror(file); ++t)
    stl_text_facet(file, corners(mesh, mesh.triangles[t]));
  stl_text_end(file);
  return out.commit(!std::ferror(file));
}

}  // namespace zemcuda::fractallevelset
