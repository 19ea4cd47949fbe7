// std::reduce and std::minmax_element with par_unseq (libstdc++ on TBB), peers of
// bench_arrays.cu. A translation unit of its own, built only where TBB is found.

#include <algorithm>
#include <execution>
#include <numeric>

#include "bench_arrays_tbb.hpp"

namespace zemcuda::bench {

float tbb_reduce(const float* x, int n) { return std::reduce(std::execution::par_unseq, x, x + n, 0.0f); }

void tbb_minmax(const float* x, int n, float* lo, float* hi) {
  const auto found = std::minmax_element(std::execution::par_unseq, x, x + n);
  *lo = *found.first;
  *hi = *found.second;
}

}  // namespace zemcuda::bench
