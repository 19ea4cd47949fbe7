// Thrust with its OpenMP backend, the peer of bench_arrays.cu. A translation unit of
// its own: Thrust brings in the CUDA runtime's headers, which the stand-in's must not
// meet.

#include <thrust/extrema.h>
#include <thrust/fill.h>
#include <thrust/reduce.h>
#include <thrust/system/omp/execution_policy.h>

#include "bench_arrays_thrust.hpp"

namespace zemcuda::bench {

float thrust_omp_reduce(const float* x, int n) { return thrust::reduce(thrust::omp::par, x, x + n, 0.0f); }

void thrust_omp_minmax(const float* x, int n, float* lo, float* hi) {
  const auto found = thrust::minmax_element(thrust::omp::par, x, x + n);
  *lo = *found.first;
  *hi = *found.second;
}

void thrust_omp_fill(float* x, int n, float value) { thrust::fill(thrust::omp::par, x, x + n, value); }

}  // namespace zemcuda::bench
