// Device buffer reductions and fills over 2^24 and 2^27 floats (the argument) on the CPU
// stand-in, in GB/s of buffer bytes, beside peers on the same machine in the same run:
//  - a read bound: every worker thread XORs the bits of its contiguous chunk (the
//    compiler vectorises it), as fast as this machine streams the buffer in;
//  - a plain std::thread reduction and fill over contiguous chunks, and memset;
//  - std::reduce and std::minmax_element with par_unseq, on TBB, when TBB is found
//    (ZEMCU_BENCH_TBB);
//  - Thrust's reduce, minmax_element and fill with its OpenMP host backend, when the
//    CUDA toolkit's headers are present (ZEMCU_BENCH_THRUST_OMP).
// The worker count is the stand-in's, so every contender has the same cores.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <vector>

#include "arrays/zemcuarray_dops.cuh"
#include "bench_peers.hpp"
#include "core/zemcu_device_buffer.cuh"

#if defined(ZEMCU_BENCH_THRUST_OMP)
#include "bench_arrays_thrust.hpp"
#endif
#if defined(ZEMCU_BENCH_TBB)
#include "bench_arrays_tbb.hpp"
#endif

namespace {

using zemcuda::bench::on_threads;
using zemcuda::bench::peer_threads;

// A buffer of n floats in device memory, filled with values whose sum is exact; made
// once per size and kept for the whole run, since 2^27 floats take a while to fill. The
// benchmarks that write use scratch_buffer, so that every reader sees these values.
const float* float_buffer(int n) {
  static std::map<int, std::unique_ptr<zemcuda::device_buffer<float>>> buffers;
  auto& buffer = buffers[n];
  if (buffer == nullptr) {
    buffer = std::make_unique<zemcuda::device_buffer<float>>(std::size_t(n));
    std::vector<float> x(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) x[std::size_t(i)] = float(i % 1024) * 0.25f;
    cudaMemcpy(buffer->get(), x.data(), buffer->bytes(), cudaMemcpyHostToDevice);
  }
  return buffer->get();
}

// A buffer of n floats for the benchmarks that write, one per size for the whole run.
float* scratch_buffer(int n) {
  static std::map<int, std::unique_ptr<zemcuda::device_buffer<float>>> buffers;
  auto& buffer = buffers[n];
  if (buffer == nullptr) buffer = std::make_unique<zemcuda::device_buffer<float>>(std::size_t(n));
  return buffer->get();
}

int elements(const benchmark::State& state) { return int(state.range(0)); }

void count_bytes(benchmark::State& state) {
  state.SetBytesProcessed(state.iterations() * std::int64_t(elements(state)) * std::int64_t(sizeof(float)));
}

// Both sizes for every benchmark: 2^24 floats (64 MiB) and 2^27 (512 MiB).
void sizes(benchmark::internal::Benchmark* b) {
  b->ArgName("n")->Arg(1 << 24)->Arg(1 << 27)->Unit(benchmark::kMillisecond)->UseRealTime();
}

// A reduction, the library's or a peer's, one benchmark each: Reduce(x, n) returns the
// sum, Minmax(x, n, &lo, &hi) finds both extremes.
template <float (*Reduce)(const float*, int)>
void BM_Reduce(benchmark::State& state) {
  const int n = elements(state);
  const float* x = float_buffer(n);
  for (auto _ : state) benchmark::DoNotOptimize(Reduce(x, n));
  count_bytes(state);
}

template <void (*Minmax)(const float*, int, float*, float*)>
void BM_Minmax(benchmark::State& state) {
  const int n = elements(state);
  const float* x = float_buffer(n);
  float lo = 0, hi = 0;
  for (auto _ : state) {
    Minmax(x, n, &lo, &hi);
    benchmark::DoNotOptimize(lo);
    benchmark::DoNotOptimize(hi);
  }
  count_bytes(state);
}

void BM_ReadBound(benchmark::State& state) {
  const int n = elements(state);
  const auto* bits = reinterpret_cast<const std::uint32_t*>(float_buffer(n));
  const int threads = peer_threads();
  std::vector<std::uint32_t> out(threads);
  for (auto _ : state) {
    on_threads(threads, n, [&](int t, std::int64_t begin, std::int64_t end) {
      std::uint32_t acc = 0;
      for (std::int64_t i = begin; i < end; ++i) acc ^= bits[i];
      out[t] = acc;
    });
    benchmark::DoNotOptimize(out.data());
  }
  count_bytes(state);
}
BENCHMARK(BM_ReadBound)->Apply(sizes);

BENCHMARK(BM_Reduce<zemcuda::dbuff_sum<float>>)->Name("BM_DbuffSum")->Apply(sizes);

void BM_StdThreadSum(benchmark::State& state) {
  const int n = elements(state);
  const float* x = float_buffer(n);
  const int threads = peer_threads();
  std::vector<float> partial(threads);
  for (auto _ : state) {
    on_threads(threads, n, [&](int t, std::int64_t begin, std::int64_t end) {
      float s = 0.0f;
      for (std::int64_t i = begin; i < end; ++i) s += x[i];
      partial[t] = s;
    });
    float s = 0.0f;
    for (float p : partial) s += p;
    benchmark::DoNotOptimize(s);
  }
  count_bytes(state);
}
BENCHMARK(BM_StdThreadSum)->Apply(sizes);

BENCHMARK(BM_Minmax<zemcuda::dbuff_minmax<float>>)->Name("BM_DbuffMinmax")->Apply(sizes);

// Second argument: blocks of 512 threads. 256 is the library's default shape (at 2^24
// each thread has 128 elements 512 KiB apart); 0 stands for n / 512 blocks, one element
// per thread.
void BM_DbuffSetall(benchmark::State& state) {
  const int n = elements(state);
  float* x = scratch_buffer(n);
  const int blocks = state.range(1) > 0 ? int(state.range(1)) : n / 512;
  for (auto _ : state) {
    zemcuda::dbuff_setall(x, n, 1.5f, blocks, 512);
    benchmark::ClobberMemory();
  }
  count_bytes(state);
}
BENCHMARK(BM_DbuffSetall)
    ->ArgNames({"n", "blocks"})
    ->ArgsProduct({{1 << 24, 1 << 27}, {zemcuda::zemcu_defnblocks, 0}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_StdThreadFill(benchmark::State& state) {
  const int n = elements(state);
  float* x = scratch_buffer(n);
  const int threads = peer_threads();
  for (auto _ : state) {
    on_threads(threads, n, [&](int, std::int64_t begin, std::int64_t end) {
      for (std::int64_t i = begin; i < end; ++i) x[i] = 1.5f;
    });
    benchmark::ClobberMemory();
  }
  count_bytes(state);
}
BENCHMARK(BM_StdThreadFill)->Apply(sizes);

// memset of the same bytes on one thread: the single-stream write rate.
void BM_MemsetBuffer(benchmark::State& state) {
  const int n = elements(state);
  float* x = scratch_buffer(n);
  int value = 0;
  for (auto _ : state) {
    std::memset(x, ++value & 0xFF, std::size_t(n) * sizeof(float));
    benchmark::ClobberMemory();
  }
  count_bytes(state);
}
BENCHMARK(BM_MemsetBuffer)->Apply(sizes);

#if defined(ZEMCU_BENCH_TBB)
BENCHMARK(BM_Reduce<zemcuda::bench::tbb_reduce>)->Name("BM_TbbReduce")->Apply(sizes);
BENCHMARK(BM_Minmax<zemcuda::bench::tbb_minmax>)->Name("BM_TbbMinmax")->Apply(sizes);
#endif

#if defined(ZEMCU_BENCH_THRUST_OMP)
BENCHMARK(BM_Reduce<zemcuda::bench::thrust_omp_reduce>)->Name("BM_ThrustOmpReduce")->Apply(sizes);
BENCHMARK(BM_Minmax<zemcuda::bench::thrust_omp_minmax>)->Name("BM_ThrustOmpMinmax")->Apply(sizes);

void BM_ThrustOmpFill(benchmark::State& state) {
  const int n = elements(state);
  float* x = scratch_buffer(n);
  for (auto _ : state) {
    zemcuda::bench::thrust_omp_fill(x, n, 1.5f);
    benchmark::ClobberMemory();
  }
  count_bytes(state);
}
BENCHMARK(BM_ThrustOmpFill)->Apply(sizes);
#endif

}  // namespace
