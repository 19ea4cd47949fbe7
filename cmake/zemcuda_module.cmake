# Warnings of the dev presets: -Wall -Wextra as errors, on the library's own targets only
# (the third-party headers of the tests and benchmarks are system headers and stay quiet).
option(ZEMCU_WARNINGS_AS_ERRORS "Compile the library and its programs with -Wall -Wextra -Werror" OFF)

# zemcuda_add_module(<name> SOURCES <files...> [DEPS <targets...>]
#                    [INTERNAL_HEADERS <files...>] [SELFTEST_SOURCES <files...>]
#                    [ALSO_INCLUDES <folders...>])
#
# Builds one library module, zemcuda_<name> (alias zemcuda::<name>), from CUDA C++
# sources. The host backend compiles the .cu files as C++ against the CPU stand-in;
# the cuda backend hands them to nvcc. Headers of the module's folder are installed
# under include/zemcuda/<folder>, except the INTERNAL_HEADERS (helpers of the module's
# sources and of the tests). SELFTEST_SOURCES join the zemcuda_selftests target (see
# zemcuda_add_selftests) instead of the module. ALSO_INCLUDES names folders whose
# headers the module may include without linking them (the runtime seam names the
# stand-in's header in a preprocessor branch that the cuda backend compiles out).
#
# The module's sources and the headers of its folder may include headers of its own
# folder and of the modules it links, directly or through their DEPS, and nothing
# else of the project: zemcuda_check_includes fails the build otherwise.
function(zemcuda_add_module name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;INTERNAL_HEADERS;SELFTEST_SOURCES;ALSO_INCLUDES" ${ARGN})
  set(target zemcuda_${name})
  add_library(${target} STATIC ${ARG_SOURCES})
  add_library(zemcuda::${name} ALIAS ${target})
  set_target_properties(${target} PROPERTIES EXPORT_NAME ${name})
  zemcuda_export_target(${target})
  target_link_libraries(${target} PUBLIC ${ARG_DEPS})
  file(RELATIVE_PATH folder "${PROJECT_SOURCE_DIR}" "${CMAKE_CURRENT_SOURCE_DIR}")
  zemcuda_check_includes(${target} FOLDERS ${folder} ${ARG_ALSO_INCLUDES} DEPS ${ARG_DEPS}
                         FILES ${ARG_SOURCES} HEADERS_OF ${folder})

  set(excluded "")
  foreach(header IN LISTS ARG_INTERNAL_HEADERS)
    list(APPEND excluded PATTERN "${header}" EXCLUDE)
    set_property(GLOBAL APPEND PROPERTY ZEMCU_INTERNAL_HEADERS "${folder}/${header}")
  endforeach()
  install(DIRECTORY "${CMAKE_CURRENT_SOURCE_DIR}/"
          DESTINATION "${CMAKE_INSTALL_INCLUDEDIR}/zemcuda/${folder}"
          FILES_MATCHING PATTERN "*.cuh" PATTERN "*.hpp" ${excluded})
  set_property(GLOBAL APPEND PROPERTY ZEMCU_MODULE_TARGETS ${target})
  foreach(src IN LISTS ARG_SELFTEST_SOURCES)
    set_property(GLOBAL APPEND PROPERTY ZEMCU_SELFTEST_SOURCES "${CMAKE_CURRENT_SOURCE_DIR}/${src}")
  endforeach()
endfunction()

# zemcuda_add_selftests()
#
# The top layer of the library, zemcuda_selftests (alias zemcuda::selftests): the
# self-test entry points whose files the modules name as SELFTEST_SOURCES. They sit in
# their modules' folders but link every module, so that a self-test may use any part of
# the library without making its module depend on it. Call after every module.
function(zemcuda_add_selftests)
  get_property(sources GLOBAL PROPERTY ZEMCU_SELFTEST_SOURCES)
  get_property(modules GLOBAL PROPERTY ZEMCU_MODULE_TARGETS)
  add_library(zemcuda_selftests STATIC ${sources})
  add_library(zemcuda::selftests ALIAS zemcuda_selftests)
  set_target_properties(zemcuda_selftests PROPERTIES EXPORT_NAME selftests)
  zemcuda_export_target(zemcuda_selftests)
  target_link_libraries(zemcuda_selftests PUBLIC ${modules})
  # Their headers are checked with their modules' folders.
  zemcuda_check_includes(zemcuda_selftests DEPS ${modules} FILES ${sources})
endfunction()

# zemcuda_export_target(<target>)
#
# What every installed library target has: the backend's compilation of its .cu files,
# the include root (the project folder, include/zemcuda when installed), C++17 for its
# consumers too, the dev warnings, and a place in the package's export set.
function(zemcuda_export_target target)
  zemcuda_use_backend(${target})
  zemcuda_use_warnings(${target})
  target_include_directories(${target} PUBLIC
    $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}>
    $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}/zemcuda>)
  target_compile_features(${target} PUBLIC cxx_std_17)
  install(TARGETS ${target} EXPORT zemcudaTargets)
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

