// Umbrella header: the whole library.
#ifndef ZEMCUDA_CUH
#define ZEMCUDA_CUH
#include "core/zemcu_constants.cuh"
#include "core/zemcu_cudafunctions.cuh"
#include "core/zemcu_cputhreading.cuh"
#include "core/zemcu_device_buffer.cuh"
#include "core/zemcu_runtime.cuh"
#include "core/zemcu_util.cuh"
#include "core/zemcuarray.cuh"
#endif
