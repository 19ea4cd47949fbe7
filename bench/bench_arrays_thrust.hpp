#ifndef ZEMCU_BENCH_ARRAYS_THRUST_HPP
#define ZEMCU_BENCH_ARRAYS_THRUST_HPP

// Thrust's reduce, minmax_element and fill with the OpenMP backend, over host memory.
namespace zemcuda::bench {

float thrust_omp_reduce(const float* x, int n);
void thrust_omp_minmax(const float* x, int n, float* lo, float* hi);
void thrust_omp_fill(float* x, int n, float value);

}  // namespace zemcuda::bench

#endif
