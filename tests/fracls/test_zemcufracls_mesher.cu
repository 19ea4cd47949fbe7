// The whole-grid mesher: closed, consistently oriented, outward meshes of closed level
// sets with the right topology and area and volume converging at second order; volumes
// with many samples exactly at the iso value; surfaces cut by the box; one result bit
// for bit on both paths; bad grids and every failed host allocation.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <vector>

#include "core/zemcu_constants.cuh"
#include "fracls/zemcufracls_fields.cuh"
#include "fracls/zemcufracls_mesher.cuh"
#include "fracls/zemcufracls_mesher_lattice.cuh"
#include "fracls/zemcufracls_mtcube.cuh"
#include "fracls/zemcufracls_meshstats.cuh"
#include "arrays/host_alloc_faults.hpp"
#include "mesher_test_support.cuh"

namespace {

using namespace zemcuda::fractallevelset;
using zemcuda::cuvec3f;
using zemcuda::pi;
using zemcuda::testing::same_mesh;
using zemcuda::testing::stale_mesh;

// Every undirected edge counted by hand: in exactly two triangles, once each way, and
// no triangle repeats a vertex.
void expect_closed_manifold(const indexed_mesh& m, const std::string& what) {
  std::vector<std::pair<std::int32_t, std::int32_t>> directed;
  for (const auto& t : m.triangles) {
    ASSERT_TRUE(t[0] != t[1] && t[1] != t[2] && t[0] != t[2]) << what;
    for (int c = 0; c < 3; ++c) directed.emplace_back(t[c], t[(c + 1) % 3]);
  }
  std::sort(directed.begin(), directed.end());
  std::int64_t unpaired = 0, repeated = 0;
  for (std::size_t e = 0; e < directed.size(); ++e) {
    if (e > 0 && directed[e] == directed[e - 1]) ++repeated;
    const auto back = std::make_pair(directed[e].second, directed[e].first);
    if (!std::binary_search(directed.begin(), directed.end(), back)) ++unpaired;
  }
  EXPECT_EQ(unpaired, 0) << what << ": directed edges without their opposite";
  EXPECT_EQ(repeated, 0) << what << ": directed edges in more than one triangle";
}

struct closed_case {
  const char* name;
  std::function<float(cuvec3f)> field;  // evaluated on the host path only
  double area, volume;
  std::int64_t euler;
};

// Sphere (off-centre, so no symmetry hides a fault) and torus at three resolutions:
// closed, oriented, right Euler characteristic, outward (positive volume), and the
// errors of area and volume falling by about 4 each time the cell size halves.
TEST(Mesher, ClosedSurfacesConvergeAtSecondOrder) {
  const sphere_field sphere{cuvec3f(0.013f, -0.021f, 0.007f), 0.8f};
  const torus_field torus{0.6f, 0.25f};
  const double r = 0.8, big = 0.6, small = 0.25;
  const closed_case cases[] = {
      {"sphere", sphere, 4.0 * pi * r * r, 4.0 / 3.0 * pi * r * r * r, 2},
      {"torus", torus, 4.0 * pi * pi * big * small, 2.0 * pi * pi * big * small * small, 0},
  };
  for (const closed_case& c : cases) {
    double area_error[3], volume_error[3];
    const int sizes[3] = {12, 24, 48};
    for (int s = 0; s < 3; ++s) {
      indexed_mesh m;
      ASSERT_EQ(mesh_function_host(c.field, default_grid(sphere, sizes[s]), m), mesh_ok);
      const std::string what = std::string(c.name) + " " + std::to_string(sizes[s]);
      expect_closed_manifold(m, what);
      const mesh_stats st = measure_mesh(m);
      EXPECT_TRUE(st.closed && st.oriented) << what;
      EXPECT_EQ(st.euler, c.euler) << what;
      EXPECT_GT(st.volume, 0.0) << what;
      area_error[s] = std::abs(st.area - c.area);
      volume_error[s] = std::abs(st.volume - c.volume);
    }
    for (int s = 1; s < 3; ++s) {
      EXPECT_GT(area_error[s - 1] / area_error[s], 3.0) << c.name << " area at " << sizes[s];
      EXPECT_GT(volume_error[s - 1] / volume_error[s], 3.0) << c.name << " volume at " << sizes[s];
    }
  }
}

// A volume of integer samples on an integer grid, value g(x, y, z) at corner (x, y, z)
// of the box [-n/2, n/2]^3.
struct integer_volume {
  int n;
  std::vector<float> corners;
  mesh_grid grid;

