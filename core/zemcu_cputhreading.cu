#include <thread>

#include "zemcu_constants.cuh"
#include "zemcu_cputhreading.cuh"

namespace zemcuda::util {

std::int32_t zemcpu_cputhreading_threadplan(std::int32_t n, std::int32_t hardware_threads) {
  if (n <= 1024) return 1;
  const std::int32_t k = n >> 10;
  std::int32_t plan = k < hardware_threads - 1 ? k : hardware_threads - 2;
  if (plan <= 0) plan = 1;
  if (plan > zemcu_defcputhreads) plan = zemcu_defcputhreads;
  return plan;
}

std::int32_t zemcpu_cputhreading_threadplan(std::int32_t n) {
  return zemcpu_cputhreading_threadplan(n, std::int32_t(std::thread::hardware_concurrency()));
}

}  // namespace zemcuda::util
