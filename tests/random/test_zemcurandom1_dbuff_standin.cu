// The device fills under injected runtime faults and as the stand-in counts their
// device allocations.

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "core/zemcu_runtime.cuh"
#include "random/random_test_support.cuh"

namespace {

using namespace zemcuda::random;
namespace rt = zemcuda::random::testing;

template <class Fill>
class DeviceFillFaults : public ::testing::Test {
 protected:
  using T = typename Fill::value_type;
};

TYPED_TEST_SUITE(DeviceFillFaults, rt::all_fills);

TYPED_TEST(DeviceFillFaults, ReportsAFailedStateTransferAndLeavesTheBufferAlone) {
  using T = typename TestFixture::T;
  const std::string expected_messages[] = {
      std::string("dbuff_randf: cuda error ") + cudaGetErrorString(cudaErrorMemoryAllocation) + "\n",
      std::string("dbuff_randf: cuda error ") + cudaGetErrorString(cudaErrorInvalidValue) + "\n"};
  for (int failing_step = 0; failing_step < 2; ++failing_step) {
    std::vector<T> host(2000, rt::unwritten<T>());
    T* device = nullptr;
    ASSERT_EQ(cudaMalloc(&device, host.size() * sizeof(T)), cudaSuccess);
    cudaMemcpy(device, host.data(), host.size() * sizeof(T), cudaMemcpyHostToDevice);
    if (failing_step == 0)
      zemcuda::hostrt::fail_nth_malloc(1);
    else
      zemcuda::hostrt::fail_next_memcpy();
    xs64ss_state state(3u);
    ::testing::internal::CaptureStdout();
    const int result = TypeParam::dbuff(device, 2000, &state);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), expected_messages[failing_step]);
    EXPECT_EQ(result, -1);
    EXPECT_TRUE(rt::states_equal(state, rt::incremented(xs64ss_state(3u), 128)));
    std::vector<T> after(host.size());
    cudaMemcpy(after.data(), device, after.size() * sizeof(T), cudaMemcpyDeviceToHost);
    EXPECT_EQ(after, host);
    cudaFree(device);
  }
}

TYPED_TEST(DeviceFillFaults, NegativeCountIsRefusedWithoutSideEffects) {
  for (std::int32_t n : {-1, -131072, std::numeric_limits<std::int32_t>::min()}) {
    const std::size_t mallocs = zemcuda::hostrt::device_memory().malloc_calls;
    xs64ss_state state(4u);
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(TypeParam::dbuff(nullptr, n, &state), -1);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    EXPECT_TRUE(rt::states_equal(state, xs64ss_state(4u)));
    EXPECT_EQ(zemcuda::hostrt::device_memory().malloc_calls, mallocs);
  }
}

}  // namespace
