// measure_mesh on large welded meshes from the whole-grid mesher: a torus at 256^3 cells
// and a sphere at 512^3 (the program's sphere volume makes the same 11.3 M triangles),
// beside a peer that only sorts the mesh's directed edges as 64-bit keys, the classic way
// of finding shared edges. Each reports triangles per second.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "fracls/zemcufracls_fields.cuh"
#include "fracls/zemcufracls_mesher.cuh"
#include "fracls/zemcufracls_meshstats.cuh"

namespace {

using namespace zemcuda::fractallevelset;

// Argument 0: the torus at 256^3; argument 1: the sphere at 512^3. Meshed once each.
const indexed_mesh& welded_mesh(std::int64_t which) {
  static const indexed_mesh torus = [] {
    indexed_mesh m;
    const torus_field f;
    mesh_function(f, default_grid(f, 256), m);
    return m;
  }();
  if (which == 0) return torus;
  static const indexed_mesh sphere = [] {
    indexed_mesh m;
    const sphere_field f;
    mesh_function(f, default_grid(f, 512), m);
    return m;
  }();
  return sphere;
}

void report(benchmark::State& state, const indexed_mesh& m) {
  state.SetLabel(state.range(0) == 0 ? "torus 256^3" : "sphere 512^3");
  state.SetItemsProcessed(state.iterations() * m.triangle_count());
  state.counters["triangles"] = double(m.triangle_count());
  state.counters["vertices"] = double(m.vertex_count());
}

void BM_MeasureMesh(benchmark::State& state) {
  const indexed_mesh& m = welded_mesh(state.range(0));
  if (m.triangles.empty()) state.SkipWithError("the mesher failed");
  for (auto _ : state) {
    const mesh_stats s = measure_mesh(m);
    benchmark::DoNotOptimize(s);
  }
  report(state, m);
}
BENCHMARK(BM_MeasureMesh)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_MeasureMeshSortPeer(benchmark::State& state) {
  const indexed_mesh& m = welded_mesh(state.range(0));
  std::vector<std::uint64_t> directed(3 * m.triangles.size());
  for (auto _ : state) {
    std::size_t e = 0;
    for (const auto& t : m.triangles)
      for (int c = 0; c < 3; ++c)
        directed[e++] = std::uint64_t(std::uint32_t(t[c])) << 32 | std::uint32_t(t[(c + 1) % 3]);
    std::sort(directed.begin(), directed.end());
    benchmark::DoNotOptimize(directed.data());
  }
  report(state, m);
}
BENCHMARK(BM_MeasureMeshSortPeer)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
