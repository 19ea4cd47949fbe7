#include "zemcufracls_mtcube.cuh"

#include <cstdio>

namespace zemcuda::fractallevelset {

void test_tetorientation() {
  mtcube cell;
  cell.lower = cuvec3f(0.0f, 0.0f, 0.0f);
  cell.upper = cuvec3f(1.0f, 1.0f, 1.0f);
  for (std::int32_t i = 0; i < 15; ++i) {
    const cuvec3f p = cell.get_point(i);
    std::printf("vertex %d: (%1.3f %1.3f %1.3f)\n", i, double(p.x), double(p.y), double(p.z));
  }
  float total = 0.0f;
  for (std::int32_t k = 0; k < 24; ++k) {
    const tetrahedron t = cell.get_tetrahedron(k);
    const float volume = t.volume();
    total = total + volume;
    std::printf("tet %d: volume: %1.3f, vsign %d\n", k, double(volume), t.volume_sign());
  }
  std::printf("total volume = %1.3f\n", double(total));
}

void test_mtcube_triangulation() {
  struct values {
    float corners, faces, centre;
  };
  constexpr values cases[] = {{0.0f, 0.0f, 0.0f},  {1.0f, 1.0f, -1.0f},   {-1.0f, -1.0f, 1.0f},
                              {1.0f, 1.0f, 0.1f},  {1.0f, 1.0f, -0.1f},   {1.0f, 1.0f, -0.25f},
                              {1.0f, 1.0f, -0.5f}, {0.0f, 0.0f, 1.0f},    {1.0f, -1.0f, -1.0f}};
  mtcube cell;
  cell.lower = cuvec3f(-0.5f, -0.5f, -0.5f);
  cell.upper = cuvec3f(0.5f, 0.5f, 0.5f);
  for (const values& v : cases) {
    for (std::int32_t i = 0; i < 8; ++i) cell.fvals[i] = v.corners;
    for (std::int32_t i = 9; i < 15; ++i) cell.fvals[i] = v.faces;
    cell.fvals[8] = v.centre;
    std::printf("Cube (%1.3f, %1.3f, %1.3f): %d tris, %1.3f area\n", double(v.corners), double(v.faces),
                double(v.centre), cell.count_triangles(), double(cell.count_triarea()));
  }
}

}  // namespace zemcuda::fractallevelset
