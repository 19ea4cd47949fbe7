#ifndef ZEMCU_CPUTHREADING_CUH
#define ZEMCU_CPUTHREADING_CUH

#include <cstdint>

namespace zemcuda::util {

// Number of CPU worker threads for n elements of work, given hardware_threads as the
// thread facility reports it (0 when it cannot tell): 1 up to 1024 elements, otherwise
// one per whole 1024 elements, at most hardware_threads - 2, clamped to [1, 8].
std::int32_t zemcpu_cputhreading_threadplan(std::int32_t n, std::int32_t hardware_threads);

// The plan for this machine, asking std::thread::hardware_concurrency() on every call.
std::int32_t zemcpu_cputhreading_threadplan(std::int32_t n);

}  // namespace zemcuda::util

#endif
