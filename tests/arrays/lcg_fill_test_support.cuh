#ifndef ZEMCU_TESTS_ARRAYS_LCG_FILL_TEST_SUPPORT_CUH
#define ZEMCU_TESTS_ARRAYS_LCG_FILL_TEST_SUPPORT_CUH

// Shared pieces of the LCG fill tests: the two fills with the draws they document, and
// a device buffer read back.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "arrays/zemcuarray_dops.cuh"
#include "core/zemcu_device_buffer.cuh"
#include "random/zemcurandlcg.cuh"

namespace zemcuda::testing {

using lcg_fill = void (*)(float*, int, std::int32_t*, int, int);
using lcg_draw = float (*)(std::int32_t*);

inline std::vector<float> read_back(const device_buffer<float>& d, int N) {
  std::vector<float> out(static_cast<std::size_t>(N));
  cudaMemcpy(out.data(), d.get(), std::size_t(N) * sizeof(float), cudaMemcpyDeviceToHost);
  return out;
}

struct fill_kind {
  const char* name;
  lcg_fill fill;
  lcg_draw draw;
  bool exact;  // the normal draws may differ between host and device math libraries
};
inline const fill_kind fill_kinds[] = {
    {"dbuff_rand_dpr32", dbuff_rand_dpr32, random::lcg::dpr32_randf, true},
    {"dbuff_rand_dpr32n", dbuff_rand_dpr32n, random::lcg::dpr32_randnf, false},
};

}  // namespace zemcuda::testing

#endif
