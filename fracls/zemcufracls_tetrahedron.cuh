#ifndef ZEMCUFRACLS_TETRAHEDRON_CUH
#define ZEMCUFRACLS_TETRAHEDRON_CUH

// The mesher's value types: a triangle with its unit normal and area, a tetrahedron with
// its signed volume, and the point indices and function values of a tetrahedron's four
// vertices. All arithmetic is single precision, with a = p[1] - p[0], b = p[2] - p[0].

#include <cstdint>

#include "../core/zemcu_hostdevice.cuh"
#include "../linalg/cuvec3f.cuh"
#include "zemcufracls_misc.cuh"

namespace zemcuda::fractallevelset {

// (p[1] - p[0]) x (p[2] - p[0]), the doubled area vector of the triangle p[0], p[1], p[2].
ZEMCU_HOSTDEVICE inline cuvec3f edge_cross(const cuvec3f* p) {
  const cuvec3f a = p[1] - p[0];
  const cuvec3f b = p[2] - p[0];
  return cuvec3f_cross(a, b);
}

// Three vertices in winding order; default construction puts all three at the origin.
struct triangle {
  cuvec3f p[3];

  ZEMCU_HOSTDEVICE triangle() {}

  // normalize(a x b): the right-hand normal of the winding p[0], p[1], p[2]; (0, 0, 0)
  // when the triangle is degenerate (three equal or collinear vertices).
  cuvec3f normal() const;

  // norm(a x b) * 0.5; 0 for a degenerate triangle.
  ZEMCU_HOSTDEVICE float area() const { return cuvec3f_norm(edge_cross(p)) * 0.5f; }
};

// Four vertices; default construction puts all four at the origin.
struct tetrahedron {
  cuvec3f p[4];

  ZEMCU_HOSTDEVICE tetrahedron() {}

  // dot(p[3] - p[0], a x b) times the float nearest to 1/6 (0x3E2AAAAB), a
  // multiplication, not a division by 6. Positive when p[3] lies on the side of the
  // plane p[0], p[1], p[2] toward which that face's right-hand normal points, negative
  // on the other side, 0 for four coplanar vertices.
  ZEMCU_HOSTDEVICE float volume() const {
    const cuvec3f d = p[3] - p[0];
    return cuvec3f_dot(d, edge_cross(p)) * 0x1.555556p-3f;
  }

  // isignf(volume()).
  ZEMCU_HOSTDEVICE int volume_sign() const { return isignf(volume()); }
};

// For vertex k of a tetrahedron of a cell: inds[k], the index (0 to 14) of that vertex
// among the cell's points, and fvals[k], the level-set value there. Default: all 0.
struct tetrahedron_feinds {
  std::int32_t inds[4];
  float fvals[4];

  ZEMCU_HOSTDEVICE tetrahedron_feinds() : inds{0, 0, 0, 0}, fvals{0.0f, 0.0f, 0.0f, 0.0f} {}
};

}  // namespace zemcuda::fractallevelset

#endif
