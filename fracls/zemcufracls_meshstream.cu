#include "zemcufracls_meshstream.cuh"

#include <fcntl.h>
#include <unistd.h>
#if defined(__linux__)
#include <sys/sendfile.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "zemcufracls_bagoftriangles.cuh"
#include "zemcufracls_tetrahedron.cuh"
#include "zemcufracls_vertex_window.cuh"

namespace zemcuda::fractallevelset {

namespace {

// Little-endian numbers at b.
void store_u32(unsigned char* b, std::uint32_t v) {
  b[0] = static_cast<unsigned char>(v), b[1] = static_cast<unsigned char>(v >> 8);
  b[2] = static_cast<unsigned char>(v >> 16), b[3] = static_cast<unsigned char>(v >> 24);
}
void store_f32(unsigned char* b, float v) {
  std::uint32_t bits;
  std::memcpy(&bits, &v, 4);
  store_u32(b, bits);
}
void store_vec(unsigned char* b, const cuvec3f& v) {
  store_f32(b, v.x), store_f32(b + 4, v.y), store_f32(b + 8, v.z);
}

// Positions are three little-endian floats in memory as in the files.
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
constexpr bool positions_as_in_files = sizeof(cuvec3f) == 12;
#else
constexpr bool positions_as_in_files = false;
#endif

// Little-endian bytes and text gathered in a block and handed to a stream block by
// block; remembers the first failed write and its errno.
class byte_sink {
 public:
  explicit byte_sink(std::FILE* stream) : stream_(stream), block_(block_size) {}

  void u32(std::uint32_t v) {
    unsigned char b[4];
    store_u32(b, v);
    put(b, 4);
  }
  // Bytes as they are: a record made with the store functions below.
  void bytes(const void* b, std::size_t n) { put(b, n); }
  // Room for n bytes at the end of the block (n at most block_size), for the caller to
  // fill with records in place: many small records without a copy each.
  unsigned char* room(std::size_t n) {
    if (used_ + n > block_.size()) drain();
    unsigned char* const r = block_.data() + used_;
    used_ += n;
    return r;
  }
  static constexpr std::size_t block_size = 1 << 20;
  void text(const char* s) { put(s, std::strlen(s)); }
  template <class... Args>
  void printf(const char* format, Args... args) {
    char line[128];
    const int n = std::snprintf(line, sizeof line, format, args...);
    put(line, std::size_t(n));
  }

  // Hands on what is left; true when every byte was accepted by the stream, otherwise
  // false with errno set to the reason of the first failed write.
  bool drain() {
    if (ok_ && used_ > 0) accepted(std::fwrite(block_.data(), 1, used_, stream_) == used_);
    used_ = 0;
    if (!ok_) errno = error_;
    return ok_;
  }
  bool ok() const { return ok_; }
  int error() const { return error_; }

 private:
  void put(const void* bytes, std::size_t n) {
    if (n == 0) return;  // an empty piece's arrays may be null
    if (used_ + n > block_.size()) drain();
    if (n > block_.size()) {
      if (ok_) accepted(std::fwrite(bytes, 1, n, stream_) == n);
      return;
    }
    std::memcpy(block_.data() + used_, bytes, n);
    used_ += n;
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

// An unlinked temporary file in folder, for a section that must wait for the header: a
// stream to write it and, at the end, its bytes copied onto a descriptor.
class spill_file {
 public:
  spill_file() = default;
  spill_file(const spill_file&) = delete;
  spill_file& operator=(const spill_file&) = delete;
  ~spill_file() {
    if (stream_ != nullptr) std::fclose(stream_);
  }

  // True, or false with errno set.
  bool open(const std::string& folder) {
    int fd = -1;
#if defined(O_TMPFILE)
    fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
#endif
    if (fd < 0) {
      // Without O_TMPFILE (or a file system that lacks it): a fresh name, unlinked at once.
      std::string name = folder + "/.zemcuda-spill.XXXXXX";
      fd = ::mkstemp(name.data());
      if (fd < 0) return false;
      ::unlink(name.c_str());
    }
    stream_ = ::fdopen(fd, "w+");
    if (stream_ == nullptr) {
      const int error = errno;
      ::close(fd);
      errno = error;
      return false;
    }
    return true;
  }
  std::FILE* stream() const { return stream_; }

  // Appends the spilled bytes (the stream flushed first) to descriptor out at its
  // position: true, or false with errno set.
  bool copy_to(int out) {
    if (std::fflush(stream_) != 0) return false;
    const int in = fileno(stream_);
    const off_t size = ::lseek(in, 0, SEEK_END);
    if (size < 0) return false;
    off_t at = 0;
#if defined(__linux__)
    while (at < size) {
      const ssize_t n = ::copy_file_range(in, &at, out, nullptr, std::size_t(size - at), 0);
      if (n > 0) continue;
      if (n == 0) break;
      // Pipes, devices and file systems that cannot copy in the kernel take sendfile.
      if (errno == EINTR) continue;
      if (errno != EINVAL && errno != EXDEV && errno != ENOSYS && errno != EOPNOTSUPP && errno != EBADF) return false;
      break;
    }
    // The page cache's pages handed on by the kernel, with no copy through this process
    // (a destination opened for appending refuses them: read and write then).
    while (at < size) {
      const ssize_t n = ::sendfile(out, in, &at, std::size_t(size - at));
      if (n > 0) continue;
      if (n == 0) break;
      if (errno == EINTR) continue;
      if (errno != EINVAL && errno != ENOSYS) return false;
      break;
    }
#endif
    std::vector<char> block(std::size_t(1) << 20);
    while (at < size) {
      const ssize_t n = ::pread(in, block.data(), std::min(block.size(), std::size_t(size - at)), at);
      if (n < 0 && errno == EINTR) continue;
      if (n == 0) errno = EIO;
      if (n <= 0) return false;
      for (ssize_t done = 0; done < n;) {
        const ssize_t w = ::write(out, block.data() + done, std::size_t(n - done));
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return false;
        done += w;
      }
      at += n;
    }
    return true;
  }

 private:
  std::FILE* stream_ = nullptr;
};

// The folder of a staged destination, or TMPDIR for a direct one.
std::string spill_folder(const staged_file& out) {
  if (out.direct()) {
    const char* tmp = std::getenv("TMPDIR");
    return tmp != nullptr && *tmp != '\0' ? tmp : "/tmp";
  }
  const std::string& target = out.target();
  const std::size_t slash = target.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : target.substr(0, slash);
}

constexpr char stl_header_text[] = "binary STL written by zemcuda::fractallevelset";

}  // namespace

struct mesh_file_writer::state {
  staged_file& out;
  mesh_format format;
  int error = 0;
  bool started = false, finished = false;
  std::int64_t vertices = 0, triangles = 0;
  vertex_window window;  // with positions for STL
  // The destination's stream, and spill files for what waits for the header.
  std::unique_ptr<byte_sink> main;
  spill_file vertex_spill, face_spill;
  std::unique_ptr<byte_sink> vertex_sink, face_sink;

