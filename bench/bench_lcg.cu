// The LCG device fills and the float hashes. dbuff_rand_dpr32 and dbuff_rand_dpr32n fill
// 16,777,216 floats on their default 256 x 512 threads (on the CPU stand-in: its kernel
// pool), beside the same uniform fill by std::minstd_rand, the standard library's LCG,
// one engine per hardware thread. fhash1d_su and fhash3d_su hash 1,048,576 points (a
// 1024 x 1024 grid for the latter) on one thread, beside one std::minstd_rand draw per
// point. Each reports elements per second.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "arrays/zemcuarray_dops_lcg.cuh"
#include "bench_peers.hpp"
#include "core/zemcu_device_buffer.cuh"
#include "random/zemcufhash.cuh"

namespace {

constexpr std::int32_t elements = 16777216;
constexpr int side = 1024;
constexpr std::int32_t points = side * side;

void report(benchmark::State& state, std::int64_t per_iteration = elements) {
  state.SetItemsProcessed(state.iterations() * per_iteration);
}

template <void (*Fill)(float*, int, std::int32_t*, int, int)>
void BM_DbuffLcgFill(benchmark::State& state) {
  zemcuda::device_buffer<float> buffer(elements);
  std::int32_t seed = 15;
  for (auto _ : state) Fill(buffer.get(), elements, &seed, zemcuda::zemcu_defnblocks, zemcuda::zemcu_defnthreads);
  report(state);
}
BENCHMARK_TEMPLATE(BM_DbuffLcgFill, zemcuda::dbuff_rand_dpr32)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_TEMPLATE(BM_DbuffLcgFill, zemcuda::dbuff_rand_dpr32n)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_MinstdRandThreadedFill(benchmark::State& state) {
  std::vector<float> buffer(elements);
  const int threads = zemcuda::bench::peer_threads();
  std::uint32_t round = 0;
  for (auto _ : state) {
    ++round;
    zemcuda::bench::on_threads(threads, elements, [&](int t, std::int64_t begin, std::int64_t end) {
      std::minstd_rand engine(round * 1000u + std::uint32_t(t) + 1u);
      for (std::int64_t i = begin; i < end; ++i) buffer[std::size_t(i)] = float(engine()) * 4.656613e-10f;
    });
    benchmark::ClobberMemory();
  }
  report(state);
}
BENCHMARK(BM_MinstdRandThreadedFill)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Fhash1d(benchmark::State& state) {
  for (auto _ : state) {
    float sum = 0.0f;
    for (int i = 0; i < points; ++i) sum += zemcuda::random::fhash::fhash1d_su(float(i) * 0.37f);
    benchmark::DoNotOptimize(sum);
  }
  report(state, points);
}
BENCHMARK(BM_Fhash1d)->Unit(benchmark::kMillisecond);

void BM_Fhash3d(benchmark::State& state) {
  for (auto _ : state) {
    float sum = 0.0f;
    for (int y = 0; y < side; ++y)
      for (int x = 0; x < side; ++x) sum += zemcuda::random::fhash::fhash3d_su(float(x), float(y), 0.5f);
    benchmark::DoNotOptimize(sum);
  }
  report(state, points);
}
BENCHMARK(BM_Fhash3d)->Unit(benchmark::kMillisecond);

void BM_MinstdRandDraws(benchmark::State& state) {
  std::minstd_rand engine(1u);
  for (auto _ : state) {
    float sum = 0.0f;
    for (int i = 0; i < points; ++i) sum += float(engine()) * 4.656613e-10f;
    benchmark::DoNotOptimize(sum);
  }
  report(state, points);
}
BENCHMARK(BM_MinstdRandDraws)->Unit(benchmark::kMillisecond);

}  // namespace
