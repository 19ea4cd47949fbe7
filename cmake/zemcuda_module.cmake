# zemcuda_add_module(<name> SOURCES <files...> [DEPS <targets...>])
#
# Builds one library module, zemcuda_<name> (alias zemcuda::<name>), from CUDA C++
# sources. The host backend compiles the .cu files as C++ against the CPU stand-in;
# the cuda backend hands them to nvcc. Headers of the module's folder are installed
# under include/zemcuda/<folder>.
function(zemcuda_add_module name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  set(target zemcuda_${name})
  add_library(${target} STATIC ${ARG_SOURCES})
  add_library(zemcuda::${name} ALIAS ${target})
  set_target_properties(${target} PROPERTIES EXPORT_NAME ${name})
  zemcuda_use_backend(${target})
  target_include_directories(${target} PUBLIC
    $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}>
    $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}/zemcuda>)
  target_link_libraries(${target} PUBLIC ${ARG_DEPS})
  install(TARGETS ${target} EXPORT zemcudaTargets)
  file(RELATIVE_PATH folder "${PROJECT_SOURCE_DIR}" "${CMAKE_CURRENT_SOURCE_DIR}")
  install(DIRECTORY "${CMAKE_CURRENT_SOURCE_DIR}/"
          DESTINATION "${CMAKE_INSTALL_INCLUDEDIR}/zemcuda/${folder}"
          FILES_MATCHING PATTERN "*.cuh" PATTERN "*.hpp")
  set_property(GLOBAL APPEND PROPERTY ZEMCU_MODULE_TARGETS ${target})
endfunction()

# zemcuda_use_backend(<target>)
#
# Compiles the target's .cu sources for the configured backend: as C++ for the host
# backend (the host compiler sees the annotation macros empty), as CUDA under nvcc.
function(zemcuda_use_backend target)
  get_target_property(sources ${target} SOURCES)
  foreach(src IN LISTS sources)
    if(src MATCHES "\\.cu$" AND ZEMCU_BACKEND STREQUAL "host")
      set_source_files_properties(${src} TARGET_DIRECTORY ${target} PROPERTIES LANGUAGE CXX)
    endif()
  endforeach()
endfunction()