  state(staged_file& o, mesh_format f) : out(o), format(f) {}

  bool fail(int e) {
    if (error == 0) error = e;
    return false;
  }
  bool keeps_positions() const { return format == mesh_format::binary_stl || format == mesh_format::ascii_stl; }
  // Binary STL on a destination that cannot seek back to its count waits in a spill.
  bool stl_spills() const { return format == mesh_format::binary_stl && out.direct(); }

  bool open_spill(spill_file& spill, std::unique_ptr<byte_sink>& sink) {
    if (!spill.open(spill_folder(out))) return fail(errno);
    sink = std::make_unique<byte_sink>(spill.stream());
    return true;
  }

  // The sections' streams and what comes before the first piece.
  bool start() {
    started = true;
    if (out.stream() == nullptr) return fail(EBADF);
    main = std::make_unique<byte_sink>(out.stream());
    switch (format) {
      case mesh_format::binary_stl:
        if (stl_spills()) return open_spill(face_spill, face_sink);
        stl_header(0);
        return true;
      case mesh_format::ascii_stl:
        stl_text_begin(out.stream());
        return true;
      case mesh_format::ply:
        return open_spill(vertex_spill, vertex_sink) && open_spill(face_spill, face_sink);
      case mesh_format::obj:
        main->text("# written by zemcuda::fractallevelset\n");
        return open_spill(face_spill, face_sink);
    }
    return fail(EINVAL);
  }

  void stl_header(std::uint32_t count) {
    char header[80] = {};
    std::strncpy(header, stl_header_text, sizeof header);
    main->bytes(header, sizeof header);
    main->u32(count);
  }

  triangle corners(const mesh_piece& p, const std::array<std::int32_t, 3>& t) const {
    triangle tri;
    for (int c = 0; c < 3; ++c) tri.p[c] = window.position(p, t[c]);
    return tri;
  }

