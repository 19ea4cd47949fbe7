// Test program entry: runs GoogleTest with a listener that fails every test that ends
// with device memory still allocated, and puts the stand-in back into its default state
// (no injected faults, one device, device 0 current, no pending error, lockstep runs of
// threads, no cap on the workers) after each test.

#include <gtest/gtest.h>

#include "core/zemcu_runtime.cuh"

namespace {

class device_memory_check : public ::testing::EmptyTestEventListener {
  void OnTestEnd(const ::testing::TestInfo&) override {
    const auto mem = zemcuda::hostrt::device_memory();
    if (mem.live_allocations != 0)
      ADD_FAILURE() << "device memory leaked: " << mem.live_allocations << " allocations, " << mem.live_bytes
                    << " bytes live at the end of the test";
    zemcuda::hostrt::clear_faults();
    zemcuda::hostrt::set_device_count(1);
    zemcuda::hostrt::set_lockstep(true);
    zemcuda::hostrt::set_worker_limit(0);
    cudaSetDevice(0);
    cudaGetLastError();
  }
};

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  // Listeners hear OnTestEnd in reverse order: appended after the result printer, the
  // check runs before it, so a leak shows as FAILED.
  ::testing::UnitTest::GetInstance()->listeners().Append(new device_memory_check);
  return RUN_ALL_TESTS();
}
