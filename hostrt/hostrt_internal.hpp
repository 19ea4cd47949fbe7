#ifndef ZEMCU_HOSTRT_INTERNAL_HPP
#define ZEMCU_HOSTRT_INTERNAL_HPP

// Shared pieces of the stand-in's implementation files; not installed for users.

#include "hostrt_launch.hpp"

namespace zemcuda::hostrt::detail {

// Records error as pending when it is one, and returns it.
inline cudaError_t result(cudaError_t error) {
  if (error != cudaSuccess) record_error(error);
  return error;
}

// The calling host thread's current device.
int current_device();

}  // namespace zemcuda::hostrt::detail

#endif
