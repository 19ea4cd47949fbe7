/*
 * Keeps one device count for the whole process and a current device for each host thread, checking
 * an ordinal against the count only when it is set, so lowering the count later leaves stored
 * ordinals as they are.
 */
#include <atomic>

#include "hostrt_api.hpp"
#include "hostrt_control.hpp"
#include "hostrt_internal.hpp"

namespace {
std::atomic<int> device_count{1};
thread_local int current = 0;
}  // namespace

namespace zemcuda::hostrt {

void set_device_count(int count) { device_count = count < 1 ? 1 : count; }

namespace detail {
int current_device() { return current; }
}  // namespace detail

}  // namespace zemcuda::hostrt

using zemcuda::hostrt::detail::result;

cudaError_t cudaGetDeviceCount(int* count) {
  if (count == nullptr) return result(cudaErrorInvalidValue);
  *count = device_count;
  return cudaSuccess;
}

cudaError_t cudaGetDevice(int* device) {
  if (device == nullptr) return result(cudaErrorInvalidValue);
  *device = current;
  return cudaSuccess;
}

cudaError_t cudaSetDevice(int device) {
  // With a count of 2, ordinals 0 and 1 pass; a refused one leaves current unchanged.
  if (device < 0 || device >= device_count) return result(cudaErrorInvalidDevice);
  current = device;
  return cudaSuccess;
}
