#ifndef ZEMCU_BENCH_ARRAYS_TBB_HPP
#define ZEMCU_BENCH_ARRAYS_TBB_HPP

// The standard library's parallel algorithms with std::execution::par_unseq, which
// libstdc++ runs on TBB, over host memory.
namespace zemcuda::bench {

float tbb_reduce(const float* x, int n);
void tbb_minmax(const float* x, int n, float* lo, float* hi);

}  // namespace zemcuda::bench

#endif