  int mesh(indexed_mesh& m, const mesh_options& o = {}) const {
    const zemcuda::testing::sampled_grid s = zemcuda::testing::samples_of(corners, grid);
    return mesh_volume_host(s.view, s.placement, m, o);
  }

  template <class G>
  integer_volume(int cells, G g) : n(cells), corners(std::size_t(n + 1) * (n + 1) * (n + 1)) {
    const int h = n / 2;
    for (int k = 0; k <= n; ++k)
      for (int j = 0; j <= n; ++j)
        for (int i = 0; i <= n; ++i) corners[(std::size_t(k) * (n + 1) + j) * (n + 1) + i] = float(g(i - h, j - h, k - h));
    grid.lower = cuvec3f(float(-h), float(-h), float(-h));
    grid.upper = cuvec3f(float(n - h), float(n - h), float(n - h));
    grid.nx = grid.ny = grid.nz = n;
  }
};

// Shapes whose surfaces run through many lattice points exactly at iso: faces of
// octahedra and cubes on lattice planes, two octahedra touching at one point (a vertex
// pinch: two spheres), a double cone, and sheets that touch along lattice edges.
TEST(Mesher, SamplesAtIsoStayClosed) {
  struct iso_case {
    const char* name;
    std::function<int(int, int, int)> g;
    std::int64_t euler;
    double volume;  // exact enclosed volume, or < 0 when not checked
  };
  const auto l1 = [](int x, int y, int z) { return std::abs(x) + std::abs(y) + std::abs(z); };
  const auto linf = [](int x, int y, int z) { return std::max(std::abs(x), std::max(std::abs(y), std::abs(z))); };
  const iso_case cases[] = {
      {"octahedron", [&](int x, int y, int z) { return l1(x, y, z) - 4; }, 2, 4.0 * 64.0 / 3.0},
      {"cube", [&](int x, int y, int z) { return linf(x, y, z) - 3; }, 2, 216.0},
      {"touching octahedra", [&](int x, int y, int z) { return std::min(l1(x - 3, y, z), l1(x + 3, y, z)) - 3; }, 4,
       2.0 * 4.0 * 27.0 / 3.0},
      {"touching cubes", [&](int x, int y, int z) { return std::min(linf(x - 2, y - 2, z), linf(x + 2, y + 2, z)) - 2; },
       4, 128.0},
      {"double cone", [](int x, int y, int z) { return x * x + y * y + z * z > 20 ? 1 : x * x + y * y - z * z; }, -1,
       -1.0},
  };
  for (const iso_case& c : cases) {
    const integer_volume vol(12, c.g);
    indexed_mesh m;
    ASSERT_EQ(vol.mesh(m), mesh_ok) << c.name;
    expect_closed_manifold(m, c.name);
    const mesh_stats s = measure_mesh(m);
    if (c.euler >= 0) EXPECT_EQ(s.euler, c.euler) << c.name;
    // Even Euler characteristic: a closed orientable surface.
    EXPECT_EQ(s.euler % 2, 0) << c.name;
    EXPECT_GT(s.volume, 0.0) << c.name;
    if (c.volume > 0.0) EXPECT_NEAR(s.volume, c.volume, 1e-6 * c.volume) << c.name;
  }
}

// Random volumes of -1, 0 and +1 (outside on the box's faces): lattice points at iso
// everywhere, touching in every way. Always a closed, consistently oriented surface.
TEST(Mesher, RandomIntegerVolumesStayClosed) {
  for (std::uint32_t seed = 0; seed < 40; ++seed) {
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> value(-1, 1);
    const integer_volume vol(8, [&](int x, int y, int z) {
      return std::abs(x) == 4 || std::abs(y) == 4 || std::abs(z) == 4 ? 1 : value(rng);
    });
    indexed_mesh m;
    ASSERT_EQ(vol.mesh(m), mesh_ok);
    expect_closed_manifold(m, "seed " + std::to_string(seed));
    EXPECT_EQ(measure_mesh(m).euler % 2, 0) << seed;
  }
}

// Every edge in at most two triangles, and those in one (boundary edges) lie on a face
// of the grid's box; returns the number of boundary edges.
std::int64_t expect_boundary_on_box(const indexed_mesh& m, const mesh_grid& g, const char* what) {
  std::vector<std::pair<std::int32_t, std::int32_t>> edges;
  for (const auto& t : m.triangles)
    for (int c = 0; c < 3; ++c) edges.emplace_back(std::min(t[c], t[(c + 1) % 3]), std::max(t[c], t[(c + 1) % 3]));
  std::sort(edges.begin(), edges.end());
  const auto on_face = [&](const cuvec3f& a, const cuvec3f& b) {
    for (int axis = 0; axis < 3; ++axis)
      for (float side : {g.lower[axis], g.upper[axis]})
        if (a[axis] == side && b[axis] == side) return true;
    return false;
  };
  std::int64_t boundary = 0, off_box = 0, nonmanifold = 0;
  for (std::size_t e = 0; e < edges.size();) {
    std::size_t next = e;
    while (next < edges.size() && edges[next] == edges[e]) ++next;
    nonmanifold += next - e > 2;
    if (next - e == 1) {
      ++boundary;
      off_box += !on_face(m.vertices[std::size_t(edges[e].first)], m.vertices[std::size_t(edges[e].second)]);
    }
    e = next;
  }
  EXPECT_EQ(nonmanifold, 0) << what;
  EXPECT_EQ(off_box, 0) << what << ": boundary edges off the box";
  EXPECT_TRUE(measure_mesh(m).oriented) << what;
  return boundary;
}

// Surfaces that the box cuts end on the box's faces, and only there: the gyroid, and
// planes through lattice points (every sample on them exactly at iso).
TEST(Mesher, BoundaryEdgesLieOnTheBox) {
  const gyroid_field f;
  const mesh_grid g = default_grid(f, 20);
  indexed_mesh m;
  ASSERT_EQ(mesh_function(f, g, m), mesh_ok);
  EXPECT_GT(expect_boundary_on_box(m, g, "gyroid"), 0);

  struct plane_case {
    const char* name;
    std::function<int(int, int, int)> g;
  };
  const plane_case planes[] = {
      {"plane x = 1", [](int x, int, int) { return x - 1; }},
      {"plane x + y = 1", [](int x, int y, int) { return x + y - 1; }},
      {"plane x + y + z = 0", [](int x, int y, int z) { return x + y + z; }},
      {"slab |z| <= 2", [](int, int, int z) { return std::abs(z) - 2; }},
  };
  for (const plane_case& c : planes) {
    const integer_volume vol(10, c.g);
    ASSERT_EQ(vol.mesh(m), mesh_ok) << c.name;
    EXPECT_GT(expect_boundary_on_box(m, vol.grid, c.name), 0) << c.name;
  }
}

// n . p - d: linear, so interpolation along the lattice edges is exact.
struct plane_field {
  cuvec3f n;
  float d;
  ZEMCU_HOSTDEVICE float operator()(cuvec3f p) const { return n.x * p.x + n.y * p.y + n.z * p.z - d; }
};

// Every vertex of a linear field's mesh lies on its plane to rounding, from the function
// and from its sampled volume (whose face and centre means are exact for linear data too),
// and the mesh ends only on the box.
TEST(Mesher, VerticesOfALinearFieldLieOnItsPlane) {
  mesh_grid g;
  g.lower = cuvec3f(-1.0f, -0.7f, -0.9f);
  g.upper = cuvec3f(0.8f, 1.1f, 1.2f);
  g.nx = 13, g.ny = 9, g.nz = 11;
  const plane_field f{cuvec3f(0.36f, -0.48f, 0.8f), 0.123f};  // a unit normal
  // The volume samples the plane at its own lattice's points, origin + spacing * i, and
  // ends at origin + spacing * n.
  const volume_lattice l{g.lower, cuvec3f(0.14f, 0.2f, 0.19f)};
  mesh_grid box = g;
  box.upper = cuvec3f(l.origin.x + l.spacing.x * float(g.nx), l.origin.y + l.spacing.y * float(g.ny),
                      l.origin.z + l.spacing.z * float(g.nz));
  std::vector<float> corners;
  for (int k = 0; k <= g.nz; ++k)
    for (int j = 0; j <= g.ny; ++j)
      for (int i = 0; i <= g.nx; ++i)
        corners.push_back(f(cuvec3f(l.origin.x + l.spacing.x * float(i), l.origin.y + l.spacing.y * float(j),
                                    l.origin.z + l.spacing.z * float(k))));
  indexed_mesh from_function, from_volume;
  ASSERT_EQ(mesh_function(f, g, from_function), mesh_ok);
  const volume_view samples = fortran_order_view(corners.data(), sample_type::float32, g.nx + 1, g.ny + 1, g.nz + 1);
  ASSERT_EQ(mesh_volume(samples, l, from_volume), mesh_ok);
  for (const indexed_mesh* m : {&from_function, &from_volume}) {
    ASSERT_GT(m->triangle_count(), 100);
    double worst = 0.0;
    for (const cuvec3f& v : m->vertices) worst = std::max(worst, std::abs(double(f(v))));
    EXPECT_LT(worst, 1e-6);  // a few float roundings of coordinates near 1
    EXPECT_GT(expect_boundary_on_box(*m, m == &from_function ? g : box, "plane"), 0);
  }
  EXPECT_NEAR(measure_mesh(from_volume).area, measure_mesh(from_function).area, 0.05);
}

// The mesher's table of tetrahedron cases gives mt_find_triangles' triangles, corner for
// corner, for every sign pattern: with values -1 and 1 each edge point is the midpoint.
TEST(Mesher, TetrahedronTableMatchesMarchingTetrahedra) {
  tetrahedron t;
  t.p[0] = cuvec3f(0.0f, 0.0f, 0.0f), t.p[1] = cuvec3f(2.0f, 0.0f, 0.0f);
  t.p[2] = cuvec3f(0.0f, 4.0f, 0.0f), t.p[3] = cuvec3f(0.0f, 0.0f, 8.0f);
  for (unsigned bits = 0; bits < 16; ++bits) {
    tetrahedron_feinds fe;
    for (int v = 0; v < 4; ++v) fe.fvals[v] = (bits >> v & 1u) ? -1.0f : 1.0f;
    triangle expected[2];
    const int n = mt_find_triangles(t, fe, expected[0], expected[1]);
    const unsigned char* edges = nullptr;
    ASSERT_EQ(lattice::tet_case(bits, edges), n) << bits;
    for (int k = 0; k < n; ++k)
      for (int c = 0; c < 3; ++c) {
        const int e = edges[3 * k + c];
        const cuvec3f mid = (t.p[lattice::tet_edge_end(e, 0)] + t.p[lattice::tet_edge_end(e, 1)]) * 0.5f;
        EXPECT_TRUE(mid.x == expected[k].p[c].x && mid.y == expected[k].p[c].y && mid.z == expected[k].p[c].z)
            << "pattern " << bits << ", triangle " << k << ", corner " << c;
      }
  }
}

// For every sign pattern of a cell's 15 points, its triangles (face by face) are those
// of its tetrahedra in order, as many as count_cell_triangles says, and they use exactly
// the cell edges that the pattern crosses, which the triangle fill numbers before it
// writes them.
TEST(Mesher, CellTrianglesAreThoseOfItsTetrahedra) {
  const lattice::derived_tables& tab = lattice::tables();
  for (unsigned negative = 0; negative < (1u << 15); ++negative) {
    std::vector<int> expected;
    for (int k = 0; k < 24; ++k) {
      unsigned bits = 0;
      for (int j = 0; j < 4; ++j) bits |= (negative >> mtcube::tet_vertex(k, j) & 1u) << j;
      const unsigned char* edges = nullptr;
      const int n = lattice::tet_case(bits, edges);
      for (int c = 0; c < 3 * n; ++c) expected.push_back(tab.tet_edge_ref[k][edges[c]]);
    }
    std::vector<int> refs;
    std::uint64_t used = 0;
    lattice::for_each_cell_triangle(negative, [&](int a, int b, int c) {
      for (int l : {a, b, c}) refs.push_back(tab.cell_edge_refs[l]), used |= std::uint64_t(1) << l;
    });
    ASSERT_EQ(refs, expected) << "pattern " << negative;
    ASSERT_EQ(int(refs.size()), 3 * lattice::count_cell_triangles(negative)) << "pattern " << negative;
    const std::uint64_t crossed = lattice::cell_owner_mask(negative) |
                                  std::uint64_t(lattice::cell_other_edges(negative)) << lattice::edge_count;
    ASSERT_EQ(used, crossed) << "pattern " << negative;
  }
}

// One result bit for bit on the host path and in kernels, for functions and volumes; odd
// box shapes so that rows and slabs split unevenly.
TEST(Mesher, SameBitsOnBothPaths) {
  const zemcuda::testing::uneven_torus c;
  EXPECT_TRUE(c.kernels_agree_with_host());
}

bool count_progress(std::int64_t done, std::int64_t total, void* user) {
  auto* calls = static_cast<std::vector<std::pair<std::int64_t, std::int64_t>>*>(user);
  calls->emplace_back(done, total);
  return true;
}

// Progress after every slab: 1, 2, ... up to the slab count, the same total each time;
// slabs of one layer (the slab size set to one layer's columns) give one call per layer.
TEST(Mesher, ReportsProgressAfterEverySlab) {
  const sphere_field f;
  const mesh_grid g = default_grid(f, 6);
  for (std::int64_t columns : {lattice::default_slab_columns, std::int64_t(49), std::int64_t(100)}) {
    for (bool host : {false, true}) {
      std::vector<std::pair<std::int64_t, std::int64_t>> calls;
      mesh_options o;
      o.progress = count_progress;
      o.progress_user = &calls;
      o.slab_columns = columns;
      indexed_mesh m;
      ASSERT_EQ(host ? mesh_function_host(f, g, m, o) : mesh_function(f, g, m, o), mesh_ok);
      const std::int64_t layers = std::max<std::int64_t>(1, std::min<std::int64_t>(6, columns / 49));
      const std::int64_t total = (6 + layers - 1) / layers;
      ASSERT_EQ(std::int64_t(calls.size()), total) << columns;
      for (std::size_t s = 0; s < calls.size(); ++s) EXPECT_EQ(calls[s], std::make_pair(std::int64_t(s) + 1, total));
    }
  }
}

// A progress callback that says stop ends the run after that slab: cancelled, nothing kept.
TEST(Mesher, StopsWhenProgressSaysSo) {
  const sphere_field f;
  const mesh_grid g = default_grid(f, 8);
  for (bool host : {false, true}) {
    int calls = 0;
    mesh_options o;
    o.slab_columns = 81;  // one layer of 9 x 9 columns per slab
    o.progress = [](std::int64_t, std::int64_t, void* user) { return ++*static_cast<int*>(user) < 3; };
    o.progress_user = &calls;
    indexed_mesh m = stale_mesh();
    EXPECT_EQ(host ? mesh_function_host(f, g, m, o) : mesh_function(f, g, m, o), mesh_cancelled);
    EXPECT_EQ(calls, 3);
    EXPECT_TRUE(m.vertices.empty() && m.triangles.empty());
  }
}

// The same mesh whatever the slab size: the numbering runs layer by layer.
TEST(Mesher, SameBitsForEverySlabSize) {
  const torus_field f{0.5f, 0.3f};
  mesh_grid g = default_grid(f, 13);
  g.nz = 11;
  indexed_mesh reference;
  ASSERT_EQ(mesh_function_host(f, g, reference), mesh_ok);
  for (std::int64_t columns : {1, 14 * 14 * 2, 14 * 14 * 3 + 5, 14 * 14 * 10}) {
    mesh_options o;
    o.slab_columns = columns;
    indexed_mesh a, b;
    ASSERT_EQ(mesh_function_host(f, g, a, o), mesh_ok);
    ASSERT_EQ(mesh_function(f, g, b, o), mesh_ok);
    EXPECT_TRUE(same_mesh(a, reference)) << columns;
    EXPECT_TRUE(same_mesh(b, reference)) << columns;
  }
}

// The mesh written straight into mesh_arrays is the indexed_mesh's, bit for bit and with
// the same measures, for a function and a volume, with keys and without, in slabs of one
// layer up to the whole; a failing call leaves it empty.
TEST(Mesher, MeshArraysHoldTheSameMesh) {
  const zemcuda::testing::uneven_torus c;
  const zemcuda::testing::sampled_grid s = zemcuda::testing::samples_of(c.corners, c.g);
  const auto same_measures = [](const mesh_stats& a, const mesh_stats& b) {
    return a.area == b.area && a.volume == b.volume && a.edges == b.edges && a.boundary_edges == b.boundary_edges &&
           a.nonmanifold_edges == b.nonmanifold_edges && a.closed == b.closed && a.oriented == b.oriented &&
           a.euler == b.euler;
  };
  for (std::int64_t columns : {std::int64_t(1), std::int64_t(24 * 32 * 3 + 5), std::int64_t(0)}) {
    for (bool keys : {false, true}) {
      mesh_options o = c.o;
      o.slab_columns = columns;
      o.keys = keys;
      indexed_mesh function_mesh, volume_mesh;
      mesh_arrays function_arrays, volume_arrays;
      ASSERT_EQ(mesh_function(c.f, c.g, function_mesh, o), mesh_ok);
      ASSERT_EQ(mesh_function(c.f, c.g, function_arrays, o), mesh_ok);
      ASSERT_EQ(mesh_volume(s.view, s.placement, volume_mesh, o), mesh_ok);
      ASSERT_EQ(mesh_volume(s.view, s.placement, volume_arrays, o), mesh_ok);
      EXPECT_GT(function_arrays.triangle_count(), 1000);
      EXPECT_EQ(function_arrays.keys.empty(), !keys);
      EXPECT_TRUE(same_mesh(function_arrays, function_mesh)) << columns << " " << keys;
      EXPECT_TRUE(same_mesh(volume_arrays, volume_mesh)) << columns << " " << keys;
      EXPECT_TRUE(same_measures(measure_mesh(function_arrays), measure_mesh(function_mesh))) << columns << " " << keys;
    }
  }
  mesh_arrays stale;
  ASSERT_EQ(mesh_function(c.f, c.g, stale, c.o), mesh_ok);
  mesh_options outside = c.o;
  outside.cells = cell_box{{0, 0, 0}, {c.g.nx + 1, 1, 1}};
  EXPECT_EQ(mesh_function(c.f, c.g, stale, outside), mesh_bad_input);
  EXPECT_TRUE(stale.vertices.empty() && stale.triangles.empty() && stale.keys.empty());
}

// Grids, lattices and cell boxes the mesher refuses, on both paths, with an empty mesh.
TEST(Mesher, RejectsBadGridsLatticesAndCells) {
  const float nan = std::nanf(""), inf = INFINITY;
  const sphere_field f;
  const mesh_grid good = default_grid(f, 4);
  std::vector<mesh_grid> bad;
  for (int axis = 0; axis < 3; ++axis)
    for (std::int32_t n : {0, -3, axis < 2 ? 1 << 20 : 1 << 19}) {
      mesh_grid g = good;
      (axis == 0 ? g.nx : axis == 1 ? g.ny : g.nz) = n;
      bad.push_back(g);
    }
  for (int axis = 0; axis < 3; ++axis)
    for (float x : {nan, inf, -inf, 1.0f}) {
      mesh_grid g = good;
      g.lower[axis] = x;  // 1.0: lower equal to upper
      bad.push_back(g);
    }
  mesh_grid inverted = good;
  std::swap(inverted.lower, inverted.upper);
  bad.push_back(inverted);
  // Finite bounds whose extent overflows float, and cells too narrow for their
  // coordinates (half a cell 5e-5 wide at 1e6, where a float's step is 0.0625).
  mesh_grid overflow = good, narrow = good;
  overflow.lower.x = -2e38f, overflow.upper.x = 1.5e38f;
  narrow.lower.y = 1e6f, narrow.upper.y = 1e6f + 0.5f, narrow.ny = 5000;
  bad.push_back(overflow);
  bad.push_back(narrow);
  for (const mesh_grid& g : bad) {
    indexed_mesh a = stale_mesh(), b = stale_mesh();
    EXPECT_EQ(mesh_function(f, g, a), mesh_bad_grid) << g.nx << " " << g.ny << " " << g.nz << " " << g.lower.x;
    EXPECT_EQ(mesh_function_host(f, g, b), mesh_bad_grid);
    for (const indexed_mesh* m : {&a, &b}) EXPECT_TRUE(m->vertices.empty() && m->triangles.empty());
  }

  const std::vector<float> corners(125, 1.0f);
  const volume_view view = fortran_order_view(corners.data(), sample_type::float32, 5, 5, 5);
  struct volume_case {
    const char* name;
    volume_view v;
    volume_lattice l;
  };
  std::vector<volume_case> volumes;
  for (float s : {0.0f, -1.0f, nan, inf}) {
    volume_case c{"spacing", view, {}};
    c.l.spacing.y = s;
    volumes.push_back(c);
  }
  for (float o : {nan, -inf, 1e30f}) {  // 1e30: neighbouring samples at one coordinate
    volume_case c{"origin", view, {}};
    c.l.origin.z = o;
    volumes.push_back(c);
  }
  volume_case thin{"one sample", view, {}}, null{"no data", view, {}}, negative{"offset", view, {}},
      beyond{"offset past the key limit", view, {}};
  thin.v.shape[1] = 1;
  null.v.data = nullptr;
  negative.v.offset[0] = -1;
  beyond.v.offset[2] = (1 << 19) - 4;
  volumes.insert(volumes.end(), {thin, null, negative, beyond});
  for (const volume_case& c : volumes) {
    indexed_mesh a = stale_mesh(), b = stale_mesh();
    EXPECT_EQ(mesh_volume(c.v, c.l, a), mesh_bad_grid) << c.name;
    EXPECT_EQ(mesh_volume_host(c.v, c.l, b), mesh_bad_grid) << c.name;
    for (const indexed_mesh* m : {&a, &b}) EXPECT_TRUE(m->vertices.empty() && m->triangles.empty()) << c.name;
  }

  // Cells outside the lattice or empty: the function's cells are 0..3, the volume's too.
  const cell_box boxes[] = {{{0, 0, 0}, {5, 4, 4}}, {{-1, 0, 0}, {4, 4, 4}}, {{0, 2, 0}, {4, 2, 4}},
                            {{0, 0, 3}, {4, 4, 1}}};
  for (const cell_box& box : boxes) {
    mesh_options o;
    o.cells = box;
    indexed_mesh a = stale_mesh(), b = stale_mesh();
    EXPECT_EQ(mesh_function(f, good, a, o), mesh_bad_input);
    EXPECT_EQ(mesh_volume_host(view, volume_lattice{}, b, o), mesh_bad_input);
    for (const indexed_mesh* m : {&a, &b}) EXPECT_TRUE(m->vertices.empty() && m->triangles.empty());
  }

  // A valid but impossibly wide grid: out of memory, not a crash.
  mesh_grid wide = good;
  wide.nx = wide.ny = (1 << 20) - 1;
  for (bool host : {false, true}) {
    indexed_mesh m = stale_mesh();
    EXPECT_EQ(host ? mesh_function_host(f, wide, m) : mesh_function(f, wide, m), mesh_out_of_memory);
    EXPECT_TRUE(m.vertices.empty() && m.triangles.empty());
  }
}

// Every plain host allocation failing in turn, on the host path and on the kernel path
// (whose working rows and output pieces are host memory where the kernels read it):
// out of memory, an empty mesh.
TEST(Mesher, EveryHostAllocationFailureEmptiesTheMesh) {
  const sphere_field f;
  const mesh_grid g = default_grid(f, 6);
  indexed_mesh reference;
  ASSERT_EQ(mesh_function_host(f, g, reference), mesh_ok);
  enum path { host, kernels, kernels_into_arrays };
  for (path p : {host, kernels, kernels_into_arrays}) {
    if (p != host && !zemcuda::kernels_read_host_memory) continue;
    int positions = 0;
    for (int k = 1; k < 1000; ++k) {
      indexed_mesh m = stale_mesh();
      mesh_arrays a;
      std::fill_n(a.vertices.add(3), 3, cuvec3f(1.0f, 2.0f, 3.0f));
      *a.triangles.add(1) = {0, 1, 2};
      int status;
      {
        const zemcuda::testing::nothrow_array_new_fault fault(k);
        status = p == host ? mesh_function_host(f, g, m) : p == kernels ? mesh_function(f, g, m) : mesh_function(f, g, a);
      }
      if (status == mesh_ok) {
        EXPECT_TRUE(p == kernels_into_arrays ? same_mesh(a, reference) : same_mesh(m, reference));
        break;
      }
      ++positions;
      EXPECT_EQ(status, mesh_out_of_memory) << p << " " << k;
      EXPECT_TRUE(p == kernels_into_arrays ? a.vertices.empty() && a.triangles.empty()
                                           : m.vertices.empty() && m.triangles.empty())
          << p << " " << k;
    }
    EXPECT_GT(positions, 5) << p;
  }
}

// The slabs of a mesh vector, kept as pieces and joined into a vector or written into one
// host_array: their concatenation, in order, across empty slabs, a lone slab, runs of tiny
// ones and ones large enough to be mappings of their own (which a host_array grows by
// remapping, past 4 MiB too); no slab, or only empty ones, give an empty vector.
TEST(Mesher, SlabsOfAVectorKeepTheirOrder) {
  const std::vector<std::vector<std::int64_t>> layouts = {{},
                                                          {0},
                                                          {0, 0, 0},
                                                          {7},
                                                          {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1},
                                                          {0, 3, 0, 5, 1, 9, 2},
                                                          {40000},
                                                          {0, 40000, 0, 1, 70000, 0},
                                                          {3, 100000, 2},
                                                          {600000, 1, 0, 900000, 3}};
  const auto fill = [](auto& slabs, const std::vector<std::int64_t>& sizes) {
    std::int64_t n = 0;
    for (std::int64_t size : sizes) {
      std::int64_t* p = slabs.add(std::size_t(size));
      if (p == nullptr) return std::int64_t(-1);
      for (std::int64_t e = 0; e < size; ++e) p[e] = n++;
    }
    return n;
  };
  const auto in_order = [](const auto& v, std::int64_t n) {
    if (std::int64_t(v.size()) != n) return false;
    for (std::int64_t e = 0; e < n; ++e)
      if (v[std::size_t(e)] != e) return false;
    return true;
  };
  for (const std::vector<std::int64_t>& sizes : layouts) {
    lattice::piece_list<std::int64_t> list;
    const std::int64_t n = fill(list, sizes);
    ASSERT_GE(n, 0) << sizes.size();
    std::vector<std::int64_t> joined;
    list.join_into(joined);
    EXPECT_TRUE(in_order(joined, n)) << sizes.size();

    host_array<std::int64_t> array;
    ASSERT_EQ(fill(array, sizes), n) << sizes.size();
    EXPECT_TRUE(in_order(array, n)) << sizes.size();
    host_array<std::int64_t> moved = std::move(array);
    EXPECT_TRUE(in_order(moved, n) && array.empty() && array.data() == nullptr) << sizes.size();
  }
}

// The Mandelbulb at a coarse resolution: a surface at one cell's distance, welded;
// where the box cuts it, only on the box.
TEST(Mesher, MandelbulbMeshesAsAManifold) {
  const mandelbulb_field bulb;
  const mesh_grid g = default_grid(bulb, 24);
  indexed_mesh m;
  ASSERT_EQ(mesh_function(bulb.offset_for(g), g, m), mesh_ok);
  const mesh_stats s = measure_mesh(m);
  EXPECT_GT(m.triangle_count(), 1000);
  EXPECT_EQ(s.nonmanifold_edges, 0);
  EXPECT_TRUE(s.oriented);
  EXPECT_GT(s.volume, 0.0);
}

}  // namespace
