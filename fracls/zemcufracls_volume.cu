#include "zemcufracls_volume.cuh"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <utility>
#include <vector>


namespace zemcuda::fractallevelset {

namespace {

constexpr bool host_little_endian = __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__;

std::uint32_t load_u32(const unsigned char* b) {
  return std::uint32_t(b[0]) | std::uint32_t(b[1]) << 8 | std::uint32_t(b[2]) << 16 | std::uint32_t(b[3]) << 24;
}

// Sets the reason a file is refused; false, for the callers to return.
bool fail(std::string& reason, const std::string& text) {
  reason = text;
  return false;
}

// Text of a file's header as a message shows it: printable ASCII as it is, every other
// byte, the backslash and the single quote (messages quote with it) as \xHH, and at most
// 64 characters of that, then "..." when the text goes on.
std::string printable(const std::string& text) {
  constexpr std::size_t longest = 64;
  std::string shown;
  for (const char c : text) {
    const unsigned char b = static_cast<unsigned char>(c);
    char piece[5] = {c, '\0', '\0', '\0', '\0'};
    if (b < 0x20 || b > 0x7e || c == '\\' || c == '\'') std::snprintf(piece, sizeof piece, "\\x%02x", b);
    if (shown.size() + std::strlen(piece) > longest) return shown + "...";
    shown += piece;
  }
  return shown;
}

// The .npy descr codes of the sample types, without their byte-order character.
struct descr_code {
  const char* code;
  sample_type type;
};
constexpr descr_code descr_codes[] = {
    {"b1", sample_type::boolean}, {"i1", sample_type::int8},    {"u1", sample_type::uint8},
    {"i2", sample_type::int16},   {"u2", sample_type::uint16},  {"i4", sample_type::int32},
    {"u4", sample_type::uint32},  {"i8", sample_type::int64},   {"u8", sample_type::uint64},
    {"f2", sample_type::float16}, {"f4", sample_type::float32}, {"f8", sample_type::float64},
};

// The sample type and byte order of a descr such as '<f4' or '>i2'; false when it is
// not one of them. '=' and '|' are the host's order, as numpy reads them.
bool sample_type_of(const std::string& descr, sample_type& type, bool& swapped) {
  if (descr.size() != 3) return false;
  const char order = descr[0];
  if (order != '<' && order != '>' && order != '=' && order != '|') return false;
  for (const descr_code& d : descr_codes)
    if (descr.compare(1, 2, d.code) == 0) {
      type = d.type;
      swapped = sample_size(type) > 1 && (order == '<' || order == '>') && (order == '<') != host_little_endian;
      return true;
    }
  return false;
}

// What a header says about the data that follows it.
struct layout {
  sample_type type = sample_type::float32;
  bool swapped = false;
  bool fortran = false;
  std::int64_t shape[3] = {0, 0, 0};
  std::int64_t data_start = 0;  // bytes from the start of the file
  std::int64_t data_bytes = 0;  // of the A B C samples
  std::string descr = "<f4";    // as the header spells it (the ndarray record: float32)
};

// The .npy header: a Python dict literal such as
//   {'descr': '<f4', 'fortran_order': False, 'shape': (64, 64, 64), }
// with exactly these three keys. Sets the reason and returns false when it is
// anything else.
class npy_header_parser {
 public:
  npy_header_parser(const char* text, std::size_t size) : p_(text), end_(text + size) {}

  bool parse(layout& out, std::string& reason) {
    bool seen_descr = false, seen_order = false, seen_shape = false;
    std::string descr;
    bool fortran = false;
    std::vector<std::int64_t> shape;
    if (!take('{')) return fail(reason, "header is not a dictionary");
    while (!take('}')) {
      std::string key;
      if (!string(key) || !take(':')) return fail(reason, "header is not a valid dictionary");
      if (key == "descr") {
        if (!string(descr)) return fail(reason, "unsupported dtype (not a plain number type)");
        seen_descr = true;
      } else if (key == "fortran_order") {
        if (!boolean(fortran)) return fail(reason, "fortran_order is not True or False");
        seen_order = true;
      } else if (key == "shape") {
        if (!tuple(shape, reason)) return false;
        seen_shape = true;
      } else {
        return fail(reason, "unexpected key '" + printable(key) + "' in the header");
      }
      if (!take(',')) {
        if (!take('}')) return fail(reason, "header is not a valid dictionary");
        break;
      }
    }
    skip_space();
    if (p_ != end_) return fail(reason, "header has text after its dictionary");
    if (!seen_descr) return fail(reason, "header has no 'descr'");
    if (!seen_order) return fail(reason, "header has no 'fortran_order'");
    if (!seen_shape) return fail(reason, "header has no 'shape'");
    if (!sample_type_of(descr, out.type, out.swapped)) return fail(reason, "unsupported dtype '" + printable(descr) + "'");
    if (shape.size() != 3) return fail(reason, "expected 3 dimensions, got " + std::to_string(shape.size()));
    for (int d = 0; d < 3; ++d) out.shape[d] = shape[std::size_t(d)];
    out.fortran = fortran;
    out.descr = descr;
    return true;
  }

