#ifndef ZEMCURARRAY_DEVICE_SELECTION_CUH
#define ZEMCURARRAY_DEVICE_SELECTION_CUH

// The GPU selection of curarray's operations (an internal header of the library).

#include <cstdint>

#include "../core/zemcu_runtime.cuh"

namespace zemcuda::detail {

// Selects a GPU for the lifetime of the scope and selects the caller's GPU again when
// the scope ends, whichever way it ends. A negative number names no GPU: nothing is
// selected then.
class device_selection {
 public:
  explicit device_selection(std::int32_t device) {
    cudaGetDevice(&caller_);
    if (device >= 0) cudaSetDevice(device);
  }
  ~device_selection() { cudaSetDevice(caller_); }
  device_selection(const device_selection&) = delete;
  device_selection& operator=(const device_selection&) = delete;

 private:
  int caller_ = 0;
};

}  // namespace zemcuda::detail

#endif
