# Package config so that consumers can find_package(zemcuda) and link zemcuda::zemcuda.
include(CMakePackageConfigHelpers)

set(ZEMCU_INSTALL_CMAKEDIR "${CMAKE_INSTALL_LIBDIR}/cmake/zemcuda")
install(EXPORT zemcudaTargets NAMESPACE zemcuda:: DESTINATION "${ZEMCU_INSTALL_CMAKEDIR}")
install(FILES "${PROJECT_SOURCE_DIR}/zemcuda.cuh" DESTINATION "${CMAKE_INSTALL_INCLUDEDIR}/zemcuda")

configure_package_config_file("${PROJECT_SOURCE_DIR}/cmake/zemcudaConfig.cmake.in"
  "${PROJECT_BINARY_DIR}/zemcudaConfig.cmake"
  INSTALL_DESTINATION "${ZEMCU_INSTALL_CMAKEDIR}")
write_basic_package_version_file("${PROJECT_BINARY_DIR}/zemcudaConfigVersion.cmake"
  COMPATIBILITY SameMinorVersion)
install(FILES "${PROJECT_BINARY_DIR}/zemcudaConfig.cmake" "${PROJECT_BINARY_DIR}/zemcudaConfigVersion.cmake"
  DESTINATION "${ZEMCU_INSTALL_CMAKEDIR}")
