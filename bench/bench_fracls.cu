// The mesher's cell operations over a 128^3 grid of cells around a sphere: counting the
// triangles of every cell and filling them into one buffer at per-cell offsets, as a
// host loop on one thread and as a kernel (on the CPU stand-in in the host backend),
// beside a sweep that only reads the 15 values of every cell, the memory floor of any
// per-cell pass. Each reports cells per second. Then the whole-grid mesher (below).

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

#include "core/zemcu_constants.cuh"
#include "core/zemcu_device_buffer.cuh"
#include "core/zemcu_runtime.cuh"
#include "fracls/zemcufracls_fields.cuh"
#include "fracls/zemcufracls_mandelbulb_lanes.hpp"
#include "fracls/zemcufracls_mesher.cuh"
#include "fracls/zemcufracls_mesher_kernels.cuh"
#include "fracls/zemcufracls_mtcube.cuh"
#include "testkit/fracls_cell_kernels.cuh"
#include "testkit/fracls_grid.cuh"
#if defined(ZEMCU_BACKEND_HOST)
#include "hostrt/hostrt_control.hpp"
#endif

#if defined(ZEMCU_BACKEND_HOST)
#include "hostrt/hostrt_control.hpp"
#endif

namespace {

using namespace zemcuda::fractallevelset;
using zemcuda::cuvec3f;
namespace ft = zemcuda::fractallevelset::testing;

constexpr int grid = 128;

// A set of cells with the float offsets of their triangles in one buffer and the
// buffer's size.
struct cell_set {
  std::vector<mtcube> cells;
  std::vector<std::int32_t> offsets;
  std::int32_t floats = 0;

  explicit cell_set(std::vector<mtcube> c) : cells(std::move(c)) {
    offsets.reserve(cells.size());
    for (const mtcube& cell : cells) {
      offsets.push_back(floats);
      floats += 9 * cell.count_triangles();
    }
  }
  std::int32_t count() const { return std::int32_t(cells.size()); }
};

// Argument 0: the whole grid over [-1, 1]^3 of a sphere of radius 0.8, most of whose
// cells lie off the surface; argument 1: only its cells that have triangles. Built once.
const cell_set& cells_of(std::int64_t which) {
  static const std::vector<mtcube> grid_cells =
      ft::sample_grid(ft::sphere_sdf{cuvec3f(0.013f, -0.021f, 0.007f), 0.8f}, -1.0f, 1.0f, grid);
  static const cell_set all(grid_cells);
  static const cell_set surface([] {
    std::vector<mtcube> crossing;
    for (const mtcube& cell : grid_cells)
      if (cell.count_triangles() > 0) crossing.push_back(cell);
    return crossing;
  }());
  return which == 0 ? all : surface;
}

// The cells and offsets of a set copied to device memory, with room for the triangles.
struct device_cells {
  zemcuda::device_buffer<mtcube> cells;
  zemcuda::device_buffer<std::int32_t> offsets;
  zemcuda::device_buffer<std::int32_t> counts;
  zemcuda::device_buffer<float> triangles;

