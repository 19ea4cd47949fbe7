# Thrust's OpenMP backend as a peer of the device buffer operations in zemcuda-bench:
# bench_arrays_thrust.cpp joins the program (and bench_arrays.cu measures it, seeing
# ZEMCU_BENCH_THRUST_OMP) only where the CUDA toolkit's CCCL headers and OpenMP are
# found.
find_path(ZEMCU_CCCL_INCLUDE_DIR thrust/system/omp/execution_policy.h
  HINTS ${CUDAToolkit_INCLUDE_DIRS} PATHS /usr/local/cuda/include PATH_SUFFIXES cccl)
find_package(OpenMP COMPONENTS CXX)
if(ZEMCU_CCCL_INCLUDE_DIR AND OpenMP_CXX_FOUND)
  set(thrust_source "${PROJECT_SOURCE_DIR}/bench/bench_arrays_thrust.cpp")
  target_sources(zemcuda-bench PRIVATE "${thrust_source}")
  set_source_files_properties("${thrust_source}" TARGET_DIRECTORY zemcuda-bench PROPERTIES
    INCLUDE_DIRECTORIES "${ZEMCU_CCCL_INCLUDE_DIR}"
    COMPILE_DEFINITIONS "THRUST_HOST_SYSTEM=THRUST_HOST_SYSTEM_CPP;THRUST_DEVICE_SYSTEM=THRUST_DEVICE_SYSTEM_OMP"
    COMPILE_OPTIONS "${OpenMP_CXX_FLAGS}")
  set_source_files_properties("${PROJECT_SOURCE_DIR}/bench/bench_arrays.cu" TARGET_DIRECTORY zemcuda-bench PROPERTIES
    COMPILE_DEFINITIONS ZEMCU_BENCH_THRUST_OMP)
  target_link_libraries(zemcuda-bench PRIVATE ${OpenMP_CXX_LIBRARIES})
  message(STATUS "zemcuda-bench: Thrust OpenMP peers from ${ZEMCU_CCCL_INCLUDE_DIR}")
else()
  message(STATUS "zemcuda-bench: no CCCL headers or OpenMP, Thrust peers left out")
endif()
