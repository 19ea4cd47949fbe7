// The curarray's mirroring under injected runtime and host-allocation faults, on two
// stand-in GPUs and with a lowered device capacity, and its device allocations as the
// stand-in counts them.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "arrays/zemcurarray.cuh"
#include "arrays/zemcurarray_selftest.cuh"
#include "core/zemcu_cudafunctions.cuh"
#include "curarray_test_support.cuh"
#include "host_alloc_faults.hpp"

namespace {

using zemcuda::curarray;
using zemcuda::curarray_device_delete;
using zemcuda::curarray_pull;
using zemcuda::curarray_push;
using zemcuda::hostrt::device_memory;
using zemcuda::testing::assign;
using zemcuda::testing::CurarrayHost;
using zemcuda::testing::device_view;
using zemcuda::testing::host_contents;
using zemcuda::testing::read_device;
using zemcuda::testing::table;
namespace hostrt = zemcuda::hostrt;

// Both sides hold the same lengths, addresses and contents; empty subarrays have no
// buffer on either side.
template <class T>
void expect_mirrored(const curarray<T>& a) {
  ASSERT_NE(a.devptr, nullptr);
  const device_view<T> v = read_device(a);
  ASSERT_EQ(v.N, a.N);
  EXPECT_TRUE(v.host_fields_null);
  EXPECT_EQ(v.lengths, std::vector<int>(a.Narr, a.Narr + a.N));
  EXPECT_EQ(v.addresses, std::vector<T*>(a.devarrays, a.devarrays + a.N));
  EXPECT_EQ(v.contents, host_contents(a));
  for (int j = 0; j < a.N; ++j) {
    EXPECT_EQ(a.Narr[j] == 0, a.hostarrays[j] == nullptr) << j;
    EXPECT_EQ(a.Narr[j] == 0, a.devarrays[j] == nullptr) << j;
  }
}

std::string captured(void (*run)()) {
  ::testing::internal::CaptureStdout();
  run();
  return ::testing::internal::GetCapturedStdout();
}

int current_device() {
  int d = -1;
  cudaGetDevice(&d);
  return d;
}

TYPED_TEST_SUITE(CurarrayHost, zemcuda::testing::curarray_element_types);

TYPED_TEST(CurarrayHost, InitGivesEmptySubarraysAndReleaseEmptiesTheObject) {
  curarray<TypeParam>& a = this->a;
  ASSERT_EQ(a.init(3, 4), 1);
  EXPECT_EQ(a.device, 3);
  EXPECT_EQ(a.N, 4);
  EXPECT_EQ(a.devptr, nullptr);
  for (int j = 0; j < 4; ++j) EXPECT_TRUE(a.Narr[j] == 0 && a.hostarrays[j] == nullptr && a.devarrays[j] == nullptr);
  a.resize_array(1, 3);
  const auto mallocs = device_memory().malloc_calls;
  a.release();  // never sent: the host side alone
  EXPECT_EQ(device_memory().malloc_calls, mallocs);
  EXPECT_TRUE(a.device == -1 && a.N == 0 && a.Narr == nullptr && a.hostarrays == nullptr && a.devarrays == nullptr);
  a.resize_array(0, 2);  // after release there is no subarray to resize
  a.release();
  EXPECT_EQ(a.init(0, -1), -1);
  EXPECT_EQ(a.N, 0);
}

TYPED_TEST(CurarrayHost, WholeCycleFollowsChangingLengthsAndReusesUnchangedBuffers) {
  using T = TypeParam;
  curarray<T>& a = this->a;
  a.init(0, 8);
  assign(a, {3, 0, 5, 1, 0, 2, 4, 0}, 0);
  EXPECT_EQ(a.device_send(), 1);
  EXPECT_EQ(a.device, 0);
  expect_mirrored(a);

  const std::vector<T*> sent(a.devarrays, a.devarrays + a.N);
  assign(a, {3, 2, 0, 1, 0, 6, 4, 0}, 7);  // 1 grows from 0, 2 drops to 0, 5 grows
  EXPECT_EQ(curarray_push(&a), 1);
  expect_mirrored(a);
  for (int j : {0, 3, 6}) EXPECT_EQ(a.devarrays[j], sent[j]) << "unchanged length, same buffer: " << j;

  assign(a, {3, 0, 5, 1, 0, 6, 4, 0}, 9);  // 2 comes back, 1 goes to 0 again
  EXPECT_EQ(curarray_push(&a), 1);
  expect_mirrored(a);

  const auto mallocs = device_memory().malloc_calls;
  const std::vector<T*> pushed(a.devarrays, a.devarrays + a.N);
  a.hostarrays[2][4] = T(-1);
  EXPECT_EQ(curarray_push(&a), 1);
  EXPECT_EQ(device_memory().malloc_calls, mallocs) << "a push right after a push allocates nothing";
  EXPECT_EQ(std::vector<T*>(a.devarrays, a.devarrays + a.N), pushed);
  expect_mirrored(a);

  const table<T> before = host_contents(a);
  EXPECT_EQ(curarray_pull(&a), 1);
  EXPECT_EQ(host_contents(a), before);

  a.release();
  EXPECT_EQ(device_memory().live_allocations, 0u);
  EXPECT_EQ(a.devptr, nullptr);
}

TEST(CurarrayStatus, OperationsWithoutADeviceCopyFailAtOnceAndTouchNothing) {
  curarray<int> a;
  a.init(0, 3);
  a.resize_array(1, 2);
  const auto mallocs = device_memory().malloc_calls;
  hostrt::fail_next_memcpy();  // would fire if any copy were attempted
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(curarray_push(&a), -1);
  EXPECT_EQ(curarray_pull(&a), -1);
  EXPECT_EQ(curarray_device_delete(&a), 1);
  EXPECT_EQ(curarray_push<int>(nullptr), -1);
  EXPECT_EQ(curarray_pull<int>(nullptr), -1);
  EXPECT_EQ(curarray_device_delete<int>(nullptr), -1);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(device_memory().malloc_calls, mallocs);
  EXPECT_EQ(cudaGetLastError(), cudaSuccess);
  EXPECT_EQ(a.Narr[1], 2);
  hostrt::clear_faults();
  a.release();
}

TEST(CurarrayStatus, DeleteReleasesTheDeviceCopyAndKeepsTheHostSide) {
  curarray<int> a;
  a.init(0, 4);
  assign(a, {2, 0, 3, 1}, 0);
  a.device_send();
  EXPECT_EQ(curarray_device_delete(&a), 1);
  EXPECT_EQ(device_memory().live_allocations, 0u);
  EXPECT_TRUE(a.device == -1 && a.devptr == nullptr);
  for (int j = 0; j < 4; ++j) EXPECT_EQ(a.devarrays[j], nullptr);
  EXPECT_EQ(host_contents(a), (table<int>{{0, 1}, {}, {200, 201, 202}, {300}}));
  EXPECT_EQ(a.device_send(), 1);  // and it can be sent again
  expect_mirrored(a);
  a.release();
}

// Restores the device capacity that a test lowers.
struct capacity_scope {
  std::size_t saved = hostrt::device_capacity();
  explicit capacity_scope(std::size_t bytes) { hostrt::set_device_capacity(bytes); }
  ~capacity_scope() { hostrt::set_device_capacity(saved); }
};

TEST(CurarrayDevices, WorksOnTheArraysGpuAndRestoresTheCallersSelection) {
  hostrt::set_device_count(2);
  cudaSetDevice(1);
  curarray<int> a;
  a.init(1, 2);
  assign(a, {1, 1}, 0);
  EXPECT_EQ(a.device_send(), 1);
  EXPECT_EQ(a.device, 1);
  cudaSetDevice(0);
  {
    // Device 0 is full: the push's allocation succeeds only on the array's GPU.
    const capacity_scope small(64 * 1024);
    void* filler = nullptr;
    ASSERT_EQ(cudaMalloc(&filler, 60 * 1024), cudaSuccess);
    assign(a, {8000, 1}, 0);
    EXPECT_EQ(curarray_push(&a), 1);
    EXPECT_EQ(current_device(), 0);
    expect_mirrored(a);
    EXPECT_EQ(curarray_pull(&a), 1);
    EXPECT_EQ(current_device(), 0);
    cudaFree(filler);
  }
  EXPECT_EQ(curarray_device_delete(&a), 1);
  EXPECT_EQ(current_device(), 0);
  a.device_send();  // on the current GPU now
  EXPECT_EQ(a.device, 0);
  a.device = 1;     // as if sent on GPU 1...
  hostrt::set_device_count(1);  // ...which has gone away: every selection fails
  cudaSetDevice(0);
  ::testing::internal::CaptureStdout();
  curarray_push(&a);
  const std::string printed = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(printed, "curarray_push cuda error: :invalid device ordinal\n");
  EXPECT_EQ(current_device(), 0);
  a.release();
  EXPECT_EQ(current_device(), 0);
  EXPECT_EQ(device_memory().live_allocations, 0u);
  cudaGetLastError();
}

TEST(CurarrayFaults, FailedDeviceAllocationsInSendAreReportedAndLeakNothing) {
  // Allocation order of device_send with 3 subarrays of which 2 are non-empty:
  // 1 length table, 2 and 3 buffers, 4 address table, 5 header.
  for (int k = 1; k <= 5; ++k) {
    curarray<int> a;
    a.init(0, 3);
    assign(a, {2, 0, 3}, 0);
    hostrt::fail_nth_malloc(k);
    EXPECT_EQ(a.device_send(), -1) << k;
    ::testing::internal::CaptureStdout();
    zemcuda::cuda_errortrap("caller");  // the error stays pending for the caller's trap
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "caller :out of memory\n") << k;
    const bool buffer_failed = k == 2 || k == 3;
    EXPECT_EQ(a.devptr != nullptr, buffer_failed) << k;
    if (buffer_failed) {
      // The subarray without a buffer is mirrored as empty; the next push repairs it.
      const device_view<int> v = read_device(a);
      EXPECT_EQ(v.lengths, (std::vector<int>{k == 2 ? 0 : 2, 0, k == 3 ? 0 : 3}));
      EXPECT_EQ(v.addresses[k == 2 ? 0 : 2], nullptr);
      EXPECT_EQ(curarray_push(&a), 1);
      expect_mirrored(a);
    } else {
      EXPECT_EQ(a.device, -1);
      EXPECT_EQ(device_memory().live_allocations, 0u) << k;
    }
    a.release();
    EXPECT_EQ(device_memory().live_allocations, 0u) << k;
  }
}