  explicit device_cells(const cell_set& g)
      : cells(g.cells.size()), offsets(g.offsets.size()), counts(g.cells.size()), triangles(std::size_t(g.floats)) {
    cudaMemcpy(cells.get(), g.cells.data(), cells.bytes(), cudaMemcpyHostToDevice);
    cudaMemcpy(offsets.get(), g.offsets.data(), offsets.bytes(), cudaMemcpyHostToDevice);
  }
};

// The library's default shape, with fewer blocks when there are fewer cells than
// threads: a thread without a cell would leave its share of the CPU pool idle.
dim3 blocks_for(std::int32_t cells) {
  const std::int32_t wanted = (cells + zemcuda::zemcu_defnthreads - 1) / zemcuda::zemcu_defnthreads;
  return dim3(unsigned(wanted < zemcuda::zemcu_defnblocks ? (wanted > 0 ? wanted : 1) : zemcuda::zemcu_defnblocks));
}

void report(benchmark::State& state, const cell_set& g) {
  state.SetItemsProcessed(state.iterations() * g.count());
  state.counters["cells"] = double(g.count());
  state.counters["triangles"] = double(g.floats / 9);
}

void BM_CellValuesSweep(benchmark::State& state) {
  const cell_set& g = cells_of(state.range(0));
  for (auto _ : state) {
    float sum = 0.0f;
    for (const mtcube& cell : g.cells)
      for (float f : cell.fvals) sum += f;
    benchmark::DoNotOptimize(sum);
  }
  report(state, g);
}
BENCHMARK(BM_CellValuesSweep)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CountTrianglesHost(benchmark::State& state) {
  const cell_set& g = cells_of(state.range(0));
  for (auto _ : state) {
    std::int64_t total = 0;
    for (const mtcube& cell : g.cells) total += cell.count_triangles();
    benchmark::DoNotOptimize(total);
  }
  report(state, g);
}
BENCHMARK(BM_CountTrianglesHost)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CountTrianglesKernel(benchmark::State& state) {
  const cell_set& g = cells_of(state.range(0));
  device_cells d(g);
  for (auto _ : state) {
    zemcuda::launch(blocks_for(g.count()), dim3(zemcuda::zemcu_defnthreads), ft::count_cells_kf,
                    static_cast<const mtcube*>(d.cells.get()), g.count(), d.counts.get());
    cudaDeviceSynchronize();
  }
  report(state, g);
}
BENCHMARK(BM_CountTrianglesKernel)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FillTrianglesHost(benchmark::State& state) {
  const cell_set& g = cells_of(state.range(0));
  std::vector<float> triangles(std::size_t(g.floats));
  for (auto _ : state) {
    std::int32_t pos = 0;
    for (const mtcube& cell : g.cells) cell.fill_trianglebuffer(triangles.data(), pos);
    benchmark::DoNotOptimize(pos);
    benchmark::ClobberMemory();
  }
  report(state, g);
}
BENCHMARK(BM_FillTrianglesHost)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FillTrianglesKernel(benchmark::State& state) {
  const cell_set& g = cells_of(state.range(0));
  device_cells d(g);
  for (auto _ : state) {
    zemcuda::launch(blocks_for(g.count()), dim3(zemcuda::zemcu_defnthreads), ft::fill_cells_kf,
                    static_cast<const mtcube*>(d.cells.get()), g.count(),
                    static_cast<const std::int32_t*>(d.offsets.get()), d.triangles.get());
    cudaDeviceSynchronize();
  }
  report(state, g);
}
BENCHMARK(BM_FillTrianglesKernel)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

// The whole-grid mesher on a sphere of radius 0.8 in [-1, 1]^3 (the peers' volume),
// from the function and from a sampled volume, on all of the stand-in's threads; the
// host path on one thread beside them; the Mandelbulb at 512^3, and at 256^3 on 1 to 15
// threads; the Mandelbulb's field alone, point by point and in lanes; and a 1024^3 sphere
// whose peak resident memory, beyond its output mesh, shows the slabs' working memory
// (run it alone: --benchmark_filter=MeshSphereMemory).
namespace mesher_bench {

using namespace zemcuda::fractallevelset;

// Samples of a field on the (n + 1)^3 corners of its default n^3 grid, in C order (the
// last axis fastest, as numpy lays out a[i, j, k]), sampled once per size, and the
// lattice that places them there.
template <class F>
const std::vector<float>& sampled_volume(const F& f, int n) {
  static std::vector<float> samples;
  static int sampled = 0;
  if (sampled != n) {
    const mesh_grid g = default_grid(f, n);
    const float s = (g.upper.x - g.lower.x) / float(n);
    samples.assign(std::size_t(n + 1) * std::size_t(n + 1) * std::size_t(n + 1), 0.0f);
    std::size_t q = 0;
    for (int i = 0; i <= n; ++i)
      for (int j = 0; j <= n; ++j)
        for (int k = 0; k <= n; ++k, ++q)
          samples[q] = f(cuvec3f(g.lower.x + s * float(i), g.lower.y + s * float(j), g.lower.z + s * float(k)));
    sampled = n;
  }
  return samples;
}

template <class F>
volume_lattice lattice_for(const F& f, int n) {
  const mesh_grid g = default_grid(f, n);
  const float s = (g.upper.x - g.lower.x) / float(n);
  return volume_lattice{g.lower, cuvec3f(s, s, s)};
}

volume_view view_of(const std::vector<float>& samples, int n) {
  return c_order_view(samples.data(), sample_type::float32, n + 1, n + 1, n + 1);
}

template <class Mesh>
void report_mesh(benchmark::State& state, std::int64_t n, const Mesh& m) {
  state.counters["cells/s"] = benchmark::Counter(double(n) * double(n) * double(n) * double(state.iterations()),
                                                 benchmark::Counter::kIsRate);
  state.counters["triangles"] = double(m.triangle_count());
  state.counters["vertices"] = double(m.vertex_count());
}

void BM_MeshSphereFunction(benchmark::State& state) {
  const int n = int(state.range(0));
  const sphere_field f;
  indexed_mesh m;
  for (auto _ : state)
    if (mesh_function(f, default_grid(f, n), m) != mesh_ok) state.SkipWithError("mesh_function failed");
  report_mesh(state, n, m);
}
BENCHMARK(BM_MeshSphereFunction)->Arg(256)->Arg(512)->Unit(benchmark::kMillisecond)->UseRealTime();

// A C-ordered volume meshed where it lies: state.range(1) 0 for level 0, 1 for a level a
// hair away (1e-4), to show that a level at many samples costs no more.
template <class F>
void mesh_sampled(benchmark::State& state, const F& f, bool host_path) {
  const int n = int(state.range(0));
  const std::vector<float>& samples = sampled_volume(f, n);
  mesh_options o;
  o.iso = state.range(1) == 0 ? 0.0f : 1e-4f;
  indexed_mesh m;
  for (auto _ : state) {
    const int status = host_path ? mesh_volume_host(view_of(samples, n), lattice_for(f, n), m, o)
                                 : mesh_volume(view_of(samples, n), lattice_for(f, n), m, o);
    if (status != mesh_ok) state.SkipWithError("mesh_volume failed");
  }
  report_mesh(state, n, m);
}

void BM_MeshSphereVolume(benchmark::State& state) { mesh_sampled(state, sphere_field{}, false); }
BENCHMARK(BM_MeshSphereVolume)->Args({256, 0})->Args({512, 0})->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_MeshGyroidVolume(benchmark::State& state) { mesh_sampled(state, gyroid_field{}, false); }
BENCHMARK(BM_MeshGyroidVolume)->Args({256, 0})->Args({256, 1})->Unit(benchmark::kMillisecond)->UseRealTime();

// The volume passes by memory layout, thread count and slab size: a C-ordered volume
// (the gather transposes it) or its Fortran-ordered copy (the gather copies rows),
// state.range(1) 0 or 1; on state.range(2) threads of the stand-in (0: all); slabs of
// state.range(3) lattice columns (0: the default).
template <class F, class Mesh = indexed_mesh>
void mesh_layout(benchmark::State& state, const F& f) {
  const int n = int(state.range(0));
  const std::vector<float>& samples = sampled_volume(f, n);
  std::vector<float> fortran;
  volume_view view = view_of(samples, n);
  if (state.range(1) == 1) {
    const std::size_t m = std::size_t(n + 1);
    fortran.resize(samples.size());
    for (std::size_t i = 0; i < m; ++i)
      for (std::size_t j = 0; j < m; ++j)
        for (std::size_t k = 0; k < m; ++k) fortran[(k * m + j) * m + i] = samples[(i * m + j) * m + k];
    view = fortran_order_view(fortran.data(), sample_type::float32, n + 1, n + 1, n + 1);
  }
#if defined(ZEMCU_BACKEND_HOST)
  zemcuda::hostrt::set_worker_limit(int(state.range(2)));
#endif
  mesh_options o;
  o.slab_columns = state.range(3);
  Mesh m;
  for (auto _ : state)
    if (mesh_volume(view, lattice_for(f, n), m, o) != mesh_ok) state.SkipWithError("mesh_volume failed");
#if defined(ZEMCU_BACKEND_HOST)
  zemcuda::hostrt::set_worker_limit(0);
#endif
  report_mesh(state, n, m);
}

void BM_MeshSphereVolumeLayout(benchmark::State& state) { mesh_layout(state, sphere_field{}); }
BENCHMARK(BM_MeshSphereVolumeLayout)
    ->ArgNames({"n", "fortran", "threads", "slab"})
    ->ArgsProduct({{512}, {0, 1}, {1, 0}, {0}})
    ->Args({512, 0, 0, 1 << 18})
    ->Args({512, 0, 0, 1 << 20})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_MeshGyroidVolumeLayout(benchmark::State& state) { mesh_layout(state, gyroid_field{}); }
BENCHMARK(BM_MeshGyroidVolumeLayout)
    ->ArgNames({"n", "fortran", "threads", "slab"})
    ->ArgsProduct({{256}, {0, 1}, {1, 0}, {0}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The same C-ordered volumes meshed into mesh_arrays, as the Python module meshes: the
// mesh written where it stays, with no join into vectors at the end.
void BM_MeshSphereVolumeArrays(benchmark::State& state) { mesh_layout<sphere_field, mesh_arrays>(state, sphere_field{}); }
void BM_MeshGyroidVolumeArrays(benchmark::State& state) { mesh_layout<gyroid_field, mesh_arrays>(state, gyroid_field{}); }
BENCHMARK(BM_MeshSphereVolumeArrays)
    ->ArgNames({"n", "fortran", "threads", "slab"})
    ->ArgsProduct({{512}, {0}, {1, 0}, {0}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_MeshGyroidVolumeArrays)
    ->ArgNames({"n", "fortran", "threads", "slab"})
    ->ArgsProduct({{256}, {0}, {1, 0}, {0}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The gather of the C-ordered sphere volume alone, slab by slab as the mesher reads it,
// into the corner rows of one slab: 512^3 on state.range(0) threads of the stand-in (0:
// all), slabs of state.range(1) planes (15 is the default slab's height here). It shows
// what the slab's height costs the transpose, which reads each column in pieces of that
// many samples, the last cache line of each piece shared with the next slab's.
void BM_GatherSphereVolume(benchmark::State& state) {
  constexpr int n = 512;
  const sphere_field f;
  const lattice::volume_source source{view_of(sampled_volume(f, n), n)};
  const std::int64_t height = state.range(1), owners = std::int64_t(n + 1) * (n + 1);
  std::vector<float> rows(std::size_t(height * owners));
#if defined(ZEMCU_BACKEND_HOST)
  zemcuda::hostrt::set_worker_limit(int(state.range(0)));
#endif
  lattice::device_executor exec;
  for (auto _ : state)
    for (std::int64_t k = 0; k <= n; k += height) {
      const std::int64_t planes = std::min<std::int64_t>(height, n + 1 - k);
      if (!source.gather(exec, rows.data(), n, n, planes, 0, 0, k, false) || !exec.finish())
        state.SkipWithError("gather failed");
    }
#if defined(ZEMCU_BACKEND_HOST)
  zemcuda::hostrt::set_worker_limit(0);
#endif
  state.counters["samples/s"] = benchmark::Counter(double(n + 1) * (n + 1) * (n + 1) * double(state.iterations()),
                                                   benchmark::Counter::kIsRate);
}
BENCHMARK(BM_GatherSphereVolume)
    ->ArgNames({"threads", "planes"})
    ->ArgsProduct({{1, 0}, {15, 63}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// What keeping the mesh costs: the sphere's C-ordered volume into the in-memory mesh
// (state.range(1) 0) or into a sink that drops every piece (1), on state.range(2)
// threads of the stand-in (0: all).
struct dropping_sink final : mesh_sink {
  bool take(const mesh_piece&) override { return true; }
};

void BM_MeshSphereVolumeOutput(benchmark::State& state) {
  const int n = int(state.range(0));
  const sphere_field f;
  const std::vector<float>& samples = sampled_volume(f, n);
#if defined(ZEMCU_BACKEND_HOST)
  zemcuda::hostrt::set_worker_limit(int(state.range(2)));
#endif
  indexed_mesh m;
  dropping_sink sink;
  for (auto _ : state) {
    const int status = state.range(1) == 0 ? mesh_volume(view_of(samples, n), lattice_for(f, n), m)
                                           : mesh_volume(view_of(samples, n), lattice_for(f, n), sink);
    if (status != mesh_ok) state.SkipWithError("mesh_volume failed");
  }
#if defined(ZEMCU_BACKEND_HOST)
  zemcuda::hostrt::set_worker_limit(0);
#endif
  report_mesh(state, n, m);
}
BENCHMARK(BM_MeshSphereVolumeOutput)
    ->ArgNames({"n", "sink", "threads"})
    ->ArgsProduct({{512}, {0, 1}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_MeshSphereVolumeHostPath(benchmark::State& state) { mesh_sampled(state, sphere_field{}, true); }
BENCHMARK(BM_MeshSphereVolumeHostPath)->Args({256, 0})->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_MeshMandelbulb(benchmark::State& state) {
  const int n = int(state.range(0));
  const mandelbulb_field bulb;
  const mesh_grid g = default_grid(bulb, n);
  indexed_mesh m;
  for (auto _ : state)
    if (mesh_function(bulb.offset_for(g), g, m) != mesh_ok) state.SkipWithError("mesh_function failed");
  report_mesh(state, n, m);
}
BENCHMARK(BM_MeshMandelbulb)->Arg(512)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

#if defined(ZEMCU_BACKEND_HOST)
// The Mandelbulb at 256^3 on state.range(0) of the stand-in's threads (the calling thread
// included): how the function mesh scales.
void BM_MeshMandelbulbThreads(benchmark::State& state) {
  const int n = 256;
  const mandelbulb_field bulb;
  const mesh_grid g = default_grid(bulb, n);
  indexed_mesh m;
  zemcuda::hostrt::set_worker_limit(int(state.range(0)));
  for (auto _ : state)
    if (mesh_function(bulb.offset_for(g), g, m) != mesh_ok) state.SkipWithError("mesh_function failed");
  zemcuda::hostrt::set_worker_limit(0);
  report_mesh(state, n, m);
}
BENCHMARK(BM_MeshMandelbulbThreads)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Arg(15)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
#endif

// The Mandelbulb's field alone on the calling thread at the points that the mesher samples
// for a 64^3 grid of its box (corners, face centres and cell centres, as one array),
// handed over 320 at a time as the mesher's sample pass does: argument 0 point by point
// (operator(), the reference), 1 and 2 the lanes of 16 bytes (SSE2) and of 32 (AVX2),
// skipped where the processor has no such lanes.
void BM_MandelbulbSamples(benchmark::State& state) {
  constexpr int n = 64;
  constexpr std::size_t batch = 320;
  static const std::vector<cuvec3f> points = [] {
    const mesh_grid g = default_grid(mandelbulb_field{}, n);
    const float s = (g.upper.x - g.lower.x) / float(2 * n);
    std::vector<cuvec3f> p;
    for (int k = 0; k <= 2 * n; ++k)
      for (int j = 0; j <= 2 * n; ++j)
        for (int i = 0; i <= 2 * n; ++i)
          if ((i & 1) + (j & 1) + (k & 1) != 1)  // not an edge's midpoint
            p.push_back(cuvec3f(g.lower.x + s * float(i), g.lower.y + s * float(j), g.lower.z + s * float(k)));
    return p;
  }();
  const mandelbulb_field bulb = mandelbulb_field{}.offset_for(default_grid(mandelbulb_field{}, n));
  const int how = int(state.range(0));
  const mandelbulb_lanes::width width = how == 2 ? mandelbulb_lanes::width::bytes32 : mandelbulb_lanes::width::bytes16;
  if (how > 0 && !mandelbulb_lanes::available(width)) {
    state.SkipWithError("no such lanes on this processor");
    return;
  }
  std::vector<float> values(points.size());
  for (auto _ : state) {
    for (std::size_t b = 0; b < points.size(); b += batch) {
      const std::size_t count = std::min(batch, points.size() - b);
      if (how == 0)
        for (std::size_t m = b; m < b + count; ++m) values[m] = bulb(points[m]);
      else
        mandelbulb_lanes::sample(bulb, width, points.data() + b, values.data() + b, std::int64_t(count));
    }
    benchmark::DoNotOptimize(values.data());
  }
  state.counters["points/s"] = benchmark::Counter(double(points.size()) * double(state.iterations()),
                                                  benchmark::Counter::kIsRate);
}
BENCHMARK(BM_MandelbulbSamples)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();

// Peak resident memory of the process and the output mesh's own bytes, in MiB.
void BM_MeshSphereMemory(benchmark::State& state) {
  const int n = int(state.range(0));
  const sphere_field f;
  indexed_mesh m;
  for (auto _ : state)
    if (mesh_function(f, default_grid(f, n), m) != mesh_ok) state.SkipWithError("mesh_function failed");
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  const double mib = 1024.0 * 1024.0;
  const double mesh_bytes = double(m.vertices.capacity() * sizeof(cuvec3f) + m.triangles.capacity() * sizeof(m.triangles[0]));
  state.counters["peak_rss_MiB"] = double(usage.ru_maxrss) * 1024.0 / mib;
  state.counters["mesh_MiB"] = double(m.vertex_count() * 12 + m.triangle_count() * 12) / mib;
  state.counters["mesh_reserved_MiB"] = mesh_bytes / mib;
  report_mesh(state, n, m);
}
BENCHMARK(BM_MeshSphereMemory)->Arg(1024)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace mesher_bench
