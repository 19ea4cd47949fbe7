// The mesh writers on a welded torus of 1,000,000 triangles (500,000 vertices), each
// format into a file in $TMPDIR (or /tmp): bytes and triangles per second, the fsync
// and the rename included. bench/mesh_writers.py runs these rows beside trimesh's and
// numpy-stl's writers of the same torus.

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/stat.h>

#include "fracls/zemcufracls_meshio.cuh"

namespace {

using namespace zemcuda::fractallevelset;
using zemcuda::cuvec3f;

// The torus of radii 1 and 0.4 on a 1000 x 500 grid of its two angles, two triangles a
// grid square, the grid's rows and columns closed around.
const indexed_mesh& torus() {
  static const indexed_mesh mesh = [] {
    constexpr int U = 1000, V = 500;
    indexed_mesh m;
    for (int u = 0; u < U; ++u)
      for (int v = 0; v < V; ++v) {
        const double a = 2 * M_PI * u / U, b = 2 * M_PI * v / V;
        const double ring = 1 + 0.4 * std::cos(b);
        m.vertices.emplace_back(float(ring * std::cos(a)), float(ring * std::sin(a)), float(0.4 * std::sin(b)));
      }
    const auto at = [](int u, int v) { return std::int32_t((u % U) * V + v % V); };
    for (int u = 0; u < U; ++u)
      for (int v = 0; v < V; ++v) {
        m.triangles.push_back({at(u, v), at(u + 1, v), at(u + 1, v + 1)});
        m.triangles.push_back({at(u, v), at(u + 1, v + 1), at(u, v + 1)});
      }
    return m;
  }();
  return mesh;
}

void BM_WriteMesh(benchmark::State& state) {
  const mesh_format format = mesh_format(state.range(0));
  const char* names[] = {"binary STL", "ASCII STL", "PLY", "OBJ"};
  state.SetLabel(names[state.range(0)]);
  const char* tmp = std::getenv("TMPDIR");
  const std::string path = std::string(tmp != nullptr && tmp[0] != '\0' ? tmp : "/tmp") + "/zemcuda_bench_mesh";
  const indexed_mesh& mesh = torus();
  for (auto _ : state)
    if (write_mesh(mesh, path.c_str(), format) != 1) state.SkipWithError("write_mesh failed");
  struct stat info {};
  stat(path.c_str(), &info);
  std::remove(path.c_str());
  state.SetBytesProcessed(state.iterations() * std::int64_t(info.st_size));
  state.SetItemsProcessed(state.iterations() * mesh.triangle_count());
}
BENCHMARK(BM_WriteMesh)->DenseRange(0, 3)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
