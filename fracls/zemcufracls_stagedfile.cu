#include "zemcufracls_stagedfile.cuh"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <signal.h>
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

// name in folder dir, as split_path took them apart.
std::string join_path(const std::string& dir, const std::string& name) {
  if (dir == ".") return name;
  return dir == "/" ? "/" + name : dir + "/" + name;
}

// The descriptor that /dev/stdout, /dev/stderr, /dev/fd/N or /proc/self/fd/N stands
// for, -1 for any other path. These are links to an open descriptor, which may well be
// a regular file (a shell redirection) that must be written through the descriptor's
// own open file: opened anew, it would start at offset 0 and without O_APPEND.
int descriptor_named(const std::string& path) {
  if (path == "/dev/stdout") return STDOUT_FILENO;
  if (path == "/dev/stderr") return STDERR_FILENO;
  for (const char* prefix : {"/dev/fd/", "/proc/self/fd/"}) {
    const std::size_t n = std::strlen(prefix);
    if (path.compare(0, n, prefix) != 0 || path.size() == n || path.size() > n + 9) continue;
    int fd = 0;
    for (std::size_t i = n; i < path.size(); ++i) {
      if (path[i] < '0' || path[i] > '9') return -1;
      fd = 10 * fd + (path[i] - '0');
    }
    return fd;
  }
  return -1;
}

// fd moved above the standard descriptors (closing fd), or fd itself when it is there
// already. A file opened while standard output is closed would otherwise become
// descriptor 1 and receive whatever the program prints there.
int above_standard(int fd) {
  if (fd < 0 || fd > STDERR_FILENO) return fd;
  const int moved = fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
  const int error = errno;
  ::close(fd);
  errno = error;
  return moved;
}

// A stream writing to fd, which it owns; null with errno set (and fd closed) on failure.
std::FILE* stream_for(int fd) {
  if (fd < 0) return nullptr;
  std::FILE* stream = fdopen(fd, "wb");
  if (stream == nullptr) {
    const int error = errno;
    ::close(fd);
    errno = error;
  }
  return stream;
}

// Follows the symbolic links that path ends in, also dangling ones, to the name of what
// they lead to: an existing file that is no link, or a name that does not exist. False
// with errno set when a name on the way cannot be read, or ELOOP after 40 links (the
// kernel's own limit).
bool follow_links(const std::string& path, std::string& name) {
  name = path;
  for (int hop = 0; hop < 40; ++hop) {
    struct stat info {};
    if (lstat(name.c_str(), &info) != 0) return errno == ENOENT;
    if (!S_ISLNK(info.st_mode)) return true;
    char link[PATH_MAX];
    const ssize_t n = readlink(name.c_str(), link, sizeof link);
    if (n < 0) return false;
    if (std::size_t(n) == sizeof link) {
      errno = ENAMETOOLONG;
      return false;
    }
    const std::string to(link, std::size_t(n));
    std::string dir, base;
    split_path(name, dir, base);
    name = to[0] == '/' ? to : join_path(dir, to);
  }
  errno = ELOOP;
  return false;
}

// Creates a new empty file dir/.base.zemcuda-partial.XXXXXX (base cut to 200 bytes, six
// random letters and digits) with open(O_CREAT | O_EXCL) and the given mode less the
// umask, and returns its descriptor with its path copied into name, or -1 with errno set.
// The name tells whoever finds one after a crash what it is.
int create_unique_file(const std::string& dir, const std::string& base, mode_t mode, char (&name)[PATH_MAX]) {
  static const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::uint64_t bits = name_seed();
    std::string suffix(6, 'x');
    for (char& c : suffix) {
      c = letters[bits % 62];
      bits /= 62;
    }
    // Long names are cut so that the temporary one stays within the 255 bytes of a name.
    const std::string candidate = join_path(dir, "." + base.substr(0, 200) + ".zemcuda-partial." + suffix);
    if (candidate.size() >= sizeof name) {
      errno = ENAMETOOLONG;
      return -1;
    }
    const int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd >= 0) {
      std::memcpy(name, candidate.c_str(), candidate.size() + 1);
      return fd;
    }
    if (errno != EEXIST) return -1;
  }
  return -1;
}

// Gives the new file fd the owner, group and mode of the file it replaces; true, or
// false with errno set. Where the system refuses the owner (another user's file,
// writable by us, becomes ours), the group is still kept if it may be.
bool take_over(int fd, const struct stat& old) {
  if (fchown(fd, old.st_uid, old.st_gid) != 0) {
    if (errno != EPERM) return false;
    if (fchown(fd, uid_t(-1), old.st_gid) != 0 && errno != EPERM) return false;
  }
  // After the owner: a change of owner clears set-id bits, which the mode gives back.
  return fchmod(fd, old.st_mode & 07777) == 0;
}

}  // namespace

