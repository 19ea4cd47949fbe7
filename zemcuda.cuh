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
#include "linalg/cuvec2.cuh"
#include "linalg/cuvec2f.cuh"
#include "linalg/cuvec2i.cuh"
#include "linalg/cuvec3.cuh"
#include "linalg/cuvec3f.cuh"
#include "linalg/cuvec3i.cuh"
#include "linalg/cuvec4.cuh"
#include "linalg/cuvec4f.cuh"
#include "linalg/cuvec4i.cuh"
#endif
