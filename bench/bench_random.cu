// Random fills of 16,777,216 elements (the device fill and its std::thread peer also of
// 2^27): the multi-threaded host fills, the device fill on the CPU stand-in and a
// single-thread randf loop, beside a randf fill on std::threads, std::mt19937 with
// std::uniform_real_distribution, cuRAND's host generators (when the CUDA toolkit's
// library is linked, ZEMCU_BENCH_CURAND) and memset of the same bytes as the memory
// write bandwidth reference. Each reports elements and bytes per second.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "bench_peers.hpp"
#include "core/zemcu_device_buffer.cuh"
#include "random/zemcurandom1.cuh"
#include "random/zemcurandom1_dbuff.cuh"
#include "random/zemcurandom1_hbuff.cuh"

#if defined(ZEMCU_BENCH_CURAND)
// The few host-API entry points used here, declared directly: curand.h brings in the
// real CUDA runtime header, which cannot share a translation unit with the stand-in.
extern "C" {
struct curandGenerator_st;
int curandCreateGeneratorHost(curandGenerator_st** generator, int rng_type);
int curandSetPseudoRandomGeneratorSeed(curandGenerator_st* generator, unsigned long long seed);
int curandGenerateUniform(curandGenerator_st* generator, float* output, std::size_t n);
int curandDestroyGenerator(curandGenerator_st* generator);
}
#endif

namespace {

using namespace zemcuda::random;

constexpr std::int32_t elements = 16777216;

template <class T>
void report(benchmark::State& state) {
  state.SetItemsProcessed(state.iterations() * elements);
  state.SetBytesProcessed(state.iterations() * elements * std::int64_t(sizeof(T)));
}

// Argument: the host fill, hbuff_randf or hbuff_randnf.
template <int (*Fill)(float*, std::int32_t, xs64ss_state*)>
void BM_HostFill(benchmark::State& state) {
  std::vector<float> buffer(elements);
  xs64ss_state st(1u);
  for (auto _ : state) {
    benchmark::DoNotOptimize(Fill(buffer.data(), elements, &st));
    benchmark::ClobberMemory();
  }
  report<float>(state);
}
BENCHMARK_TEMPLATE(BM_HostFill, hbuff_randf)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_TEMPLATE(BM_HostFill, hbuff_randnf)->Unit(benchmark::kMillisecond)->UseRealTime();

// Argument: the element count, 2^24 or 2^27.
void BM_DbuffRandf(benchmark::State& state) {
  const auto n = std::int32_t(state.range(0));
  zemcuda::device_buffer<float> buffer{std::size_t(n)};
  xs64ss_state st(1u);
  for (auto _ : state) benchmark::DoNotOptimize(dbuff_randf(buffer.get(), n, &st));
  state.SetItemsProcessed(state.iterations() * n);
  state.SetBytesProcessed(state.iterations() * n * std::int64_t(sizeof(float)));
}
BENCHMARK(BM_DbuffRandf)->ArgName("n")->Arg(1 << 24)->Arg(1 << 27)->Unit(benchmark::kMillisecond)->UseRealTime();

// Peer of BM_DbuffRandf: the same work on one std::thread per worker of the stand-in,
// each drawing randf from a state of its own over a contiguous range.
void BM_StdThreadRandf(benchmark::State& state) {
  const auto n = std::int32_t(state.range(0));
  std::vector<float> buffer(static_cast<std::size_t>(n));
  float* x = buffer.data();
  const int threads = zemcuda::bench::peer_threads();
  std::vector<xs64ss_state> states(threads, xs64ss_state(1u));
  for (int t = 0; t < threads; ++t) rand_state_increment(t, &states[t]);
  for (auto _ : state) {
    zemcuda::bench::on_threads(threads, n, [&](int t, std::int64_t begin, std::int64_t end) {
      xs64ss_state st = states[t];
      for (std::int64_t i = begin; i < end; ++i) x[i] = randf(&st);
      states[t] = st;
    });
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * n);
  state.SetBytesProcessed(state.iterations() * n * std::int64_t(sizeof(float)));
}
BENCHMARK(BM_StdThreadRandf)->ArgName("n")->Arg(1 << 24)->Arg(1 << 27)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_RandfLoop(benchmark::State& state) {
  std::vector<float> buffer(elements);
  xs64ss_state st(1u);
  for (auto _ : state) {
    for (float& x : buffer) x = randf(&st);
    benchmark::ClobberMemory();
  }
  report<float>(state);
}
BENCHMARK(BM_RandfLoop)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Mt19937UniformReal(benchmark::State& state) {
  std::vector<float> buffer(elements);
  std::mt19937 engine(1u);
  std::uniform_real_distribution<float> uniform(0.0f, 1.0f);
  for (auto _ : state) {
    for (float& x : buffer) x = uniform(engine);
    benchmark::ClobberMemory();
  }
  report<float>(state);
}
BENCHMARK(BM_Mt19937UniformReal)->Unit(benchmark::kMillisecond)->UseRealTime();

#if defined(ZEMCU_BENCH_CURAND)
// Argument: the cuRAND generator type, 101 XORWOW or 161 Philox4x32-10.
void BM_CurandHostUniform(benchmark::State& state) {
  std::vector<float> buffer(elements);
  curandGenerator_st* generator = nullptr;
  if (curandCreateGeneratorHost(&generator, int(state.range(0))) != 0) {
    state.SkipWithError("curandCreateGeneratorHost failed");
    return;
  }
  curandSetPseudoRandomGeneratorSeed(generator, 1u);
  for (auto _ : state) {
    if (curandGenerateUniform(generator, buffer.data(), buffer.size()) != 0) {
      state.SkipWithError("curandGenerateUniform failed");
      break;
    }
    benchmark::ClobberMemory();
  }
  curandDestroyGenerator(generator);
  report<float>(state);
}
BENCHMARK(BM_CurandHostUniform)->ArgName("rng")->Arg(101)->Arg(161)->Unit(benchmark::kMillisecond)->UseRealTime();
#endif

void BM_MemsetRandomFillBytes(benchmark::State& state) {
  std::vector<float> buffer(elements);
  int value = 0;
  for (auto _ : state) {
    std::memset(buffer.data(), ++value & 0xFF, buffer.size() * sizeof(float));
    benchmark::ClobberMemory();
  }
  report<float>(state);
}
BENCHMARK(BM_MemsetRandomFillBytes)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
