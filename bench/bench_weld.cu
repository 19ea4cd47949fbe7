// weld_meshes on large chunk meshes: a dense gyroid on a 512^3 grid (46 million triangles
// in all, about as many as bench_dask.py's 256^3 noise volume) meshed with keys as two
// halves along z, and as eight octants, once per run; the halves welded by the pairwise
// weld and the octants by the tree, on 1, 2, 4, 8 and every hardware thread
// (state.range(0), 0 for all). The one-thread rows are the serial weld that the others are
// measured against.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "fracls/zemcufracls_fields.cuh"
#include "fracls/zemcufracls_mesher.cuh"
#include "fracls/zemcufracls_weld.cuh"

namespace {

using namespace zemcuda::fractallevelset;

constexpr int cells = 512;

// The blocks of the gyroid's cells^3 grid cut in two along each axis of `axes`.
const std::vector<indexed_mesh>& gyroid_blocks(int axes) {
  static std::vector<indexed_mesh> halves, octants;
  std::vector<indexed_mesh>& blocks = axes == 1 ? halves : octants;
  if (blocks.empty()) {
    const gyroid_field f{1.35f, 0.0f};
    const mesh_grid g = default_grid(f, cells);
    const int cuts = 1 << axes;
    blocks.resize(std::size_t(cuts));
    for (int b = 0; b < cuts; ++b) {
      mesh_options o;
      o.keys = true;
      const std::int64_t lower[3] = {(axes == 3 ? b & 1 : 0) * cells / 2, (axes == 3 ? b >> 1 & 1 : 0) * cells / 2,
                                     (axes == 3 ? b >> 2 : b) * cells / 2};
      o.cells = cell_box{{lower[0], lower[1], lower[2]},
                         {axes == 3 ? lower[0] + cells / 2 : cells, axes == 3 ? lower[1] + cells / 2 : cells,
                          lower[2] + cells / 2}};
      if (mesh_function(f, g, blocks[std::size_t(b)], o) != mesh_ok) blocks.clear();
    }
  }
  return blocks;
}

void report(benchmark::State& state, const indexed_mesh& out) {
  state.counters["triangles"] = double(out.triangle_count());
  state.SetItemsProcessed(state.iterations() * out.triangle_count());
}

void BM_WeldHalves(benchmark::State& state) {
  const std::vector<indexed_mesh>& blocks = gyroid_blocks(1);
  if (blocks.empty()) return state.SkipWithError("meshing the blocks failed");
  indexed_mesh out;
  for (auto _ : state)
    if (weld_meshes(blocks[0], blocks[1], out, int(state.range(0))) != mesh_ok) state.SkipWithError("weld failed");
  report(state, out);
}
BENCHMARK(BM_WeldHalves)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_WeldOctants(benchmark::State& state) {
  const std::vector<indexed_mesh>& blocks = gyroid_blocks(3);
  if (blocks.empty()) return state.SkipWithError("meshing the blocks failed");
  std::vector<const indexed_mesh*> parts;
  for (const indexed_mesh& b : blocks) parts.push_back(&b);
  indexed_mesh out;
  for (auto _ : state)
    if (weld_meshes(parts.data(), parts.size(), out, int(state.range(0))) != mesh_ok)
      state.SkipWithError("weld failed");
  report(state, out);
}
BENCHMARK(BM_WeldOctants)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
