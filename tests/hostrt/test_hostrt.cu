// The CPU stand-in's contract: the runtime's error codes and pending-error rules,
// tracked device memory, fault injection, devices, launch checks and built-ins.

#include <gtest/gtest.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <stdexcept>
#include <thread>
#include <vector>

#include "core/zemcu_runtime.cuh"

namespace {

using zemcuda::hostrt::device_memory;

TEST(HostRuntimeErrors, CodesAndDescriptionsAreTheRuntimes) {
  struct row {
    cudaError_t code;
    int number;
    const char* text;
  };
  const row rows[] = {
      {cudaSuccess, 0, "no error"},
      {cudaErrorInvalidValue, 1, "invalid argument"},
      {cudaErrorMemoryAllocation, 2, "out of memory"},
      {cudaErrorCudartUnloading, 4, "driver shutting down"},
      {cudaErrorInvalidConfiguration, 9, "invalid configuration argument"},
      {cudaErrorInvalidDevice, 101, "invalid device ordinal"},
      {cudaErrorLaunchFailure, 719, "unspecified launch failure"},
  };
  for (const row& r : rows) {
    EXPECT_EQ(int(r.code), r.number);
    EXPECT_STREQ(cudaGetErrorString(r.code), r.text);
  }
}

TEST(HostRuntimeErrors, PendingUntilGetLastErrorClearsIt) {
  EXPECT_EQ(cudaFree(reinterpret_cast<void*>(0x1000)), cudaErrorInvalidValue);
  int* p = nullptr;
  ASSERT_EQ(cudaMalloc(&p, 16), cudaSuccess);  // success does not clear it
  EXPECT_EQ(cudaPeekAtLastError(), cudaErrorInvalidValue);
  EXPECT_EQ(cudaGetLastError(), cudaErrorInvalidValue);
  EXPECT_EQ(cudaGetLastError(), cudaSuccess);
  cudaFree(p);
}

TEST(HostRuntimeErrors, PendingErrorsBelongToTheHostThread) {
  cudaSetDevice(-1);
  cudaError_t other = cudaErrorLaunchFailure;
  std::thread([&] { other = cudaGetLastError(); }).join();
  EXPECT_EQ(other, cudaSuccess);
  EXPECT_EQ(cudaGetLastError(), cudaErrorInvalidDevice);
}

TEST(HostRuntimeMemory, AllocationsAreTrackedAndPoisoned) {
  const auto before = device_memory();
  unsigned char* p = nullptr;
  ASSERT_EQ(cudaMalloc(&p, 1000), cudaSuccess);
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p) % 256, 0u);
  const auto during = device_memory();
  EXPECT_EQ(during.live_allocations, before.live_allocations + 1);
  EXPECT_EQ(during.live_bytes, before.live_bytes + 1000);
  EXPECT_EQ(during.malloc_calls, before.malloc_calls + 1);
  std::vector<unsigned char> back(1000);
  ASSERT_EQ(cudaMemcpy(back.data(), p, 1000, cudaMemcpyDeviceToHost), cudaSuccess);
  for (unsigned char b : back) ASSERT_EQ(b, zemcuda::hostrt::poison_byte);
  EXPECT_EQ(cudaFree(p), cudaSuccess);
  EXPECT_EQ(device_memory().live_allocations, before.live_allocations);
  EXPECT_EQ(cudaFree(nullptr), cudaSuccess);
}

