#ifndef ZEMCUFRACLS_STAGEDFILE_CUH
#define ZEMCUFRACLS_STAGEDFILE_CUH

// The destination of a file writer that must never leave a half-written file under
// the name it was asked for. A regular file (or a name that does not exist yet) is
// written under a fresh temporary name in the same folder and renamed over the
// requested name by commit; devices, pipes, sockets, the names of open descriptors
// (/dev/stdout, /dev/stderr, /dev/fd/N, /proc/self/fd/N) and "-" (the stream stdout)
// are written directly. Host code.
//
// Opening does every check that writing needs (the folder, the permission to replace
// the file, the temporary file itself), so a program can open its destination before
// a long computation and learn of a bad one at the start.

#include <atomic>
#include <climits>
#include <cstdio>
#include <string>

namespace zemcuda::fractallevelset {

class staged_file {
 public:
  staged_file() = default;
  staged_file(const staged_file&) = delete;
  staged_file& operator=(const staged_file&) = delete;
  // Discards whatever was not committed.
  ~staged_file();

  // Opens the destination for path: 1, or -1 with errno set to the reason and nothing
  // created. The reasons are the system's (ENOENT for a missing folder, EACCES, EROFS,
  // ELOOP, ENAMETOOLONG, EBADF for the name of a descriptor that is not open for
  // writing, ...), plus EINVAL for a null or empty path and EISDIR for a folder.
  //  - "-" is the stream stdout.
  //  - The name of a descriptor writes to that descriptor's open file (a duplicate of
  //    it), at its position and with its flags: "/dev/stdout" after ">> log" appends.
  //  - Any other path that names an existing file that is not a regular one (a device,
  //    a FIFO, a socket) is opened for writing without truncation, blocking as a FIFO
  //    does until it has a reader.
  //  - Otherwise symbolic links are followed, also a dangling one, to the name they end
  //    in (target()); an existing file there must be writable by the caller
  //    (access(W_OK), as cp asks: a read-only or immutable file is refused), and the
  //    temporary ".NAME.zemcuda-partial.XXXXXX" is created exclusively beside it, with
  //    the replaced file's mode, owner and group (owner and group where the system
  //    permits) or, for a new file, mode 0666 less the umask.
  // Descriptors 0, 1 and 2 are never taken, even when they are closed.
  int open(const char* path);

  // The stream to write to (standard output for "-"); null before open.
  std::FILE* stream() const { return stream_; }

  // True when the bytes go straight to their destination, with no rename.
  bool direct() const { return !staged_.load(); }

  // The name that commit renames onto: the path given, its symbolic links followed
  // (the path itself for a direct destination). Set by open also when it fails, so
  // that a message can name the file a link led to.
  const std::string& target() const { return target_; }

  // With written true: flushes, syncs a regular file, closes, and renames the staged
  // file over the requested name; 1 when all of it succeeded. Otherwise, or with
  // written false, removes the staged file and returns -1 with errno set to the reason
  // of the failure (left as the caller set it when written was false). Either way the
  // object is finished afterwards.
  int commit(bool written);

  // Removes the temporary file, if one exists, and nothing else: for a signal handler
  // that ends the program (async-signal-safe; any thread). The object must not be used
  // for writing afterwards.
  void remove_partial() const;

 private:
  int open_descriptor(int fd);
  int open_staged();
  // Closes the stream and removes the temporary file; keeps errno and target_.
  void discard();

  std::FILE* stream_ = nullptr;
  std::string target_;
  // The temporary's name, valid while staged_ is true; a fixed buffer (no path longer
  // than PATH_MAX can be opened) so that a signal handler can read it at any moment.
  char staging_[PATH_MAX] = {};
  std::atomic<bool> staged_{false};
  bool to_stdout_ = false;
};

}  // namespace zemcuda::fractallevelset

#endif
