#include "zemcupy_mesher.cuh"

#include <mutex>
#include <type_traits>

#include "core/zemcu_runtime.cuh"
#include "fracls/zemcufracls_fields.cuh"
#include "fracls/zemcufracls_mesher.cuh"

#if defined(ZEMCU_BACKEND_HOST)
#include "hostrt/hostrt_control.hpp"
#endif

namespace zemcuda::python {

namespace {

template <class F>
int mesh_on_grid(const F& field, const field_request& request, const fls::mesh_options& options,
                 fls::mesh_arrays& out) {
  fls::mesh_grid grid = fls::default_grid(field, request.resolution);
  if (request.bounds) {
    const std::array<float, 6>& b = *request.bounds;
    grid.lower = cuvec3f(b[0], b[1], b[2]);
    grid.upper = cuvec3f(b[3], b[4], b[5]);
  }
  if constexpr (std::is_same_v<F, fls::mandelbulb_field>)
    return fls::mesh_function(field.offset_for(grid), grid, out, options);
  else
    return fls::mesh_function(field, grid, out, options);
}

#if defined(ZEMCU_BACKEND_HOST)
// The calls that hold a cap now; the last one to end lifts it.
std::mutex cap_lock;
int caps_held = 0;
#endif

}  // namespace

int mesh_builtin_field(const field_request& request, const fls::mesh_options& options, fls::mesh_arrays& out) {
  switch (request.field) {
    case builtin_field::sphere:
      return mesh_on_grid(fls::sphere_field{}, request, options, out);
    case builtin_field::torus:
      return mesh_on_grid(fls::torus_field{}, request, options, out);
    case builtin_field::gyroid:
      return mesh_on_grid(fls::gyroid_field{}, request, options, out);
    case builtin_field::mandelbulb: {
      fls::mandelbulb_field bulb;
      bulb.power = request.power;
      bulb.iterations = request.iterations;
      return mesh_on_grid(bulb, request, options, out);
    }
  }
  return fls::mesh_bad_input;
}

int mesh_sampled_volume(const fls::volume_view& volume, const fls::volume_lattice& placement,
                        const fls::mesh_options& options, fls::mesh_arrays& out) {
  return fls::mesh_volume(volume, placement, out, options);
}

#if defined(ZEMCU_BACKEND_HOST)
const char* backend_name() { return "host"; }

std::optional<std::string> device_problem() { return std::nullopt; }

std::optional<std::size_t> live_device_allocations() { return hostrt::device_memory().live_allocations; }

worker_cap::worker_cap(int threads) {
  if (threads <= 0) return;
  std::lock_guard<std::mutex> guard(cap_lock);
  ++caps_held;
  active_ = true;
  hostrt::set_worker_limit(threads);
}

worker_cap::~worker_cap() {
  if (!active_) return;
  std::lock_guard<std::mutex> guard(cap_lock);
  if (--caps_held == 0) hostrt::set_worker_limit(0);
}
#else
const char* backend_name() { return "cuda"; }

std::optional<std::string> device_problem() {
  int count = 0;
  const cudaError_t error = cudaGetDeviceCount(&count);
  if (error != cudaSuccess) return std::string(cudaGetErrorString(error));
  if (count == 0) return std::string("no CUDA device");
  return std::nullopt;
}

std::optional<std::size_t> live_device_allocations() { return std::nullopt; }

worker_cap::worker_cap(int) {}
worker_cap::~worker_cap() {}
#endif

}  // namespace zemcuda::python