  bool write(const mesh_piece& p) {
    switch (format) {
      case mesh_format::binary_stl: {
        byte_sink& sink = stl_spills() ? *face_sink : *main;
        unsigned char record[50] = {};
        for (std::int64_t t = 0; t < p.triangle_count; ++t) {
          const triangle tri = corners(p, p.triangles[t]);
          store_vec(record, tri.normal());
          for (int c = 0; c < 3; ++c) store_vec(record + 12 + 12 * c, tri.p[c]);
          sink.bytes(record, sizeof record);
        }
        return sink.ok() || fail(sink.error());
      }
      case mesh_format::ascii_stl: {
        std::FILE* stream = out.stream();
        for (std::int64_t t = 0; t < p.triangle_count && !std::ferror(stream); ++t)
          stl_text_facet(stream, corners(p, p.triangles[t]));
        // Stopped right after the print that failed, so errno is still its reason.
        return !std::ferror(stream) || fail(errno);
      }
      case mesh_format::ply: {
        if constexpr (positions_as_in_files) {
          vertex_sink->bytes(p.vertices, std::size_t(p.vertex_count) * 12);
        } else {
          unsigned char record[12];
          for (std::int64_t v = 0; v < p.vertex_count; ++v) {
            store_vec(record, p.vertices[v]);
            vertex_sink->bytes(record, sizeof record);
          }
        }
        // A face is 13 bytes: its count 3 and its three indices.
        constexpr std::int64_t batch = std::int64_t(byte_sink::block_size / 13);
        for (std::int64_t t0 = 0; t0 < p.triangle_count; t0 += batch) {
          const std::int64_t n = std::min(batch, p.triangle_count - t0);
          unsigned char* record = face_sink->room(std::size_t(n) * 13);
          for (std::int64_t t = t0; t < t0 + n; ++t, record += 13) {
            record[0] = 3;
            for (int c = 0; c < 3; ++c) store_u32(record + 1 + 4 * c, std::uint32_t(p.triangles[t][c]));
          }
        }
        return (vertex_sink->ok() || fail(vertex_sink->error())) && (face_sink->ok() || fail(face_sink->error()));
      }
      case mesh_format::obj:
        for (std::int64_t v = 0; v < p.vertex_count; ++v) {
          const cuvec3f& q = p.vertices[v];
          main->printf("v %.9g %.9g %.9g\n", double(q.x), double(q.y), double(q.z));
        }
        for (std::int64_t t = 0; t < p.triangle_count; ++t) {
          const auto& f = p.triangles[t];
          face_sink->printf("f %lld %lld %lld\n", static_cast<long long>(f[0]) + 1, static_cast<long long>(f[1]) + 1,
                            static_cast<long long>(f[2]) + 1);
        }
        return (main->ok() || fail(main->error())) && (face_sink->ok() || fail(face_sink->error()));
    }
    return fail(EINVAL);
  }

  bool take(const mesh_piece& p) {
    if (error != 0) return false;
    if (finished) return fail(EINVAL);
    if (!started && !start()) return false;
    if (!window.covers(p)) return fail(EINVAL);
    if (format == mesh_format::binary_stl && triangles + p.triangle_count > std::int64_t(UINT32_MAX)) return fail(EFBIG);
    if (!write(p)) return false;
    window.advance(p, keeps_positions());
    vertices += p.vertex_count;
    triangles += p.triangle_count;
    return true;
  }

  // The end of the file after the last piece: true, or false with error set.
  bool complete() {
    if (!started && !start()) return false;
    std::FILE* stream = out.stream();
    switch (format) {
      case mesh_format::binary_stl:
        if (stl_spills()) {
          stl_header(std::uint32_t(triangles));
          return drained(*main) && drained(*face_sink) && copied(face_spill);
        } else {
          // The count in place of the header's 0, once everything before it is written.
          unsigned char count[4];
          for (int b = 0; b < 4; ++b) count[b] = static_cast<unsigned char>(std::uint32_t(triangles) >> (8 * b));
          return drained(*main) && (std::fflush(stream) == 0 || fail(errno)) &&
                 (::pwrite(fileno(stream), count, 4, 80) == 4 || fail(errno ? errno : EIO));
        }
      case mesh_format::ascii_stl:
        stl_text_end(stream);
        return !std::ferror(stream) || fail(errno);
      case mesh_format::ply:
        main->text("ply\nformat binary_little_endian 1.0\ncomment written by zemcuda::fractallevelset\n");
        main->printf("element vertex %lld\n", static_cast<long long>(vertices));
        main->text("property float x\nproperty float y\nproperty float z\n");
        main->printf("element face %lld\n", static_cast<long long>(triangles));
        main->text("property list uchar int vertex_indices\nend_header\n");
        return drained(*main) && drained(*vertex_sink) && drained(*face_sink) && copied(vertex_spill) &&
               copied(face_spill);
      case mesh_format::obj:
        return drained(*main) && drained(*face_sink) && copied(face_spill);
    }
    return fail(EINVAL);
  }
  bool drained(byte_sink& sink) { return sink.drain() || fail(sink.error()); }
  // The spill after everything written to the destination so far.
  bool copied(spill_file& spill) {
    std::FILE* stream = out.stream();
    return (std::fflush(stream) == 0 || fail(errno)) && (spill.copy_to(fileno(stream)) || fail(errno));
  }
};

mesh_file_writer::mesh_file_writer(staged_file& out, mesh_format format)
    : state_(std::make_unique<state>(out, format)) {}

mesh_file_writer::~mesh_file_writer() {
  if (state_->finished) return;
  const int error = errno;
  state_->out.commit(false);
  errno = error;
}

bool mesh_file_writer::take(const mesh_piece& piece) { return state_->take(piece); }

int mesh_file_writer::finish() {
  state& s = *state_;
  if (s.finished) {
    errno = EINVAL;
    return -1;
  }
  s.finished = true;
  if (s.error == 0) s.complete();
  if (s.error != 0) {
    errno = s.error;
    return s.out.commit(false);
  }
  return s.out.commit(true);
}

int mesh_file_writer::error() const { return state_->error; }
std::int64_t mesh_file_writer::vertex_count() const { return state_->vertices; }
std::int64_t mesh_file_writer::triangle_count() const { return state_->triangles; }

}  // namespace zemcuda::fractallevelset
