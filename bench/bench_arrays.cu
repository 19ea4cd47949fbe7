// Device buffer reductions and fills over 16,777,216 floats on the CPU stand-in, in
// GB/s of buffer bytes, beside peers on the same machine in the same run:
//  - a read bound: every worker thread XORs the bits of its contiguous chunk (the
//    compiler vectorises it), as fast as this machine streams the buffer in;
//  - a plain std::thread reduction and fill over contiguous chunks;
//  - Thrust's reduce, minmax_element and fill with its OpenMP host backend, when the
//    CUDA toolkit's headers are present (ZEMCU_BENCH_THRUST_OMP).
// The worker count is the stand-in's, so every contender has the same cores.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

#include "arrays/zemcuarray_dops.cuh"
#include "core/zemcu_device_buffer.cuh"
#include "bench_peers.hpp"

#if defined(ZEMCU_BENCH_THRUST_OMP)
#include "bench_arrays_thrust.hpp"
#endif

namespace {

using zemcuda::bench::on_threads;
using zemcuda::bench::peer_threads;

constexpr int elements = 16777216;

// The benchmark buffer in device memory, filled with values whose sum is exact.
struct float_buffer {
  zemcuda::device_buffer<float> device{std::size_t(elements)};
  float_buffer() {
    std::vector<float> x(elements);
    for (int i = 0; i < elements; ++i) x[i] = float(i % 1024) * 0.25f;
    cudaMemcpy(device.get(), x.data(), device.bytes(), cudaMemcpyHostToDevice);
  }
  float* data() const { return device.get(); }
};

void count_bytes(benchmark::State& state) {
  state.SetBytesProcessed(state.iterations() * std::int64_t(elements) * std::int64_t(sizeof(float)));
}

void BM_ReadBound(benchmark::State& state) {
  const float_buffer buffer;
  const int threads = peer_threads();
  const auto* bits = reinterpret_cast<const std::uint32_t*>(buffer.data());
  std::vector<std::uint32_t> out(threads);
  for (auto _ : state) {
    on_threads(threads, elements, [&](int t, std::int64_t begin, std::int64_t end) {
      std::uint32_t acc = 0;
      for (int i = begin; i < end; ++i) acc ^= bits[i];
      out[t] = acc;
    });
    benchmark::DoNotOptimize(out.data());
  }
  count_bytes(state);
}
BENCHMARK(BM_ReadBound)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_DbuffSum(benchmark::State& state) {
  const float_buffer buffer;
  for (auto _ : state) benchmark::DoNotOptimize(zemcuda::dbuff_sum(buffer.data(), elements));
  count_bytes(state);
}
BENCHMARK(BM_DbuffSum)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_StdThreadSum(benchmark::State& state) {
  const float_buffer buffer;
  const int threads = peer_threads();
  const float* x = buffer.data();
  std::vector<float> partial(threads);
  for (auto _ : state) {
    on_threads(threads, elements, [&](int t, std::int64_t begin, std::int64_t end) {
      float s = 0.0f;
      for (int i = begin; i < end; ++i) s += x[i];
      partial[t] = s;
    });
    float s = 0.0f;
    for (float p : partial) s += p;
    benchmark::DoNotOptimize(s);
  }
  count_bytes(state);
}
BENCHMARK(BM_StdThreadSum)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_DbuffMinmax(benchmark::State& state) {
  const float_buffer buffer;
  float lo = 0, hi = 0;
  for (auto _ : state) {
    zemcuda::dbuff_minmax(buffer.data(), elements, &lo, &hi);
    benchmark::DoNotOptimize(lo);
    benchmark::DoNotOptimize(hi);
  }
  count_bytes(state);
}
BENCHMARK(BM_DbuffMinmax)->Unit(benchmark::kMillisecond)->UseRealTime();

// Argument: blocks of 512 threads. 256 is the library's default shape (each thread 128
// elements 512 KiB apart); 32768 gives every thread one element.
void BM_DbuffSetall(benchmark::State& state) {
  const float_buffer buffer;
  const int blocks = int(state.range(0));
  for (auto _ : state) {
    zemcuda::dbuff_setall(buffer.data(), elements, 1.5f, blocks, 512);
    benchmark::ClobberMemory();
  }
  count_bytes(state);
}
BENCHMARK(BM_DbuffSetall)->Arg(zemcuda::zemcu_defnblocks)->Arg(elements / 512)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_StdThreadFill(benchmark::State& state) {
  const float_buffer buffer;
  float* x = buffer.data();
  const int threads = peer_threads();
  for (auto _ : state) {
    on_threads(threads, elements, [&](int, std::int64_t begin, std::int64_t end) {
      for (std::int64_t i = begin; i < end; ++i) x[i] = 1.5f;
    });
    benchmark::ClobberMemory();
  }
  count_bytes(state);
}
BENCHMARK(BM_StdThreadFill)->Unit(benchmark::kMillisecond)->UseRealTime();

#if defined(ZEMCU_BENCH_THRUST_OMP)
void BM_ThrustOmpReduce(benchmark::State& state) {
  const float_buffer buffer;
  const float* x = buffer.data();
  for (auto _ : state) benchmark::DoNotOptimize(zemcuda::bench::thrust_omp_reduce(x, elements));
  count_bytes(state);
}
BENCHMARK(BM_ThrustOmpReduce)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ThrustOmpMinmax(benchmark::State& state) {
  const float_buffer buffer;
  const float* x = buffer.data();
  float lo = 0, hi = 0;
  for (auto _ : state) {
    zemcuda::bench::thrust_omp_minmax(x, elements, &lo, &hi);
    benchmark::DoNotOptimize(lo);
    benchmark::DoNotOptimize(hi);
  }
  count_bytes(state);
}
BENCHMARK(BM_ThrustOmpMinmax)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ThrustOmpFill(benchmark::State& state) {
  const float_buffer buffer;
  float* x = buffer.data();
  for (auto _ : state) {
    zemcuda::bench::thrust_omp_fill(x, elements, 1.5f);
    benchmark::ClobberMemory();
  }
  count_bytes(state);
}
BENCHMARK(BM_ThrustOmpFill)->Unit(benchmark::kMillisecond)->UseRealTime();
#endif

}  // namespace