TEST(CurarrayFaults, FailedStepsInPushAreTrappedAndLeakNothing) {
  struct row {
    const char* what;
    int failing_malloc, failing_memcpy;
    const char* printed;
  };
  // A push of two subarrays that both change length: copies 1 header, 2 addresses,
  // 3 lengths (reads), 4 lengths and 5 addresses with both entries emptied, then one
  // element copy per subarray; allocations one per subarray.
  const row rows[] = {
      {"buffer allocation", 2, 0, "curarray_push cuda error: :out of memory\n"},
      {"header read", 0, 1, "curarray_push cuda error: :invalid argument\n"},
      {"emptied addresses", 0, 5, "curarray_push cuda error: :invalid argument\n"},
      {"element copy", 0, 7, "curarray_push cuda error: :invalid argument\n"},
  };
  for (const row& r : rows) {
    curarray<int> a;
    a.init(0, 2);
    assign(a, {1, 1}, 0);
    a.device_send();
    assign(a, {4, 6}, 3);
    hostrt::fail_nth_malloc(r.failing_malloc);
    hostrt::fail_nth_memcpy(r.failing_memcpy);
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(curarray_push(&a), -1) << r.what;
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), r.printed) << r.what;
    EXPECT_EQ(cudaGetLastError(), cudaSuccess) << r.what;
    const device_view<int> v = read_device(a);
    for (int j = 0; j < 2; ++j)  // never a length without a buffer
      EXPECT_TRUE(v.lengths[j] == 0 || v.addresses[j] != nullptr) << r.what;
    EXPECT_EQ(curarray_push(&a), 1) << r.what;
    expect_mirrored(a);
    a.release();
    EXPECT_EQ(device_memory().live_allocations, 0u) << r.what;
  }
}

