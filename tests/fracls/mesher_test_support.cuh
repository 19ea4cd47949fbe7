#ifndef ZEMCU_TESTS_MESHER_TEST_SUPPORT_CUH
#define ZEMCU_TESTS_MESHER_TEST_SUPPORT_CUH

// What the mesher's portable and stand-in tests share.

#include <cstring>

#include "fracls/zemcufracls_mesh.cuh"

namespace zemcuda::testing {

using fractallevelset::indexed_mesh;

// The same vertices and triangles in the same order, bit for bit.
inline bool same_mesh(const indexed_mesh& a, const indexed_mesh& b) {
  return a.vertices.size() == b.vertices.size() && a.triangles.size() == b.triangles.size() &&
         std::memcmp(a.vertices.data(), b.vertices.data(), a.vertices.size() * sizeof(zemcuda::cuvec3f)) == 0 &&
         std::memcmp(a.triangles.data(), b.triangles.data(), a.triangles.size() * sizeof(a.triangles[0])) == 0;
}

// A non-empty mesh, to show that a failing call empties its output.
inline indexed_mesh stale_mesh() {
  indexed_mesh m;
  m.vertices.assign(3, zemcuda::cuvec3f(1.0f, 2.0f, 3.0f));
  m.triangles.push_back({0, 1, 2});
  return m;
}

}  // namespace zemcuda::testing

#endif
