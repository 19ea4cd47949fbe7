// The whole-grid mesher's count and fill passes alone, on one thread: a stack of layers
// of a sampled volume is counted once, then each iteration runs one pass over every
// chunk of every layer into output that the previous iteration wrote, so that neither
// the sampling, nor the other passes, nor fresh pages enter the figure. Reports cells,
// vertices or triangles per second (their inverse is the pass's cost per item).
// Argument 0: 16 layers through the middle of the 512^3 sphere; 1: 64 layers of the
// 256^3 gyroid, whose surface is dense.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "fracls/zemcufracls_fields.cuh"
#include "fracls/zemcufracls_mesher_count.cuh"
#include "fracls/zemcufracls_mesher_slab.cuh"

namespace fills_bench {

using namespace zemcuda::fractallevelset;
using zemcuda::cuvec3f;

// The corner planes of layers z0 .. z0 + layers - 1 of field f's default n^3 grid, their
// owner records after the count pass, and room for their vertices and triangles.
struct layer_stack {
  std::int64_t n = 0, layers = 0, owners = 0, chunks = 0;
  lattice::axis_coordinates ax, ay, az;
  std::vector<float> corners;
  std::vector<std::uint64_t> mask;
  std::vector<std::int32_t> first, counts, firsts;
  // Per step (0: plane 0 alone, s: layer s - 1), the first vertex and triangle.
  std::vector<std::int32_t> vertex_base, triangle_base;
  std::vector<cuvec3f> vertices;
  std::vector<std::int32_t> triangles;

  template <class F>
  layer_stack(const F& f, std::int64_t cells, std::int64_t z0, std::int64_t layer_count)
      : n(cells), layers(layer_count), owners((cells + 1) * (cells + 1)) {
    const mesh_grid g = default_grid(f, std::int32_t(n));
    const float s = (g.upper.x - g.lower.x) / float(n);
    lattice::axis_coordinates* axes[3] = {&ax, &ay, &az};
    const float origin[3] = {g.lower.x, g.lower.y, g.lower.z + s * float(z0)};
    for (int d = 0; d < 3; ++d) {
      axes[d]->lattice = true;
      axes[d]->origin = origin[d];
      axes[d]->spacing = s;
    }
    // One more row and value past the last plane: the count pass reads past the last owner.
    const std::size_t rows = std::size_t((layers + 1) * owners + n + 2);
    corners.assign(rows, 0.0f);
    for (std::int64_t p = 0; p <= layers; ++p)
      for (std::int64_t j = 0; j <= n; ++j)
        for (std::int64_t i = 0; i <= n; ++i)
          corners[std::size_t(p * owners + j * (n + 1) + i)] =
              f(cuvec3f(g.lower.x + s * float(i), g.lower.y + s * float(j), origin[2] + s * float(p)));
    mask.assign(rows, 0);
    first.assign(rows, 0);
    chunks = view(0).chunks();
    counts.assign(std::size_t(2 * chunks * (layers + 1)), 0);
    firsts.assign(counts.size(), 0);
    std::int32_t vertex_total = 0, triangle_total = 0;
    count();
    for (std::int64_t step = 0; step <= layers; ++step) {
      vertex_base.push_back(vertex_total);
      triangle_base.push_back(triangle_total);
      const lattice::slab_view v = view(step);
      std::int32_t vertices_so_far = 0, triangles_so_far = 0;
      for (std::int64_t c = 0; c < chunks; ++c) {
        firsts[std::size_t(2 * (step * chunks + c))] = vertices_so_far;
        firsts[std::size_t(2 * (step * chunks + c) + 1)] = triangles_so_far;
        vertices_so_far += v.chunk_counts[2 * c];
        triangles_so_far += v.chunk_counts[2 * c + 1];
      }
      vertex_total += vertices_so_far;
      triangle_total += triangles_so_far;
    }
    vertices.resize(std::size_t(vertex_total));
    triangles.resize(3 * std::size_t(triangle_total));
    fill_vertices();
  }

  // The view of a step, as the mesher's slab loop makes it.
  lattice::slab_view view(std::int64_t step) {
    lattice::slab_view v;
    v.nx = v.ny = n;
    v.layer = step - 1;
    v.level = step;
    v.ax = ax, v.ay = ay, v.az = az;
    v.means_of_corners = true;
    const std::int64_t below = (step > 0 ? step - 1 : 0) * owners;
    v.corner_bottom = corners.data() + below, v.corner_top = corners.data() + step * owners;
    v.mask_prev = mask.data() + below, v.mask = mask.data() + step * owners;
    v.first_prev = first.data() + below, v.first = first.data() + step * owners;
    v.chunk_counts = counts.data() + 2 * step * chunks;
    v.chunk_firsts = firsts.data() + 2 * step * chunks;
    if (std::int64_t(vertex_base.size()) > step) {
      v.vertex_base = vertex_base[std::size_t(step)];
      v.vertex_base_prev = vertex_base[std::size_t(step > 0 ? step - 1 : 0)];
      v.vertices = vertices.data() + v.vertex_base;
      v.triangles = triangles.data() + 3 * std::int64_t(triangle_base[std::size_t(step)]);
    }
    return v;
  }

  void count() {
    for (std::int64_t step = 0; step <= layers; ++step) {
      const lattice::slab_view v = view(step);
      for (std::int64_t c = 0; c < chunks; ++c) lattice::count_chunk(v, c);
    }
  }
  void fill_vertices() {
    for (std::int64_t step = 0; step <= layers; ++step) {
      const lattice::slab_view v = view(step);
      for (std::int64_t c = 0; c < chunks; ++c) lattice::fill_vertices_chunk(v, c);
    }
  }
  void fill_triangles() {
    for (std::int64_t step = 1; step <= layers; ++step) {
      const lattice::slab_view v = view(step);
      for (std::int64_t c = 0; c < chunks; ++c) lattice::fill_triangles_chunk(v, c);
    }
  }
};

layer_stack& stack_of(std::int64_t which) {
  if (which == 0) {
    static layer_stack sphere(sphere_field{}, 512, 248, 16);
    return sphere;
  }
  static layer_stack gyroid(gyroid_field{}, 256, 0, 64);
  return gyroid;
}

void report(benchmark::State& state, const layer_stack& s, double items) {
  state.SetItemsProcessed(std::int64_t(items) * state.iterations());
  state.counters["vertices"] = double(s.vertices.size());
  state.counters["triangles"] = double(s.triangles.size() / 3);
}

// The count pass over every chunk, empty ones included (the mesher decides most of
// those before the pass): cells per second.
void BM_MesherCount(benchmark::State& state) {
  layer_stack& s = stack_of(state.range(0));
  for (auto _ : state) {
    s.count();
    benchmark::ClobberMemory();
  }
  report(state, s, double(s.n * s.n * s.layers));
}
BENCHMARK(BM_MesherCount)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_MesherFillVertices(benchmark::State& state) {
  layer_stack& s = stack_of(state.range(0));
  for (auto _ : state) {
    s.fill_vertices();
    benchmark::ClobberMemory();
  }
  report(state, s, double(s.vertices.size()));
}
BENCHMARK(BM_MesherFillVertices)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_MesherFillTriangles(benchmark::State& state) {
  layer_stack& s = stack_of(state.range(0));
  for (auto _ : state) {
    s.fill_triangles();
    benchmark::ClobberMemory();
  }
  report(state, s, double(s.triangles.size() / 3));
}
BENCHMARK(BM_MesherFillTriangles)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace fills_bench
