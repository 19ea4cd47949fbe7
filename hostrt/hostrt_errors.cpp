/*
 * Keeps one pending error per host thread and maps error codes to text. Failing calls store their
 * code through result(), which skips cudaSuccess, so a later success does not erase an earlier
 * failure, while a later failure replaces it. Only cudaGetLastError empties the slot.
 */
#include "hostrt_api.hpp"
#include "hostrt_internal.hpp"

namespace {
thread_local cudaError_t pending_error = cudaSuccess;
}

namespace zemcuda::hostrt::detail {
void record_error(cudaError_t error) { pending_error = error; }
}  // namespace zemcuda::hostrt::detail

cudaError_t cudaGetLastError() {
  const cudaError_t error = pending_error;
  pending_error = cudaSuccess;
  return error;
}

cudaError_t cudaPeekAtLastError() { return pending_error; }

// Launches run to completion before they return, so the only error a wait can report
// is a kernel that failed.
cudaError_t cudaDeviceSynchronize() {
  // The slot is read but not cleared, so a launch failure is reported again by the next wait until
  // it is taken or replaced. Another pending error, such as cudaErrorInvalidValue, yields
  // cudaSuccess here and stays pending.
  return pending_error == cudaErrorLaunchFailure ? cudaErrorLaunchFailure : cudaSuccess;
}

const char* cudaGetErrorString(cudaError_t error) {
  switch (error) {
    case cudaSuccess: return "no error";
    case cudaErrorInvalidValue: return "invalid argument";
    case cudaErrorMemoryAllocation: return "out of memory";
    case cudaErrorCudartUnloading: return "driver shutting down";
    case cudaErrorInvalidConfiguration: return "invalid configuration argument";
    case cudaErrorInvalidDevice: return "invalid device ordinal";
    case cudaErrorLaunchFailure: return "unspecified launch failure";
  }
  // Reached only by a value that matches no case, since every case returns.
  return "unrecognized error code";
}

const char* cudaGetErrorName(cudaError_t error) {
  switch (error) {
    case cudaSuccess: return "cudaSuccess";
    case cudaErrorInvalidValue: return "cudaErrorInvalidValue";
    case cudaErrorMemoryAllocation: return "cudaErrorMemoryAllocation";
    case cudaErrorCudartUnloading: return "cudaErrorCudartUnloading";
    case cudaErrorInvalidConfiguration: return "cudaErrorInvalidConfiguration";
    case cudaErrorInvalidDevice: return "cudaErrorInvalidDevice";
    case cudaErrorLaunchFailure: return "cudaErrorLaunchFailure";
  }
  return "cudaErrorUnknown";
}
