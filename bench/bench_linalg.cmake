# The small-matrix and complex benchmarks (bench_linalg.cu) in zemcuda-bench, with
# Eigen's fixed-size matrices as the matrix peer where Eigen 3 is found (Debian package
# libeigen3-dev) and the backend is host: under nvcc Eigen's own headers warn. std::complex,
# the complex peer, is always there. Run once the bench target exists.
target_sources(zemcuda-bench PRIVATE "${CMAKE_CURRENT_LIST_DIR}/bench_linalg.cu")
zemcuda_use_backend(zemcuda-bench)
find_package(Eigen3 3.3 QUIET NO_MODULE)
if(TARGET Eigen3::Eigen AND ZEMCU_BACKEND STREQUAL "host")
  target_link_libraries(zemcuda-bench PRIVATE Eigen3::Eigen)
  set_source_files_properties("${CMAKE_CURRENT_LIST_DIR}/bench_linalg.cu" TARGET_DIRECTORY zemcuda-bench PROPERTIES
    COMPILE_DEFINITIONS ZEMCU_BENCH_EIGEN)
  message(STATUS "zemcuda-bench: Eigen ${Eigen3_VERSION} matrix peers")
else()
  message(STATUS "zemcuda-bench: no Eigen 3 or not the host backend, matrix peers left out")
endif()
