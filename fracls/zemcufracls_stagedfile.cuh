#ifndef ZEMCUFRACLS_STAGEDFILE_CUH
#define ZEMCUFRACLS_STAGEDFILE_CUH

// The destination of a file writer that must never leave a half-written file under
// the name it was asked for. A regular file (or a name that does not exist yet) is
// written under a fresh temporary name in the same folder and renamed over the
// requested name by commit; devices, pipes, sockets, the names of open descriptors
// (/dev/stdout, /dev/stderr, /dev/fd/N, /proc/self/fd/N) and "-" (the stream stdout)
// are written directly. Host code.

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

  // Opens the destination for path: 1, or -1 for a null or empty path, a folder, a
  // folder that does not exist or cannot be written, or a device that does not open.
  // A symbolic link is followed, so commit replaces the file it names.
  int open(const char* path);

  // The stream to write to (standard output for "-"); null before open.
  std::FILE* stream() const { return stream_; }

  // True when the bytes go straight to their destination, with no rename.
  bool direct() const { return staging_.empty(); }

  // With written true: flushes, syncs a regular file, closes, and renames the staged
  // file over the requested name; 1 when all of it succeeded. Otherwise, or with
  // written false, removes the staged file and returns -1. Either way the object is
  // finished afterwards.
  int commit(bool written);

 private:
  void discard();

  std::FILE* stream_ = nullptr;
  std::string target_;
  std::string staging_;
  bool to_stdout_ = false;
};

}  // namespace zemcuda::fractallevelset

#endif
