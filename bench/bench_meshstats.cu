// measure_mesh on large welded meshes from the whole-grid mesher: a torus at 256^3 cells
// and a sphere at 512^3 (the program's sphere volume makes the same 11.3 M triangles),
// beside a peer that only sorts the mesh's directed edges as 64-bit keys, the classic way
// of finding shared edges; and mesh_stats_builder on the same meshes in the mesher's
// pieces, as the program measures them. Each reports triangles per second.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

#include "fracls/zemcufracls_fields.cuh"
#include "fracls/zemcufracls_mesher.cuh"
#include "fracls/zemcufracls_meshstats.cuh"

namespace {

using namespace zemcuda::fractallevelset;

// Argument 0: the torus at 256^3; argument 1: the sphere at 512^3, meshed once each into a
// Target (an indexed_mesh, or a sink).
template <class Target>
const Target& meshed(std::int64_t which) {
  static const Target torus = [] {
    Target t;
    const torus_field f;
    mesh_function(f, default_grid(f, 256), t);
    return t;
  }();
  if (which == 0) return torus;
  static const Target sphere = [] {
    Target t;
    const sphere_field f;
    mesh_function(f, default_grid(f, 512), t);
    return t;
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
  const indexed_mesh& m = meshed<indexed_mesh>(state.range(0));
  if (m.triangles.empty()) state.SkipWithError("the mesher failed");
  for (auto _ : state) {
    const mesh_stats s = measure_mesh(m);
    benchmark::DoNotOptimize(s);
  }
  report(state, m);
}
BENCHMARK(BM_MeasureMesh)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_MeasureMeshSortPeer(benchmark::State& state) {
  const indexed_mesh& m = meshed<indexed_mesh>(state.range(0));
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

// The pieces of a mesher's run, kept: each piece's vertices and triangles copied out of
// the mesher's buffers.
struct recorded_pieces final : mesh_sink {
  struct kept {
    mesh_piece piece;
    std::vector<zemcuda::cuvec3f> vertices;
    std::vector<std::array<std::int32_t, 3>> triangles;
  };
  std::vector<kept> pieces;
  std::int64_t triangles = 0;

  bool take(const mesh_piece& p) override {
    kept k;
    k.piece = p;
    k.vertices.assign(p.vertices, p.vertices + p.vertex_count);
    k.triangles.assign(p.triangles, p.triangles + p.triangle_count);
    k.piece.vertices = k.vertices.data();
    k.piece.triangles = k.triangles.data();
    k.piece.keys = nullptr;
    triangles += p.triangle_count;
    pieces.push_back(std::move(k));
    return true;
  }
};

void BM_MeshStatsBuilder(benchmark::State& state) {
  const recorded_pieces& r = meshed<recorded_pieces>(state.range(0));
  for (auto _ : state) {
    mesh_stats_builder builder;
    for (const recorded_pieces::kept& k : r.pieces)
      if (!builder.take(k.piece)) state.SkipWithError("a piece was refused");
    const mesh_stats s = builder.finish();
    benchmark::DoNotOptimize(s);
  }
  state.SetLabel(state.range(0) == 0 ? "torus 256^3" : "sphere 512^3");
  state.SetItemsProcessed(state.iterations() * r.triangles);
  state.counters["pieces"] = double(r.pieces.size());
}
BENCHMARK(BM_MeshStatsBuilder)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
