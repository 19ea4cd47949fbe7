// Launch cost and grid throughput (on the host backend: of the CPU stand-in), beside a
// plain loop on as many std::threads and beside memset of the same bytes.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

#include "bench_peers.hpp"
#include "core/zemcu_device_buffer.cuh"
#include "core/zemcu_gridstride_walk.cuh"

namespace {

constexpr int elements = 16777216;

ZEMCU_KERNEL void empty_kf() {}

struct scale_step {
  float* x;
  float a;
  ZEMCU_HOSTDEVICE void operator()(std::int64_t i) const { x[i] = a * x[i]; }
};

ZEMCU_KERNEL void scale_kf(float* x, int n, float a) { zemcuda::grid_stride_for_each(n, scale_step{x, a}); }

void BM_LaunchOneThread(benchmark::State& state) {
  for (auto _ : state) {
    zemcuda::launch(dim3(1), dim3(1), empty_kf);
    cudaDeviceSynchronize();
  }
}
BENCHMARK(BM_LaunchOneThread);

// A grid-stride kernel over no elements: each part of the grid is one call that does
// nothing, so the time is the launch's own, handing a grid to the whole pool and waiting
// for it.
ZEMCU_KERNEL void no_elements_kf(float* x) { zemcuda::grid_stride_for_each_unordered(0, scale_step{x, 1.0f}); }

constexpr unsigned pool_grid_blocks = 64;  // of 256 threads: a part for every worker

void BM_LaunchPool(benchmark::State& state) {
  for (auto _ : state) {
    zemcuda::launch(dim3(pool_grid_blocks), dim3(256), no_elements_kf, nullptr);
    cudaDeviceSynchronize();
  }
}
BENCHMARK(BM_LaunchPool)->UseRealTime();

// A small grid-stride kernel (2^20 floats scaled, a few µs a worker) launched right
// after the previous one, or (argument) that many ms after it: long past the time the
// workers watch for work, so the launch pays for waking them.
ZEMCU_KERNEL void scale_blocks_kf(float* x, int n, float a) {
  zemcuda::grid_stride_for_each_unordered(n, scale_step{x, a});
}

void BM_LaunchPoolAfterIdle(benchmark::State& state) {
  constexpr int n = 1 << 20;
  zemcuda::device_buffer<float> x(n);
  cudaMemset(x.get(), 0, x.bytes());
  const auto idle = std::chrono::milliseconds(state.range(0));
  for (auto _ : state) {
    if (idle.count() > 0) std::this_thread::sleep_for(idle);
    const auto start = std::chrono::steady_clock::now();
    zemcuda::launch(dim3(pool_grid_blocks), dim3(256), scale_blocks_kf, x.get(), n, 1.0f);
    cudaDeviceSynchronize();
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
}
BENCHMARK(BM_LaunchPoolAfterIdle)->ArgName("idle_ms")->Arg(0)->Arg(2)->UseManualTime()->Unit(benchmark::kMicrosecond);

// Argument: blocks of 256 threads. elements / 256 blocks give one element per thread
// (consecutive threads stream through memory); 512 blocks give each thread 128 elements
// 512 KiB apart, a power-of-two stride whose lines compete for the same cache sets.
void BM_GridStrideScale(benchmark::State& state) {
  const std::vector<float> ones(elements, 1.0f);
  zemcuda::device_buffer<float> x(elements);
  cudaMemcpy(x.get(), ones.data(), x.bytes(), cudaMemcpyHostToDevice);
  const dim3 blocks(unsigned(state.range(0)));
  for (auto _ : state) {
    zemcuda::launch(blocks, dim3(256), scale_kf, x.get(), elements, 1.0000001f);
    cudaDeviceSynchronize();
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * elements * 2 * int64_t(sizeof(float)));
}
BENCHMARK(BM_GridStrideScale)->Arg(elements / 256)->Arg(512)->Arg(4099)->Unit(benchmark::kMillisecond)->UseRealTime();

// Peer: the same work in contiguous chunks on one std::thread per hardware thread, as
// many as the stand-in's pool has.
void BM_StdThreadScale(benchmark::State& state) {
  std::vector<float> x(elements, 1.0f);
  const int threads = zemcuda::bench::peer_threads();
  for (auto _ : state) {
    zemcuda::bench::on_threads(threads, elements, [&](int, std::int64_t begin, std::int64_t end) {
      for (std::int64_t i = begin; i < end; ++i) x[i] = 1.0000001f * x[i];
    });
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * elements * 2 * int64_t(sizeof(float)));
}
BENCHMARK(BM_StdThreadScale)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_MemsetSameBytes(benchmark::State& state) {
  std::vector<float> x(elements, 1.0f);
  for (auto _ : state) {
    std::memset(x.data(), 0, x.size() * sizeof(float));
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * elements * int64_t(sizeof(float)));
}
BENCHMARK(BM_MemsetSameBytes)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

// A host-to-device copy of the same bytes (the stand-in splits it over its pool), and its
// peer, std::memcpy on one thread, between the same kind of buffers.
void BM_MemcpyToDevice(benchmark::State& state) {
  const std::vector<float> host(elements, 1.0f);
  zemcuda::device_buffer<float> x(elements);
  for (auto _ : state) {
    cudaMemcpy(x.get(), host.data(), x.bytes(), cudaMemcpyHostToDevice);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * elements * 2 * int64_t(sizeof(float)));
}
BENCHMARK(BM_MemcpyToDevice)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_MemcpySameBytes(benchmark::State& state) {
  const std::vector<float> host(elements, 1.0f);
  std::vector<float> x(elements, 0.0f);
  for (auto _ : state) {
    std::memcpy(x.data(), host.data(), x.size() * sizeof(float));
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * elements * 2 * int64_t(sizeof(float)));
}
BENCHMARK(BM_MemcpySameBytes)->Unit(benchmark::kMillisecond)->UseRealTime();
