#ifndef ZEMCURANDOM1_HBUFF_CONTROL_CUH
#define ZEMCURANDOM1_HBUFF_CONTROL_CUH

// Internal controls of the host fills of zemcurandom1_hbuff.cuh, for the library's tests
// (not installed).

namespace zemcuda::random {

// Test controls, so that tests reach every worker count and the refused-start path on
// any machine. Not synchronised with running fills.
// Plans workers as if the platform reported h hardware threads; h <= 0 asks it again.
void hbuff_plan_for_hardware_threads(int h);
// The next n worker starts fail as the platform fails them (std::system_error).
void hbuff_refuse_thread_starts(int n);

}  // namespace zemcuda::random

#endif
