#include "zemcufracls_mesh.cuh"

namespace zemcuda::fractallevelset {

const char* mesh_status_text(int status) {
  switch (status) {
    case mesh_ok:
      return "ok";
    case mesh_bad_grid:
      return "bad grid";
    case mesh_out_of_memory:
      return "out of memory";
    case mesh_too_large:
      return "more than 2^31 - 1 vertices or triangles";
    case mesh_device_error:
      return "device error";
    case mesh_cancelled:
      return "cancelled";
    case mesh_bad_input:
      return "bad input";
    case mesh_output_failed:
      return "output failed";
    default:
      return "unknown status";
  }
}

}  // namespace zemcuda::fractallevelset
