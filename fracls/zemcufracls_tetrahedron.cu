#include "zemcufracls_tetrahedron.cuh"

namespace zemcuda::fractallevelset {

cuvec3f triangle::normal() const {
  return cuvec3f_normalize(edge_cross(p));
}

}  // namespace zemcuda::fractallevelset
