#ifndef ZEMCU_TESTS_RANDOM_SELFTEST_FILES_HPP
#define ZEMCU_TESTS_RANDOM_SELFTEST_FILES_HPP

// Support for tests of the self-tests that write array files at fixed relative paths
// ("../test_scripts/...", "./test_scripts/..."): a scratch working directory, the
// files' contents, and printed output with its run-dependent timings masked.

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

namespace zemcuda::testing {

// A fresh directory <temp>/<name>.<pid>.<n>/run made the working directory for the
// object's lifetime; the previous working directory is restored and the tree removed
// afterwards. "../x" then names <temp>/<name>.<pid>.<n>/x, outside the run directory.
class scratch_workdir {
 public:
  explicit scratch_workdir(const std::string& name) {
    static std::atomic<int> counter{0};
    root_ = std::filesystem::path(::testing::TempDir()) /
            (name + "." + std::to_string(::getpid()) + "." + std::to_string(counter++));
    std::filesystem::remove_all(root_);
    std::filesystem::create_directories(root_ / "run");
    previous_ = std::filesystem::current_path();
    std::filesystem::current_path(root_ / "run");
  }
  ~scratch_workdir() {
    std::error_code ignored;
    std::filesystem::current_path(previous_, ignored);
    std::filesystem::remove_all(root_, ignored);
  }
  scratch_workdir(const scratch_workdir&) = delete;
  scratch_workdir& operator=(const scratch_workdir&) = delete;

 private:
  std::filesystem::path root_;
  std::filesystem::path previous_;
};

// The whole file; empty when it cannot be read.
inline std::vector<char> file_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  std::vector<char> bytes(in ? std::size_t(in.tellg()) : 0);
  in.seekg(0);
  if (!in.read(bytes.data(), std::streamsize(bytes.size()))) bytes.clear();
  return bytes;
}

// True when the bytes from offset on begin with exactly the elements of expected.
template <class T>
bool same_elements(const std::vector<char>& bytes, std::size_t offset, const std::vector<T>& expected) {
  const std::size_t n = expected.size() * sizeof(T);
  return offset + n <= bytes.size() && std::memcmp(bytes.data() + offset, expected.data(), n) == 0;
}

// The 32-bit word at byte offset.
inline std::int32_t word_at(const std::vector<char>& bytes, std::size_t offset) {
  std::int32_t w = 0;
  if (offset + 4 <= bytes.size()) std::memcpy(&w, bytes.data() + offset, 4);
  return w;
}

// Printed output with every "<digits>.<3 digits> msec" timing replaced by "T msec";
// a timing of any other shape stays and fails the comparison.
inline std::string masked_timings(const std::string& printed) {
  static const std::regex timing("[0-9]+\\.[0-9]{3} msec");
  return std::regex_replace(printed, timing, "T msec");
}

}  // namespace zemcuda::testing

#endif
