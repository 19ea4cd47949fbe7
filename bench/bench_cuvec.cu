// cuvec3f arithmetic in a host loop and in a kernel, beside the same formulas written
// out by hand on a plain record of three floats: the generic component layer should
// cost nothing.

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "core/zemcu_gridstride_walk.cuh"
#include "linalg/cuvec3f.cuh"

namespace {

using zemcuda::cuvec3f;

constexpr int elements = 1 << 20;

// One step of mesher-like work: a normal from two edges, normalised, and the
// projection of an edge onto it.
ZEMCU_HOSTDEVICE inline cuvec3f cuvec_step(const cuvec3f& a, const cuvec3f& b) {
  const cuvec3f n = zemcuda::cuvec3f_normalize(zemcuda::cuvec3f_cross(a, b));
  return zemcuda::cuvec3f_proj(a - b, n) + a * 0.5f;
}

struct float3_peer {
  float x, y, z;
};

ZEMCU_HOSTDEVICE inline float3_peer peer_normalize(const float3_peer& c) {
  const float len = sqrtf(c.x * c.x + c.y * c.y + c.z * c.z);
  if (len > 0) return {c.x / len, c.y / len, c.z / len};
  return {0, 0, 0};
}

// The projection normalises its direction again, as cuvec3f_proj does.
ZEMCU_HOSTDEVICE inline float3_peer peer_step(const float3_peer& a, const float3_peer& b) {
  const float3_peer n = peer_normalize({a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x});
  const float3_peer d{a.x - b.x, a.y - b.y, a.z - b.z};
  const float3_peer u = peer_normalize(n);
  const float t = d.x * u.x + d.y * u.y + d.z * u.z;
  return {u.x * t + a.x * 0.5f, u.y * t + a.y * 0.5f, u.z * t + a.z * 0.5f};
}

template <class V>
std::vector<V> random_points(std::uint32_t seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> u(-1.0f, 1.0f);
  std::vector<V> v(elements);
  for (V& e : v) e = V{u(rng), u(rng), u(rng)};
  return v;
}

template <class V, V (*step)(const V&, const V&)>
void BM_HostLoop(benchmark::State& state) {
  const std::vector<V> a = random_points<V>(1), b = random_points<V>(2);
  std::vector<V> out(elements);
  for (auto _ : state) {
    for (int i = 0; i < elements; ++i) out[i] = step(a[i], b[i]);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * elements);
}
BENCHMARK(BM_HostLoop<cuvec3f, cuvec_step>)->Name("BM_Cuvec3fHostLoop")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HostLoop<float3_peer, peer_step>)->Name("BM_Float3PeerHostLoop")->Unit(benchmark::kMillisecond);

template <class V, V (*step)(const V&, const V&)>
struct pair_step {
  const V* a;
  const V* b;
  V* out;
  ZEMCU_HOSTDEVICE void operator()(std::int64_t i) const { out[i] = step(a[i], b[i]); }
};

template <class V, V (*step)(const V&, const V&)>
ZEMCU_KERNEL void step_kf(const V* a, const V* b, V* out, int n) {
  zemcuda::grid_stride_for_each(n, pair_step<V, step>{a, b, out});
}

template <class V, V (*step)(const V&, const V&)>
void BM_Kernel(benchmark::State& state) {
  const std::vector<V> a = random_points<V>(1), b = random_points<V>(2);
  const std::size_t bytes = sizeof(V) * elements;
  V *da = nullptr, *db = nullptr, *dout = nullptr;
  cudaMalloc(&da, bytes);
  cudaMalloc(&db, bytes);
  cudaMalloc(&dout, bytes);
  cudaMemcpy(da, a.data(), bytes, cudaMemcpyHostToDevice);
  cudaMemcpy(db, b.data(), bytes, cudaMemcpyHostToDevice);
  for (auto _ : state) {
    zemcuda::launch(dim3(256), dim3(256), step_kf<V, step>, static_cast<const V*>(da),
                    static_cast<const V*>(db), dout, elements);
    cudaDeviceSynchronize();
  }
  if (cudaGetLastError() != cudaSuccess) state.SkipWithError("kernel failed");
  cudaFree(da);
  cudaFree(db);
  cudaFree(dout);
  state.SetItemsProcessed(state.iterations() * elements);
}
BENCHMARK(BM_Kernel<cuvec3f, cuvec_step>)
    ->Name("BM_Cuvec3fKernel")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_Kernel<float3_peer, peer_step>)
    ->Name("BM_Float3PeerKernel")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