 private:
  void skip_space() {
    while (p_ != end_ && (*p_ == ' ' || *p_ == '\t' || *p_ == '\n' || *p_ == '\r')) ++p_;
  }
  bool take(char c) {
    skip_space();
    if (p_ == end_ || *p_ != c) return false;
    ++p_;
    return true;
  }
  bool word(const char* w) {
    skip_space();
    const std::size_t n = std::strlen(w);
    if (std::size_t(end_ - p_) < n || std::strncmp(p_, w, n) != 0) return false;
    p_ += n;
    return true;
  }
  // A quoted string without escapes, in single or double quotes.
  bool string(std::string& out) {
    skip_space();
    if (p_ == end_ || (*p_ != '\'' && *p_ != '"')) return false;
    const char quote = *p_++;
    const char* start = p_;
    while (p_ != end_ && *p_ != quote && *p_ != '\\') ++p_;
    if (p_ == end_ || *p_ != quote) return false;
    out.assign(start, p_);
    ++p_;
    return true;
  }
  bool boolean(bool& out) {
    if (word("True")) {
      out = true;
      return true;
    }
    if (word("False")) {
      out = false;
      return true;
    }
    return false;
  }
  // "(" [int {"," int} [","]] ")": the sizes, each checked to be a non-negative number
  // small enough that products of three of them with 8 can be tested for overflow.
  bool tuple(std::vector<std::int64_t>& out, std::string& reason) {
    out.clear();
    if (!take('(')) return fail(reason, "shape is not a tuple");
    while (!take(')')) {
      skip_space();
      if (p_ != end_ && *p_ == '-') return fail(reason, "negative dimension in the shape");
      if (p_ == end_ || *p_ < '0' || *p_ > '9') return fail(reason, "shape is not a tuple of integers");
      std::int64_t v = 0;
      for (; p_ != end_ && *p_ >= '0' && *p_ <= '9'; ++p_)
        if (__builtin_mul_overflow(v, 10, &v) || __builtin_add_overflow(v, *p_ - '0', &v))
          return fail(reason, "dimension too large in the shape");
      out.push_back(v);
      // A hostile header could list millions of sizes; three are all a volume has.
      if (out.size() > 64) return fail(reason, "too many dimensions in the shape");
      if (!take(',')) {
        if (!take(')')) return fail(reason, "shape is not a tuple of integers");
        break;
      }
    }
    return true;
  }

