#ifndef ZEMCU_PRECISION_MATH_CUH
#define ZEMCU_PRECISION_MATH_CUH

// The C math functions in the precision of their argument: the single-precision
// functions (sinf, expf, ...) for float and the double ones for double, chosen by
// overloading, so that code templated on the element type computes in that type alone.
// Host-and-device: device code gets the GPU math library's functions of the same names.

#include <cmath>

#include "../core/zemcu_hostdevice.cuh"

namespace zemcuda::precision_math {

ZEMCU_HOSTDEVICE inline float sqrt(const float& a) { return ::sqrtf(a); }
ZEMCU_HOSTDEVICE inline double sqrt(const double& a) { return ::sqrt(a); }
ZEMCU_HOSTDEVICE inline float exp(const float& a) { return ::expf(a); }
ZEMCU_HOSTDEVICE inline double exp(const double& a) { return ::exp(a); }
ZEMCU_HOSTDEVICE inline float log(const float& a) { return ::logf(a); }
ZEMCU_HOSTDEVICE inline double log(const double& a) { return ::log(a); }
ZEMCU_HOSTDEVICE inline float sin(const float& a) { return ::sinf(a); }
ZEMCU_HOSTDEVICE inline double sin(const double& a) { return ::sin(a); }
ZEMCU_HOSTDEVICE inline float cos(const float& a) { return ::cosf(a); }
ZEMCU_HOSTDEVICE inline double cos(const double& a) { return ::cos(a); }
ZEMCU_HOSTDEVICE inline float atan(const float& a) { return ::atanf(a); }
ZEMCU_HOSTDEVICE inline double atan(const double& a) { return ::atan(a); }

}  // namespace zemcuda::precision_math

#endif
