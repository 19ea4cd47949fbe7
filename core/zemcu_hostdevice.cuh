#ifndef ZEMCU_HOSTDEVICE_CUH
#define ZEMCU_HOSTDEVICE_CUH

// Execution-space annotations, keyed on the compiler: nvcc sees CUDA's keywords, the
// host compiler sees nothing, so one definition serves host code, device code and the
// host backend's CPU stand-in.
//
//   ZEMCU_HOSTDEVICE  a function compiled for the host and for the GPU
//   ZEMCU_KERNEL      a GPU entry point, launched with zemcuda::launch
//   ZEMCU_EXEC_CHECK_DISABLE
//                     before a host-and-device template that calls a caller's functor:
//                     instantiated with a host-only functor it is only run on the host,
//                     and nvcc is told not to warn of the host call
#if defined(__CUDACC__)
#define ZEMCU_HOSTDEVICE __host__ __device__
#define ZEMCU_KERNEL __global__
#define ZEMCU_EXEC_CHECK_DISABLE _Pragma("nv_exec_check_disable")
#else
#define ZEMCU_HOSTDEVICE
#define ZEMCU_KERNEL
#define ZEMCU_EXEC_CHECK_DISABLE
#endif

#endif
