// Test program entry: runs GoogleTest with a listener that, after each test, leaves the
// runtime as the next test expects it. On the host backend it also fails every test that
// ends with device memory still allocated and puts the stand-in back into its default
// state (no injected faults, one device, device 0 current, no pending error, lockstep
// runs of threads, no cap on the workers). On the cuda backend it clears a pending error
// only: the real runtime has no exact count of live allocations.

#include <gtest/gtest.h>

#include "core/zemcu_runtime.cuh"

namespace {

class runtime_reset : public ::testing::EmptyTestEventListener {
  void OnTestEnd(const ::testing::TestInfo&) override {
#if defined(ZEMCU_BACKEND_HOST)
    const auto mem = zemcuda::hostrt::device_memory();
    if (mem.live_allocations != 0)
      ADD_FAILURE() << "device memory leaked: " << mem.live_allocations << " allocations, " << mem.live_bytes
                    << " bytes live at the end of the test";
    zemcuda::hostrt::clear_faults();
    zemcuda::hostrt::set_device_count(1);
    zemcuda::hostrt::set_lockstep(true);
    zemcuda::hostrt::set_worker_limit(0);
    cudaSetDevice(0);
#endif
    cudaGetLastError();
  }
};

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  // Listeners hear OnTestEnd in reverse order: appended after the result printer, the
  // check runs before it, so a leak shows as FAILED.
  ::testing::UnitTest::GetInstance()->listeners().Append(new runtime_reset);
  return RUN_ALL_TESTS();
}