TEST(CurarrayFaults, FailedCopiesInPullAreTrappedAtTheirCheckpoints) {
  struct row {
    int failing_memcpy;
    const char* printed;
    bool adopted;  // the host side took the device's lengths
  };
  // A pull copies 1 header, 2 addresses, 3 lengths, then subarrays 0 and 1.
  const row rows[] = {
      {1, "dbg2 :invalid argument\n", false},
      {3, "dbg3 :invalid argument\n", false},
      {5, "1 dbg 3 :invalid argument\n", true},
  };
  for (const row& r : rows) {
    curarray<int> a;
    a.init(0, 2);
    assign(a, {2, 3}, 0);
    a.device_send();
    a.resize_array(0, 4);
    a.resize_array(1, 1);
    hostrt::fail_nth_memcpy(r.failing_memcpy);
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(curarray_pull(&a), -1);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), r.printed);
    EXPECT_EQ(std::vector<int>(a.Narr, a.Narr + 2), (r.adopted ? std::vector<int>{2, 3} : std::vector<int>{4, 1}));
    EXPECT_EQ(curarray_pull(&a), 1);
    EXPECT_EQ(host_contents(a), (table<int>{{0, 1}, {100, 101, 102}}));
    a.release();
  }
}

TEST(CurarrayFaults, FailedHostAllocationsLeaveTheArrayUsable) {
  using zemcuda::testing::nothrow_array_new_fault;
  curarray<int> a;
  a.init(0, 3);
  assign(a, {2, 0, 3}, 0);
  a.device_send();
  assign(a, {1, 4, 3}, 5);
  for (int k : {1, 2}) {  // push's two scratch tables
    const nothrow_array_new_fault fault(k);
    const auto mallocs = device_memory().malloc_calls;
    EXPECT_EQ(curarray_push(&a), -1) << k;
    EXPECT_EQ(device_memory().malloc_calls, mallocs) << "nothing was done";
    EXPECT_EQ(current_device(), 0);
  }
  EXPECT_EQ(curarray_push(&a), 1);
  expect_mirrored(a);
  const table<int> pushed = host_contents(a);
  for (int k : {1, 2}) {  // pull's two scratch tables
    const nothrow_array_new_fault fault(k);
    EXPECT_EQ(curarray_pull(&a), -1) << k;
    EXPECT_EQ(host_contents(a), pushed);
  }
  // A host buffer for a length that the device changed: that subarray keeps its old
  // buffer and length, the others are pulled.
  curarray<int> header;
  cudaMemcpy(&header, a.devptr, sizeof header, cudaMemcpyDeviceToHost);
  const int shorter = 2;
  cudaMemcpy(header.Narr + 1, &shorter, sizeof shorter, cudaMemcpyHostToDevice);
  {
    const nothrow_array_new_fault fault(3);  // after the two scratch tables
    EXPECT_EQ(curarray_pull(&a), -1);
  }
  EXPECT_EQ(host_contents(a), pushed);
  EXPECT_EQ(curarray_pull(&a), 1);
  const table<int> pulled = {pushed[0], {105, 106}, pushed[2]};
  EXPECT_EQ(host_contents(a), pulled);
  {
    const nothrow_array_new_fault fault(1);  // resize_array keeps the subarray as it was
    a.resize_array(2, 9);
  }
  EXPECT_EQ(host_contents(a), pulled);
  a.release();
}

TEST(CurarraySelftest, PrintsItsLines) {
  const std::string expected =
      "test_zemcurarray1:\n"
      "array[0], size 5\narray[1], size 5\narray[2], size 5\narray[3], size 5\narray[4], size 5\n"
      "array[0], size 0\narray[1], size 1\narray[2], size 2\narray[3], size 3\narray[4], size 4\n";
  EXPECT_EQ(captured(zemcuda::test_zemcurarray1), expected);
  // On the second of two GPUs it runs there and leaves that selection in place.
  hostrt::set_device_count(2);
  cudaSetDevice(1);
  EXPECT_EQ(captured(zemcuda::test_zemcurarray1), expected);
  EXPECT_EQ(current_device(), 1);
  EXPECT_EQ(device_memory().live_allocations, 0u);
}

}  // namespace