staged_file::~staged_file() { discard(); }

int staged_file::open(const char* path) {
  discard();
  target_.clear();
  if (path == nullptr || path[0] == '\0') {
    errno = EINVAL;
    return -1;
  }
  target_ = path;
  if (target_ == "-") {
    stream_ = stdout;
    to_stdout_ = true;
    return 1;
  }
  const int descriptor = descriptor_named(target_);
  if (descriptor >= 0) return open_descriptor(descriptor);
  struct stat info {};
  if (::stat(path, &info) == 0) {
    if (S_ISDIR(info.st_mode)) {
      errno = EISDIR;
      return -1;
    }
    if (!S_ISREG(info.st_mode)) {
      // No O_TRUNC: a device or pipe has nothing to cut, and a regular file swapped in
      // meanwhile (seen by fstat) is replaced like one instead.
      const int fd = ::open(path, O_WRONLY | O_NOCTTY | O_CLOEXEC);
      if (fd < 0) return -1;
      if (fstat(fd, &info) == 0 && !S_ISREG(info.st_mode)) {
        stream_ = stream_for(above_standard(fd));
        return stream_ != nullptr ? 1 : -1;
      }
      ::close(fd);
    }
  } else if (errno != ENOENT) {
    return -1;
  }
  if (!follow_links(target_, target_)) return -1;
  return open_staged();
}

int staged_file::open_descriptor(int fd) {
  const int flags = fcntl(fd, F_GETFL);
  if (flags < 0) return -1;
  if ((flags & O_ACCMODE) == O_RDONLY) {
    errno = EBADF;
    return -1;
  }
  // What the process's streams hold for the descriptor goes out before our bytes.
  std::fflush(nullptr);
  stream_ = stream_for(fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1));
  return stream_ != nullptr ? 1 : -1;
}

int staged_file::open_staged() {
  struct stat old {};
  const bool replaces = lstat(target_.c_str(), &old) == 0;
  if (!replaces && errno != ENOENT) return -1;
  if (replaces) {
    // Only a race since open's checks gets here with something else than a file.
    if (!S_ISREG(old.st_mode)) {
      errno = S_ISDIR(old.st_mode) ? EISDIR : EEXIST;
      return -1;
    }
    if (::access(target_.c_str(), W_OK) != 0) return -1;
  }
  std::string dir, base;
  split_path(target_, dir, base);
  // With every signal held back, the file and the flag that lets remove_partial see it
  // come into being together.
  sigset_t all, saved;
  sigfillset(&all);
  pthread_sigmask(SIG_BLOCK, &all, &saved);
  const int fd = create_unique_file(dir, base, replaces ? 0600 : 0666, staging_);
  const int error = errno;
  if (fd >= 0) staged_ = true;
  pthread_sigmask(SIG_SETMASK, &saved, nullptr);
  errno = error;
  stream_ = stream_for(above_standard(fd));
  if (stream_ != nullptr && (!replaces || take_over(fileno(stream_), old))) return 1;
  discard();
  return -1;
}

int staged_file::commit(bool written) {
  // The reason of the first step that fails, or the caller's when written is false.
  int error = errno;
  const auto step = [&](bool ok) {
    if (!ok && written) error = errno;
    written = written && ok;
  };
  if (to_stdout_) {
    step(std::fflush(stdout) == 0 && !std::ferror(stdout));
    stream_ = nullptr;
    to_stdout_ = false;
  } else if (stream_ != nullptr) {
    if (written) step(std::fflush(stream_) == 0 && !std::ferror(stream_));
    // A full disk can surface only when the data leaves the cache.
    if (written && staged_) step(fsync(fileno(stream_)) == 0);
    step(std::fclose(stream_) == 0);
    stream_ = nullptr;
  }
  if (written && staged_) {
    step(std::rename(staging_, target_.c_str()) == 0);
    if (written) staged_ = false;
  }
  discard();
  errno = error;
  return written ? 1 : -1;
}

void staged_file::remove_partial() const {
  if (staged_.load()) ::unlink(staging_);
}

void staged_file::discard() {
  const int error = errno;
  if (stream_ != nullptr && !to_stdout_) std::fclose(stream_);
  stream_ = nullptr;
  to_stdout_ = false;
  // Removed before the flag drops, so that a signal in between finds nothing left to do
  // rather than a file nobody removes.
  if (staged_) ::unlink(staging_);
  staged_ = false;
  errno = error;
}

}  // namespace zemcuda::fractallevelset
