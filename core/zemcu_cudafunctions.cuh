#ifndef ZEMCU_CUDAFUNCTIONS_CUH
#define ZEMCU_CUDAFUNCTIONS_CUH

#include "zemcu_runtime.cuh"

namespace zemcuda {

// Reads and clears the runtime's pending error. With none pending, prints nothing and
// returns 0; otherwise prints "<msg> :<description>" on standard output and returns 1.
int cuda_errortrap(const char* msg);

// Waits for the whole device, then reads and clears the pending error; if there is one,
// prints format (a printf format with one %s) with its description on standard output.
// Returns 1 if an error was printed, 0 otherwise.
int cuda_sync_report(const char* format);

}  // namespace zemcuda

#endif
