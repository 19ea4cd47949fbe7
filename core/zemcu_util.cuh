#ifndef ZEMCU_UTIL_CUH
#define ZEMCU_UTIL_CUH

namespace zemcuda::util {

// Processor time used by the process so far, all threads together, in milliseconds:
// clock() / 1000000.0 * 1000.0. Not wall-clock time.
double time_msec();

}  // namespace zemcuda::util

#endif
