// The random suite's records under a full disk and injected runtime faults.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "core/zemcu_runtime.cuh"
#include "hostrt/hostrt_control.hpp"
#include "random/selftest_files.hpp"
#include "random/zemcurandom_tests1.cuh"

namespace {

using namespace zemcuda::random;
using zemcuda::testing::masked_timings;
using zemcuda::testing::scratch_workdir;

// A record that does not reach its file whole, or is never filled, is reported like a
// file that did not open, and leaves no short file behind.
TEST(RandomSuite, Tests2ReportsRecordsThatWereNotWritten) {
  struct fault_case {
    const char* what;
    void (*subtest)();
    const char* file;
    bool full_disk;
    int failing_malloc, failing_memcpy;
    const char* printed;
  };
  const fault_case cases[] = {
      {"full disk, host fill", zemcurand_tests2_3, "randint_array.bin", true, 0, 0,
       "hbuff_randint execution time: T msec\n"},
      {"full disk, device fill", zemcurand_tests2_2, "randf_array2.bin", true, 0, 0,
       "dbuff_randf execution time: T msec\n"},
      {"no device buffer", zemcurand_tests2_4, "randint_array2.bin", false, 1, 0,
       "dbuff_randf: cuda error out of memory\ndbuff_randint execution time: T msec\n"},
      // The first copy sends the fill's states, the second brings the array back.
      {"failed copy back", zemcurand_tests2_2, "randf_array2.bin", false, 0, 2,
       "dbuff_randf execution time: T msec\ndbuff_randf: cuda error invalid argument\n"},
  };
  for (const fault_case& c : cases) {
    scratch_workdir dir("random_suite");
    std::filesystem::create_directory("../test_scripts");
    const std::string path = std::string("../test_scripts/") + c.file;
    if (c.full_disk) std::filesystem::create_symlink("/dev/full", path);
    zemcuda::hostrt::fail_nth_malloc(c.failing_malloc);
    zemcuda::hostrt::fail_nth_memcpy(c.failing_memcpy);
    ::testing::internal::CaptureStdout();
    c.subtest();
    EXPECT_EQ(masked_timings(::testing::internal::GetCapturedStdout()),
              std::string(c.printed) + "zemcurand_tests2_1 error: could not write " + path)
        << c.what;
    if (!c.full_disk) EXPECT_EQ(std::filesystem::file_size(path), 0u) << c.what;
    EXPECT_EQ(cudaGetLastError(), cudaSuccess) << c.what << ": no error left pending";
    EXPECT_EQ(zemcuda::hostrt::device_memory().live_allocations, 0u) << c.what;
  }
}

}  // namespace