# zemcuda_use_warnings(<target>)
#
# The dev warnings (ZEMCU_WARNINGS_AS_ERRORS) on the target's own sources: the library's
# targets and its programs.
function(zemcuda_use_warnings target)
  if(ZEMCU_WARNINGS_AS_ERRORS)
    target_compile_options(${target} PRIVATE
      $<$<COMPILE_LANGUAGE:CXX>:-Wall -Wextra -Werror>
      $<$<COMPILE_LANGUAGE:CUDA>:-Werror=all-warnings -Xcompiler=-Wall,-Wextra,-Werror>)
  endif()
endfunction()

# zemcuda_check_includes(<target> [FOLDERS <folders...>] [DEPS <targets...>]
#                        [FILES <files...>] [HEADERS_OF <folder>])
#
# Lets <target> include headers of the project's FOLDERS and of the folders that its
# DEPS may include (their closure), and records that set on the target for the targets
# that link it. The target's build first runs cmake/zemcuda_check_includes.cmake over
# FILES (relative to the current source folder) and the headers of the HEADERS_OF
# folder: a quoted include of another project folder outside the set
# ("../random/x.cuh" or "random/x.cuh") fails the build and names the line.
function(zemcuda_check_includes target)
  cmake_parse_arguments(ARG "" "HEADERS_OF" "FOLDERS;DEPS;FILES" ${ARGN})
  set(allowed ${ARG_FOLDERS})
  foreach(dep IN LISTS ARG_DEPS)
    if(dep MATCHES "^zemcuda::|^zemcuda_" AND NOT TARGET ${dep})
      message(FATAL_ERROR "${target}: dependency ${dep} is not defined yet; add its folder first")
    endif()
    if(TARGET ${dep})
      get_target_property(dep_allowed ${dep} ZEMCU_INCLUDE_FOLDERS)
      if(dep_allowed)
        list(APPEND allowed ${dep_allowed})
      endif()
    endif()
  endforeach()
  list(REMOVE_DUPLICATES allowed)
  set_target_properties(${target} PROPERTIES ZEMCU_INCLUDE_FOLDERS "${allowed}")
  set(headers "")
  if(DEFINED ARG_HEADERS_OF)
    file(GLOB headers CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/${ARG_HEADERS_OF}/*.cuh"
                                        "${PROJECT_SOURCE_DIR}/${ARG_HEADERS_OF}/*.hpp")
  endif()
  if(NOT ARG_FILES AND NOT headers)
    return()
  endif()

  set(files "")
  foreach(f IN LISTS ARG_FILES)
    cmake_path(ABSOLUTE_PATH f BASE_DIRECTORY "${CMAKE_CURRENT_SOURCE_DIR}" NORMALIZE OUTPUT_VARIABLE f)
    list(APPEND files "${f}")
  endforeach()
  list(APPEND files ${headers})
  list(REMOVE_DUPLICATES files)
  string(REPLACE ";" "|" files_arg "${files}")
  string(REPLACE ";" "|" allowed_arg "${allowed}")
  set(stamp "${CMAKE_CURRENT_BINARY_DIR}/${target}.includes")
  set(script "${ZEMCU_CMAKE_DIR}/zemcuda_check_includes.cmake")
  add_custom_command(OUTPUT "${stamp}"
    COMMAND "${CMAKE_COMMAND}" "-DTARGET=${target}" "-DROOT=${PROJECT_SOURCE_DIR}" "-DALLOWED=${allowed_arg}"
            "-DFILES=${files_arg}" "-DSTAMP=${stamp}" -P "${script}"
    DEPENDS ${files} "${script}"
    COMMENT "Checking the project includes of ${target}"
    VERBATIM)
  add_custom_target(${target}_includes DEPENDS "${stamp}")
  add_dependencies(${target} ${target}_includes)
endfunction()

set(ZEMCU_CMAKE_DIR "${CMAKE_CURRENT_LIST_DIR}")