TEST(HostRuntimeMemory, CopiesMustStayInsideOneLiveAllocation) {
  char* a = nullptr;
  char* b = nullptr;
  ASSERT_EQ(cudaMalloc(&a, 64), cudaSuccess);
  ASSERT_EQ(cudaMalloc(&b, 64), cudaSuccess);
  char host[128] = {};
  struct row {
    void* dst;
    const void* src;
    std::size_t count;
    cudaMemcpyKind kind;
    cudaError_t expected;
  };
  const row rows[] = {
      {a, host, 64, cudaMemcpyHostToDevice, cudaSuccess},
      {a + 10, host, 54, cudaMemcpyHostToDevice, cudaSuccess},
      {a + 10, host, 55, cudaMemcpyHostToDevice, cudaErrorInvalidValue},  // runs past the end
      {host, a, 65, cudaMemcpyDeviceToHost, cudaErrorInvalidValue},
      {host, host + 64, 64, cudaMemcpyHostToDevice, cudaErrorInvalidValue},  // host pointer as device
      {b, a, 64, cudaMemcpyDeviceToDevice, cudaSuccess},
      {b, a, 64, cudaMemcpyDefault, cudaSuccess},
      {host, a, 0, cudaMemcpyDeviceToHost, cudaSuccess},
      {a, host, 8, cudaMemcpyKind(7), cudaErrorInvalidValue},
  };
  for (const row& r : rows) {
    EXPECT_EQ(cudaMemcpy(r.dst, r.src, r.count, r.kind), r.expected) << r.count << " bytes, kind " << r.kind;
    cudaGetLastError();
  }
  cudaFree(b);
  EXPECT_EQ(cudaMemcpy(b, host, 1, cudaMemcpyHostToDevice), cudaErrorInvalidValue);  // freed
  EXPECT_EQ(cudaFree(b), cudaErrorInvalidValue);                                      // twice
  EXPECT_EQ(cudaFree(a + 1), cudaErrorInvalidValue);                                  // not a base
  EXPECT_EQ(cudaGetLastError(), cudaErrorInvalidValue);
  cudaFree(a);
}

// Large copies go over the launch pool in pieces: every byte must arrive, at any
// length and offset, and overlapping copies keep memmove's result.
TEST(HostRuntimeMemory, LargeCopiesArriveWhole) {
  constexpr std::size_t big = (std::size_t(4) << 20) + 4097;
  std::vector<unsigned char> host(big + 3), back(big + 3);
  for (std::size_t i = 0; i < host.size(); ++i) host[i] = static_cast<unsigned char>(i * 2654435761u >> 13);
  unsigned char *a = nullptr, *b = nullptr;
  ASSERT_EQ(cudaMalloc(&a, big + 3), cudaSuccess);
  ASSERT_EQ(cudaMalloc(&b, big + 3), cudaSuccess);
  for (std::size_t count : {big - 4098, big, big + 3}) {
    SCOPED_TRACE(count);
    const std::size_t at = big + 3 - count;  // odd offsets where the length allows
    ASSERT_EQ(cudaMemcpy(a + at, host.data(), count, cudaMemcpyHostToDevice), cudaSuccess);
    ASSERT_EQ(cudaMemcpy(b, a + at, count, cudaMemcpyDeviceToDevice), cudaSuccess);
    std::fill(back.begin(), back.end(), 0);
    ASSERT_EQ(cudaMemcpy(back.data() + at, b, count, cudaMemcpyDefault), cudaSuccess);
    EXPECT_TRUE(std::equal(host.begin(), host.begin() + count, back.begin() + at));
  }
  // Shifting by less than a piece, both ways.
  ASSERT_EQ(cudaMemcpy(a, host.data(), big + 3, cudaMemcpyHostToDevice), cudaSuccess);
  ASSERT_EQ(cudaMemcpy(a + 5, a, big - 2, cudaMemcpyDeviceToDevice), cudaSuccess);
  ASSERT_EQ(cudaMemcpy(back.data(), a, big + 3, cudaMemcpyDeviceToHost), cudaSuccess);
  EXPECT_TRUE(std::equal(host.begin(), host.begin() + big - 2, back.begin() + 5));
  std::vector<unsigned char> shifted(host);
  ASSERT_EQ(cudaMemcpy(shifted.data(), shifted.data() + 7, big - 4, cudaMemcpyHostToHost), cudaSuccess);
  EXPECT_TRUE(std::equal(host.begin() + 7, host.begin() + big + 3, shifted.begin()));
  // A failing copy is one call however large, and copies nothing.
  zemcuda::hostrt::fail_nth_memcpy(2);
  EXPECT_EQ(cudaMemcpy(b, host.data(), big, cudaMemcpyHostToDevice), cudaSuccess);
  EXPECT_EQ(cudaMemcpy(a, shifted.data(), big, cudaMemcpyHostToDevice), cudaErrorInvalidValue);
  EXPECT_EQ(cudaMemcpy(back.data(), a, big, cudaMemcpyDeviceToHost), cudaSuccess);
  EXPECT_TRUE(std::equal(host.begin(), host.begin() + big - 5, back.begin() + 5));
  cudaGetLastError();
  cudaFree(a);
  cudaFree(b);
}

