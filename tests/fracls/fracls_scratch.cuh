#ifndef ZEMCU_TESTS_FRACLS_SCRATCH_CUH
#define ZEMCU_TESTS_FRACLS_SCRATCH_CUH

// Files for the tests of the mesh writers and the volume reader: a fresh folder per
// test, whole-file reads and writes, and a child process to run a writer in where it
// changes process state (a file size limit, the standard output descriptor).

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <dirent.h>
#include <fstream>
#include <ftw.h>
#include <functional>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace zemcuda::fractallevelset::testing {

// A fresh folder under /tmp, removed with everything in it at the end of its scope.
class scratch_dir {
 public:
  scratch_dir() {
    char pattern[] = "/tmp/zemcu_files_XXXXXX";
    if (mkdtemp(pattern) != nullptr) path_ = pattern;
    EXPECT_FALSE(path_.empty()) << "no scratch folder";
  }
  ~scratch_dir() {
    if (!path_.empty())
      nftw(
          path_.c_str(), [](const char* p, const struct stat*, int, FTW*) { return std::remove(p); }, 16,
          FTW_DEPTH | FTW_PHYS);
  }
  scratch_dir(const scratch_dir&) = delete;
  scratch_dir& operator=(const scratch_dir&) = delete;

  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

  // The folder's entries, hidden ones included, sorted.
  std::vector<std::string> entries() const {
    std::vector<std::string> names;
    if (DIR* d = opendir(path_.c_str())) {
      while (const dirent* e = readdir(d))
        if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") names.push_back(e->d_name);
      closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
  }

 private:
  std::string path_;
};

inline std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

inline void write_file(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
}

// Runs body in a forked child and returns what it returned (its exit status, 0 to 255),
// or -1000 when the child did not exit normally. The child leaves by _exit, so none of
// the parent's test machinery runs twice.
inline int run_in_child(const std::function<int()>& body) {
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    const int result = body();
    std::fflush(nullptr);
    _exit(result & 0xff);
  }
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1000;
  return WEXITSTATUS(status);
}

// Runs body in a child whose standard output is a pipe; returns the bytes it wrote
// there and sets result to its exit status.
inline std::string stdout_of_child(const std::function<int()>& body, int& result) {
  int fds[2];
  if (pipe(fds) != 0) return "";
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    dup2(fds[1], 1);
    close(fds[1]);
    const int r = body();
    std::fflush(nullptr);
    _exit(r & 0xff);
  }
  close(fds[1]);
  std::string bytes;
  char block[4096];
  ssize_t n;
  while ((n = read(fds[0], block, sizeof block)) > 0) bytes.append(block, std::size_t(n));
  close(fds[0]);
  int status = 0;
  result = pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) ? WEXITSTATUS(status) : -1000;
  return bytes;
}

}  // namespace zemcuda::fractallevelset::testing

#endif
