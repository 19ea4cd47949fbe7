#ifndef ZEMCUPY_MESHER_CUH
#define ZEMCUPY_MESHER_CUH

// The mesher calls of the Python module, behind declarations that any C++ compiler
// reads: the definitions (zemcupy_mesher.cu) are compiled for the configured backend,
// so the bindings, compiled by the host compiler alone, never see device code.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "fracls/zemcufracls_mesh.cuh"
#include "fracls/zemcufracls_mesh_arrays.cuh"
#include "fracls/zemcufracls_mesher_options.cuh"
#include "fracls/zemcufracls_volume_view.cuh"

namespace zemcuda::python {

namespace fls = zemcuda::fractallevelset;

// The built-in fields, in the order of builtin_field_names.
enum class builtin_field : std::uint8_t { sphere, torus, gyroid, mandelbulb };
inline constexpr const char* builtin_field_names[] = {"sphere", "torus", "gyroid", "mandelbulb"};

// A built-in field on its default box (or bounds: x0, y0, z0, x1, y1, z1), cut into
// resolution cells per axis; power and iterations are the Mandelbulb's.
struct field_request {
  builtin_field field = builtin_field::sphere;
  std::int32_t resolution = 128;
  std::optional<std::array<float, 6>> bounds;
  std::int32_t power = 8;
  std::int32_t iterations = 64;
};

// fls::mesh_function of the field on its grid, on the kernel path; the Mandelbulb is
// meshed at the grid's resolution (offset_for(grid)), as zemcuda-mesh does. A mesh status.
int mesh_builtin_field(const field_request& request, const fls::mesh_options& options, fls::mesh_arrays& out);

// fls::mesh_volume (the kernel path). A mesh status.
int mesh_sampled_volume(const fls::volume_view& volume, const fls::volume_lattice& placement,
                        const fls::mesh_options& options, fls::mesh_arrays& out);

// "host" or "cuda".
const char* backend_name();

// Under the cuda backend, the runtime's description of why no device can be used (no
// device, no driver, ...), or nullopt when there is one; always nullopt on the host.
std::optional<std::string> device_problem();

// The host backend's count of live device allocations (hostrt::device_memory), for
// tests that look for leaks; nullopt under the cuda backend, which has no exact count.
std::optional<std::size_t> live_device_allocations();

// Caps the host backend's CPU threads at `threads` (hostrt::set_worker_limit) while it
// lives; nothing for threads <= 0 or under the cuda backend. The cap is process-wide:
// while caps of several threads overlap the latest one holds, and the pool runs uncapped
// again when the last one ends.
class worker_cap {
 public:
  explicit worker_cap(int threads);
  ~worker_cap();
  worker_cap(const worker_cap&) = delete;
  worker_cap& operator=(const worker_cap&) = delete;

 private:
  bool active_ = false;
};

}  // namespace zemcuda::python

#endif