  const char* p_;
  const char* end_;
};

// An open file with its size, closed on every way out.
struct input_file {
  int fd = -1;
  std::int64_t size = 0;
  input_file() = default;
  input_file(const input_file&) = delete;
  input_file& operator=(const input_file&) = delete;
  ~input_file() {
    if (fd >= 0) close(fd);
  }
  // n bytes from offset on.
  bool read_at(unsigned char* bytes, std::size_t n, std::int64_t offset) const {
    while (n > 0) {
      const ssize_t got = pread(fd, bytes, n, off_t(offset));
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) return false;
      bytes += got;
      n -= std::size_t(got);
      offset += got;
    }
    return true;
  }
};

// Opens path for reading. Without O_NONBLOCK, opening a FIFO would wait for a writer;
// fstat then refuses it, a device or a folder before anything is read.
bool open_input(const char* path, input_file& in, std::string& reason) {
  in.fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (in.fd < 0) return fail(reason, std::strerror(errno));
  struct stat info {};
  if (fstat(in.fd, &info) != 0 || !S_ISREG(info.st_mode)) return fail(reason, "not a regular file");
  in.size = info.st_size;
  return true;
}

// Reads the .npy header that follows the 6-byte magic, and sets out.data_start.
bool read_npy_header(const input_file& in, layout& out, std::string& reason) {
  unsigned char version[2];
  if (!in.read_at(version, 2, 6)) return fail(reason, "truncated .npy header");
  const int major = version[0];
  if (major < 1 || major > 3 || version[1] != 0)
    return fail(reason, "unsupported .npy version " + std::to_string(major) + "." + std::to_string(version[1]));
  unsigned char length_bytes[4] = {0, 0, 0, 0};
  const std::size_t length_size = major == 1 ? 2 : 4;
  if (!in.read_at(length_bytes, length_size, 8)) return fail(reason, "truncated .npy header");
  const std::int64_t length = load_u32(length_bytes);
  const std::int64_t start = 8 + std::int64_t(length_size);
  if (start + length > in.size)
    return fail(reason, "header length " + std::to_string(length) + " goes past the end of the file (" +
                     std::to_string(in.size) + " bytes)");
  std::string text(std::size_t(length), '\0');
  if (!in.read_at(reinterpret_cast<unsigned char*>(text.data()), text.size(), start))
    return fail(reason, "truncated .npy header");
  out.data_start = start + length;
  return npy_header_parser(text.data(), text.size()).parse(out, reason);
}

// Reads the rest of an ndarray record whose first int32 is D, and sets out.data_start.
bool read_ndarray_header(const input_file& in, std::int32_t D, layout& out, std::string& reason) {
  if (D != 3) return fail(reason, "expected 3 dimensions, got " + std::to_string(D));
  unsigned char sizes[12];
  if (!in.read_at(sizes, 12, 4)) return fail(reason, "truncated ndarray header");
  for (int d = 0; d < 3; ++d) {
    const std::int32_t s = std::int32_t(load_u32(sizes + 4 * d));
    if (s < 0) return fail(reason, "negative dimension " + std::to_string(s));
    out.shape[d] = s;
  }
  out.type = sample_type::float32;
  out.swapped = !host_little_endian;
  out.data_start = 16;
  return true;
}

// Reads the header of either kind of file and checks its shape and the file's size
// against it: the A B C samples of out.data_bytes lie in the file from out.data_start on.
bool read_layout(const input_file& in, layout& out, std::string& reason) {
  unsigned char magic[6] = {0, 0, 0, 0, 0, 0};
  const std::size_t got = std::size_t(in.size < 6 ? in.size : 6);
  if (!in.read_at(magic, got, 0)) return fail(reason, "read error in the header");
  if (got == 6 && std::memcmp(magic, "\x93NUMPY", 6) == 0) {
    if (!read_npy_header(in, out, reason)) return false;
  } else {
    const std::int32_t D = got >= 4 ? std::int32_t(load_u32(magic)) : -1;
    // A record of up to a few dozen dimensions is an ndarray file of the wrong shape;
    // anything else is not one at all.
    if (D < 0 || D > 32) return fail(reason, "not a .npy or ndarray file");
    if (!read_ndarray_header(in, D, out, reason)) return false;
  }
  for (int d = 0; d < 3; ++d)
    if (out.shape[d] < 2)
      return fail(reason, "axis " + std::to_string(d) + " has " + std::to_string(out.shape[d]) +
                       " samples; each axis needs at least 2");
  std::int64_t bytes;
  if (__builtin_mul_overflow(out.shape[0], out.shape[1], &bytes) || __builtin_mul_overflow(bytes, out.shape[2], &bytes) ||
      __builtin_mul_overflow(bytes, std::int64_t(sample_size(out.type)), &bytes))
    return fail(reason, "element count overflows");
  if (bytes > in.size - out.data_start)
    return fail(reason, "truncated data: expected " + std::to_string(bytes) + " bytes, found " +
                     std::to_string(in.size - out.data_start));
  out.data_bytes = bytes;
  return true;
}

bool open_volume_from(const char* path, volume_file& out, void*& map, std::size_t& map_size, std::string& reason) {
  input_file in;
  layout lay;
  if (!open_input(path, in, reason) || !read_layout(in, lay, reason)) return false;
  const std::size_t size = std::size_t(lay.data_start + lay.data_bytes);
  void* const p = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, in.fd, 0);
  if (p == MAP_FAILED) {
    // No room in the address space for the map is running out of memory, as for any
    // other allocation.
    if (errno == ENOMEM) return fail(reason, "out of memory (a map of " + std::to_string(size) + " bytes)");
    return fail(reason, std::string("cannot map the file: ") + std::strerror(errno));
  }
  map = p;
  map_size = size;
  const unsigned char* const data = static_cast<const unsigned char*>(p) + lay.data_start;
  const std::int64_t A = lay.shape[0], B = lay.shape[1], C = lay.shape[2];
  out.view = lay.fortran ? fortran_order_view(data, lay.type, A, B, C) : c_order_view(data, lay.type, A, B, C);
  out.view.swapped = lay.swapped;
  return true;
}

}  // namespace

volume_file::volume_file(volume_file&& other) noexcept
    : view(other.view), map_(other.map_), map_size_(other.map_size_) {
  other.view = volume_view();
  other.map_ = nullptr;
  other.map_size_ = 0;
}

volume_file& volume_file::operator=(volume_file&& other) noexcept {
  // taken ends up with this file's old map, and unmaps it.
  volume_file taken(std::move(other));
  std::swap(view, taken.view);
  std::swap(map_, taken.map_);
  std::swap(map_size_, taken.map_size_);
  return *this;
}

volume_file::~volume_file() {
  if (map_ != nullptr) munmap(map_, map_size_);
}

int open_volume(const char* path, volume_file& out, std::string& error) {
  out = volume_file();
  error.clear();
  if (path == nullptr) {
    error = "(null): no file name";
    return -1;
  }
  std::string reason;
  if (open_volume_from(path, out, out.map_, out.map_size_, reason)) return 1;
  out = volume_file();
  error = std::string(path) + ": " + reason;
  return -1;
}

}  // namespace zemcuda::fractallevelset
