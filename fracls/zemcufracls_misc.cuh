#ifndef ZEMCUFRACLS_MISC_CUH
#define ZEMCUFRACLS_MISC_CUH

#include "../core/zemcu_hostdevice.cuh"

namespace zemcuda::fractallevelset {

// The sign of x as an int: -1 for x < 0, +1 for x > 0, and 0 for 0, -0 and NaN (which
// compares neither way), so the mesher treats an undefined value like a zero.
ZEMCU_HOSTDEVICE inline int isignf(float x) {
  if (x < 0.0f) return -1;
  if (x > 0.0f) return 1;
  return 0;
}

}  // namespace zemcuda::fractallevelset

#endif
