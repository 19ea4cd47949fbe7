#include "zemcufracls_stagedfile.cuh"

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zemcuda::fractallevelset {

namespace {

// A different 64-bit word at every call in every process: the name candidates of
// create_unique_file. O_EXCL, not this mix, is what makes the names unique.
std::uint64_t name_seed() {
  static std::uint64_t calls = 0;
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  std::uint64_t z = (std::uint64_t(getpid()) << 40) ^ std::uint64_t(now.tv_nsec) ^
                    (std::uint64_t(now.tv_sec) << 20) ^ (__atomic_add_fetch(&calls, 1, __ATOMIC_RELAXED) << 52);
  z += 0x9E3779B97F4A7C15ull;
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

// The folder part of path ("." when it has none) and the name part.
void split_path(const std::string& path, std::string& dir, std::string& base) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) {
    dir = ".";
    base = path;
  } else {
    dir = slash == 0 ? "/" : path.substr(0, slash);
    base = path.substr(slash + 1);
  }
}

// /dev/stdout, /dev/stderr, /dev/fd/N, /proc/self/fd/N: links to an open descriptor,
// which may well be a regular file (a shell redirection) that must be written through
// the descriptor's file, not replaced.
bool names_a_descriptor(const std::string& path) {
  return path == "/dev/stdout" || path == "/dev/stderr" || path.rfind("/dev/fd/", 0) == 0 ||
         path.rfind("/proc/self/fd/", 0) == 0;
}

// Creates a new empty file dir/.base.XXXXXX (base cut to 200 bytes, six random letters
// and digits) with open(O_CREAT | O_EXCL) and mode 0666 less the umask, as any new file,
// and returns its descriptor (name set to its path), or -1 (name emptied) when no such
// file can be made.
int create_unique_file(const std::string& dir, const std::string& base, std::string& name) {
  static const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::uint64_t bits = name_seed();
    std::string suffix(6, 'x');
    for (char& c : suffix) {
      c = letters[bits % 62];
      bits /= 62;
    }
    // Cut long names so that the temporary one stays within the 255 bytes of a name.
    name = dir + "/." + base.substr(0, 200) + "." + suffix;
    const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) return fd;
    if (errno != EEXIST) break;
  }
  name.clear();
  return -1;
}

}  // namespace

staged_file::~staged_file() { discard(); }

int staged_file::open(const char* path) {
  discard();
  if (path == nullptr || path[0] == '\0') return -1;
  if (std::string(path) == "-") {
    stream_ = stdout;
    to_stdout_ = true;
    return 1;
  }
  target_ = path;
  struct stat info {};
  if (names_a_descriptor(target_)) {
    // What the process's streams hold for the descriptor goes out before our bytes.
    std::fflush(nullptr);
    stream_ = std::fopen(path, "wb");
    return stream_ != nullptr ? 1 : -1;
  }
  if (lstat(path, &info) == 0 && S_ISLNK(info.st_mode)) {
    char resolved[PATH_MAX];
    if (realpath(path, resolved) != nullptr) target_ = resolved;
  }
  if (stat(target_.c_str(), &info) == 0) {
    if (S_ISDIR(info.st_mode)) return -1;
    if (!S_ISREG(info.st_mode)) {
      stream_ = std::fopen(target_.c_str(), "wb");
      return stream_ != nullptr ? 1 : -1;
    }
  } else if (errno != ENOENT) {
    return -1;
  }
  std::string dir, base;
  split_path(target_, dir, base);
  const int fd = create_unique_file(dir, base, staging_);
  if (fd < 0) return -1;
  stream_ = fdopen(fd, "wb");
  if (stream_ == nullptr) {
    ::close(fd);
    discard();
    return -1;
  }
  return 1;
}

int staged_file::commit(bool written) {
  if (to_stdout_) {
    written = written && std::fflush(stdout) == 0 && !std::ferror(stdout);
    stream_ = nullptr;
    to_stdout_ = false;
    return written ? 1 : -1;
  }
  if (stream_ != nullptr) {
    written = written && std::fflush(stream_) == 0 && !std::ferror(stream_);
    // A full disk can surface only when the data leaves the cache.
    if (written && !direct()) written = fsync(fileno(stream_)) == 0;
    written = std::fclose(stream_) == 0 && written;
    stream_ = nullptr;
  }
  if (written && !direct()) written = std::rename(staging_.c_str(), target_.c_str()) == 0;
  if (written) staging_.clear();
  discard();
  return written ? 1 : -1;
}

void staged_file::discard() {
  if (stream_ != nullptr && !to_stdout_) std::fclose(stream_);
  stream_ = nullptr;
  to_stdout_ = false;
  if (!staging_.empty()) std::remove(staging_.c_str());
  staging_.clear();
  target_.clear();
}

}  // namespace zemcuda::fractallevelset