TEST(HostRuntimeMemory, CapacityBoundsEachDevice) {
  const std::size_t capacity = zemcuda::hostrt::device_capacity();
  zemcuda::hostrt::set_device_capacity(1 << 20);
  void* p = nullptr;
  void* q = nullptr;
  EXPECT_EQ(cudaMalloc(&p, (1 << 20) + 1), cudaErrorMemoryAllocation);
  EXPECT_EQ(p, nullptr);
  EXPECT_EQ(cudaGetLastError(), cudaErrorMemoryAllocation);
  ASSERT_EQ(cudaMalloc(&p, 1 << 19), cudaSuccess);
  EXPECT_EQ(cudaMalloc(&q, (1 << 19) + 1), cudaErrorMemoryAllocation);
  zemcuda::hostrt::set_device_count(2);
  cudaSetDevice(1);
  EXPECT_EQ(cudaMalloc(&q, (1 << 19) + 1), cudaSuccess);  // the other device has its own room
  cudaFree(q);
  cudaFree(p);
  zemcuda::hostrt::set_device_capacity(capacity);
}

TEST(HostRuntimeFaults, NthMallocAndMemcpyFail) {
  void* p[3] = {};
  zemcuda::hostrt::fail_nth_malloc(2);
  EXPECT_EQ(cudaMalloc(&p[0], 8), cudaSuccess);
  EXPECT_EQ(cudaMalloc(&p[1], 8), cudaErrorMemoryAllocation);
  EXPECT_EQ(cudaMalloc(&p[2], 8), cudaSuccess);
  EXPECT_EQ(p[1], nullptr);

  char host[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  cudaMemcpy(p[0], host, 8, cudaMemcpyHostToDevice);
  zemcuda::hostrt::fail_next_memcpy();
  EXPECT_EQ(cudaMemcpy(p[2], p[0], 8, cudaMemcpyDeviceToDevice), cudaErrorInvalidValue);
  char back[8] = {};
  EXPECT_EQ(cudaMemcpy(back, p[2], 8, cudaMemcpyDeviceToHost), cudaSuccess);
  EXPECT_EQ(back[0], char(zemcuda::hostrt::poison_byte));  // the failed copy copied nothing
  zemcuda::hostrt::fail_nth_malloc(1);
  zemcuda::hostrt::clear_faults();
  EXPECT_EQ(cudaMalloc(&p[1], 8), cudaSuccess);
  for (void* q : p) cudaFree(q);
  cudaGetLastError();
}

TEST(HostRuntimeDevices, SelectionIsCheckedAndPerThread) {
  int n = 0, d = -1;
  EXPECT_EQ(cudaGetDeviceCount(&n), cudaSuccess);
  EXPECT_EQ(n, 1);
  EXPECT_EQ(cudaSetDevice(1), cudaErrorInvalidDevice);
  EXPECT_EQ(cudaGetLastError(), cudaErrorInvalidDevice);
  zemcuda::hostrt::set_device_count(3);
  EXPECT_EQ(cudaSetDevice(2), cudaSuccess);
  cudaGetDevice(&d);
  EXPECT_EQ(d, 2);
  int other = -1;
  std::thread([&] { cudaGetDevice(&other); }).join();
  EXPECT_EQ(other, 0);
  EXPECT_EQ(cudaSetDevice(3), cudaErrorInvalidDevice);
  EXPECT_EQ(cudaGetDevice(nullptr), cudaErrorInvalidValue);
  cudaGetLastError();
}

struct thread_record {
  uint3 thread, block;
  dim3 block_dim, grid_dim;
  int runs;
};

ZEMCU_KERNEL void record_builtins_kf(thread_record* out) {
  const unsigned per_block = blockDim.x * blockDim.y * blockDim.z;
  const unsigned block = blockIdx.x + gridDim.x * (blockIdx.y + gridDim.y * blockIdx.z);
  const unsigned thread = threadIdx.x + blockDim.x * (threadIdx.y + blockDim.y * threadIdx.z);
  thread_record& r = out[block * per_block + thread];
  r = thread_record{threadIdx, blockIdx, blockDim, gridDim, r.runs + 1};
}

class HostRuntimeLaunch : public ::testing::TestWithParam<std::pair<dim3, dim3>> {};

TEST_P(HostRuntimeLaunch, EveryThreadRunsOnceWithItsBuiltins) {
  const dim3 grid = GetParam().first, block = GetParam().second;
  const std::size_t total = std::size_t(grid.x) * grid.y * grid.z * block.x * block.y * block.z;
  std::vector<thread_record> records(total, thread_record{{0, 0, 0}, {0, 0, 0}, dim3(), dim3(), 0});
  zemcuda::launch(grid, block, record_builtins_kf, records.data());
  ASSERT_EQ(cudaGetLastError(), cudaSuccess);
  std::size_t g = 0;
  for (unsigned bz = 0; bz < grid.z; ++bz)
    for (unsigned by = 0; by < grid.y; ++by)
      for (unsigned bx = 0; bx < grid.x; ++bx)
        for (unsigned tz = 0; tz < block.z; ++tz)
          for (unsigned ty = 0; ty < block.y; ++ty)
            for (unsigned tx = 0; tx < block.x; ++tx, ++g) {
              const thread_record& r = records[g];
              ASSERT_EQ(r.runs, 1) << "thread " << g;
              EXPECT_TRUE(r.thread.x == tx && r.thread.y == ty && r.thread.z == tz) << g;
              EXPECT_TRUE(r.block.x == bx && r.block.y == by && r.block.z == bz) << g;
              EXPECT_TRUE(r.block_dim.x == block.x && r.block_dim.y == block.y && r.block_dim.z == block.z);
              EXPECT_TRUE(r.grid_dim.x == grid.x && r.grid_dim.y == grid.y && r.grid_dim.z == grid.z);
            }
}

INSTANTIATE_TEST_SUITE_P(Shapes, HostRuntimeLaunch,
                         ::testing::Values(std::make_pair(dim3(1), dim3(1)), std::make_pair(dim3(3), dim3(7)),
                                           std::make_pair(dim3(2, 3, 2), dim3(3, 2, 2)),
                                           std::make_pair(dim3(129), dim3(128)),
                                           std::make_pair(dim3(1), dim3(1024)), std::make_pair(dim3(1000), dim3(33))));

ZEMCU_KERNEL void count_kf(int* hits) { hits[blockIdx.x * blockDim.x + threadIdx.x] += 1; }

TEST(HostRuntimeLaunchChecks, InvalidConfigurationsRunNoThread) {
  const std::pair<dim3, dim3> shapes[] = {
      {dim3(0), dim3(1)},           {dim3(1), dim3(0)},          {dim3(1), dim3(1025)},
      {dim3(1), dim3(32, 32, 2)},   {dim3(1), dim3(1, 1, 65)},   {dim3(1, 65536), dim3(1)},
      {dim3(1, 1, 65536), dim3(1)}, {dim3(0x80000000u), dim3(1)},
  };
  int hits[1] = {0};
  for (const auto& s : shapes) {
    zemcuda::launch(s.first, s.second, count_kf, hits);
    EXPECT_EQ(cudaGetLastError(), cudaErrorInvalidConfiguration)
        << s.first.x << "," << s.first.y << "," << s.first.z << " x " << s.second.x << "," << s.second.y << ","
        << s.second.z;
    EXPECT_EQ(cudaGetLastError(), cudaSuccess);
  }
  EXPECT_EQ(hits[0], 0);
}

// Thread 0 of the grid holds its CPU thread until a grid thread on another CPU thread has
// run (or two seconds pass): only a launch that spreads its ranges over the pool lets it go.
struct company {
  std::atomic<bool> first_started{false};
  std::thread::id first;
  std::atomic<bool> met{false};
};

ZEMCU_KERNEL void wait_for_company_kf(company* c) {
  if (blockIdx.x == 0 && threadIdx.x == 0) {
    c->first = std::this_thread::get_id();
    c->first_started = true;
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (!c->met && std::chrono::steady_clock::now() < give_up) std::this_thread::yield();
  } else if (c->first_started && std::this_thread::get_id() != c->first) {
    c->met = true;
  }
}

TEST(HostRuntimeLaunchChecks, LargeGridsSpreadOverThePool) {
  if (zemcuda::hostrt::worker_count() < 2) GTEST_SKIP() << "one hardware thread";
  company c;
  zemcuda::launch(dim3(64), dim3(256), wait_for_company_kf, &c);
  EXPECT_TRUE(c.met);
}

// Thread 0 holds its CPU thread until a thread of the same worker's share, but of a
// later part, has run elsewhere (or two seconds pass).
struct held_share {
  std::atomic<bool> first_started{false};
  std::thread::id first;
  unsigned share_end;
  std::atomic<bool> helped{false};
};

ZEMCU_KERNEL void hold_first_part_kf(held_share* h) {
  const unsigned g = blockIdx.x * blockDim.x + threadIdx.x;
  if (g == 0) {
    h->first = std::this_thread::get_id();
    h->first_started = true;
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (!h->helped && std::chrono::steady_clock::now() < give_up) std::this_thread::yield();
  } else if (g >= 1024 && g < h->share_end && h->first_started && std::this_thread::get_id() != h->first) {
    h->helped = true;
  }
}

// A grid of 16 parts of 1024 threads per worker: each worker owns 16 consecutive parts,
// and those of a worker that is held up are taken by the others once they are done.
TEST(HostRuntimeLaunchChecks, AHeldWorkersPartsAreTakenByOthers) {
  const int workers = zemcuda::hostrt::worker_count();
  if (workers < 2) GTEST_SKIP() << "one hardware thread";
  held_share h;
  h.share_end = 16 * 1024;
  zemcuda::launch(dim3(16 * unsigned(workers)), dim3(1024), hold_first_part_kf, &h);
  EXPECT_EQ(cudaDeviceSynchronize(), cudaSuccess);
  EXPECT_TRUE(h.helped);
}

ZEMCU_KERNEL void record_cpu_thread_kf(std::thread::id* out) {
  out[blockIdx.x * blockDim.x + threadIdx.x] = std::this_thread::get_id();
}

TEST(HostRuntimeLaunchChecks, WorkerLimitCapsTheThreadsOfAGrid) {
  const int pool = zemcuda::hostrt::worker_count();
  for (int cap : {1, 2}) {
    zemcuda::hostrt::set_worker_limit(cap);
    EXPECT_EQ(zemcuda::hostrt::worker_count(), std::min(cap, pool));
    std::vector<std::thread::id> ran(64 * 256);
    zemcuda::launch(dim3(64), dim3(256), record_cpu_thread_kf, ran.data());
    std::sort(ran.begin(), ran.end());
    EXPECT_LE(std::unique(ran.begin(), ran.end()) - ran.begin(), cap);
    if (cap == 1) EXPECT_EQ(ran.front(), std::this_thread::get_id());
  }
  zemcuda::hostrt::set_worker_limit(0);
  EXPECT_EQ(zemcuda::hostrt::worker_count(), pool);
  // Workers set aside by the limit take part again once it is lifted.
  if (pool >= 2) {
    company c;
    zemcuda::launch(dim3(64), dim3(256), wait_for_company_kf, &c);
    EXPECT_TRUE(c.met);
  }
}

// The pool has one worker per CPU the process may run on; ctest also runs this under
// taskset with a single CPU.
TEST(HostRuntimePool, SizedByTheAffinityMask) {
  cpu_set_t set;
  CPU_ZERO(&set);
  ASSERT_EQ(sched_getaffinity(0, sizeof(set), &set), 0);
  EXPECT_EQ(zemcuda::hostrt::worker_count(), CPU_COUNT(&set));
}

ZEMCU_KERNEL void throwing_kf(int fail_at) {
  if (int(blockIdx.x * blockDim.x + threadIdx.x) == fail_at) throw std::runtime_error("fault");
}

TEST(HostRuntimeLaunchChecks, AnExceptionInAKernelIsALaunchFailure) {
  for (int total : {1, 4096}) {
    zemcuda::launch(dim3(total / 16 + 1), dim3(16), throwing_kf, total - 1);
    EXPECT_EQ(cudaDeviceSynchronize(), cudaErrorLaunchFailure);
    EXPECT_EQ(cudaGetLastError(), cudaErrorLaunchFailure);
    EXPECT_EQ(cudaDeviceSynchronize(), cudaSuccess);
  }
}

ZEMCU_KERNEL void in_kernel_kf(int* out) { out[threadIdx.x] = zemcuda::zemcu_in_kernel() ? 1 : 0; }

TEST(HostRuntimeLaunchChecks, KernelsKnowTheyRunInAKernel) {
  std::vector<int> out(512, -1);
  EXPECT_FALSE(zemcuda::zemcu_in_kernel());
  zemcuda::launch(dim3(1), dim3(512), in_kernel_kf, out.data());
  for (int v : out) ASSERT_EQ(v, 1);
  EXPECT_FALSE(zemcuda::zemcu_in_kernel());
}

}  // namespace
