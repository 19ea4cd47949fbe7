#ifndef ZEMCU_TESTS_MESHER_TEST_SUPPORT_CUH
#define ZEMCU_TESTS_MESHER_TEST_SUPPORT_CUH

// What the mesher's portable and stand-in tests share.

#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "fracls/zemcufracls_fields.cuh"
#include "fracls/zemcufracls_mesh.cuh"
#include "fracls/zemcufracls_mesh_arrays.cuh"
#include "fracls/zemcufracls_mesher.cuh"

namespace zemcuda::testing {

using fractallevelset::indexed_mesh;
using fractallevelset::mesh_grid;
using fractallevelset::mesh_ok;
using fractallevelset::mesh_options;

// The same elements in the same order, bit for bit, in two vectors or host_arrays.
template <class X, class Y>
bool same_elements(const X& x, const Y& y) {
  // An empty one's data() may be null, which memcmp must not see even for no bytes.
  return x.size() == y.size() && (x.empty() || std::memcmp(x.data(), y.data(), x.size() * sizeof(x[0])) == 0);
}

// The same vertices, triangles and keys in the same order, bit for bit, of two meshes of
// either kind (indexed_mesh, mesh_arrays).
template <class A, class B>
bool same_mesh(const A& a, const B& b) {
  return same_elements(a.vertices, b.vertices) && same_elements(a.triangles, b.triangles) &&
         same_elements(a.keys, b.keys);
}

// Corner values x fastest (the value at sample (i, j, k) at i + (nx + 1) (j + (ny + 1) k))
// over a grid's box: the view of the values and the lattice that places them at the
// grid's corners, origin lower and spacing (upper - lower) / n.
struct sampled_grid {
  fractallevelset::volume_view view;
  fractallevelset::volume_lattice placement;
};

inline sampled_grid samples_of(const std::vector<float>& corners, const mesh_grid& g) {
  sampled_grid s;
  s.view = fractallevelset::fortran_order_view(corners.data(), fractallevelset::sample_type::float32, g.nx + 1,
                                               g.ny + 1, g.nz + 1);
  s.placement.origin = g.lower;
  s.placement.spacing = cuvec3f((g.upper.x - g.lower.x) / float(g.nx), (g.upper.y - g.lower.y) / float(g.ny),
                                (g.upper.z - g.lower.z) / float(g.nz));
  return s;
}

// A non-empty mesh, to show that a failing call empties its output.
inline indexed_mesh stale_mesh() {
  indexed_mesh m;
  m.vertices.assign(3, zemcuda::cuvec3f(1.0f, 2.0f, 3.0f));
  m.triangles.push_back({0, 1, 2});
  return m;
}

// A torus off the iso value 0 in a box of uneven cells and sides, so that rows and slabs
// split unevenly, meshed once on the host path as a function and as its sampled corners.
struct uneven_torus {
  mesh_grid g;
  fractallevelset::torus_field f{0.55f, 0.3f};
  std::vector<float> corners;
  mesh_options o;
  indexed_mesh function_host, volume_host;

  uneven_torus() {
    g.lower = cuvec3f(-1.1f, -0.9f, -1.0f);
    g.upper = cuvec3f(1.0f, 1.05f, 0.95f);
    g.nx = 23, g.ny = 31, g.nz = 17;
    for (int k = 0; k <= g.nz; ++k)
      for (int j = 0; j <= g.ny; ++j)
        for (int i = 0; i <= g.nx; ++i)
          corners.push_back(f(cuvec3f(-1.1f + 2.1f * float(i) / 23.0f, -0.9f + 1.95f * float(j) / 31.0f,
                                      -1.0f + 1.95f * float(k) / 17.0f)));
    o.iso = 0.01f;
    fractallevelset::mesh_function_host(f, g, function_host, o);
    const sampled_grid s = samples_of(corners, g);
    fractallevelset::mesh_volume_host(s.view, s.placement, volume_host, o);
  }

  // The kernel path gives the host path's meshes bit for bit, both of them large enough
  // to cross many cells.
  ::testing::AssertionResult kernels_agree_with_host() const {
    if (function_host.triangle_count() < 1000 || volume_host.triangle_count() < 1000)
      return ::testing::AssertionFailure() << "the host path made too small a mesh";
    indexed_mesh a, b;
    if (fractallevelset::mesh_function(f, g, a, o) != mesh_ok || !same_mesh(a, function_host))
      return ::testing::AssertionFailure() << "the function's mesh differs";
    const sampled_grid s = samples_of(corners, g);
    if (fractallevelset::mesh_volume(s.view, s.placement, b, o) != mesh_ok || !same_mesh(b, volume_host))
      return ::testing::AssertionFailure() << "the volume's mesh differs";
    return ::testing::AssertionSuccess();
  }
};

}  // namespace zemcuda::testing

#endif
