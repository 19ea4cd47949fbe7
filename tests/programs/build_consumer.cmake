# Installs the build tree into a fresh prefix and checks its headers: none of the
# project's internal headers (INTERNAL_HEADERS, "|"-separated paths relative to the
# include root) is there, nothing from the tests, and the installed headers are exactly
# those that the umbrella header zemcuda.cuh includes, directly or not. Then configures, builds and runs a
# consumer project that uses find_package(zemcuda) and links zemcuda::zemcuda; the
# consumer asks for C++14 and must be compiled as C++17, which the package requires.
cmake_minimum_required(VERSION 3.25)
file(REMOVE_RECURSE "${WORK_DIR}")
set(prefix "${WORK_DIR}/prefix")
execute_process(COMMAND ${CMAKE_COMMAND} --install "${BUILD_DIR}" --prefix "${prefix}" RESULT_VARIABLE rc OUTPUT_QUIET)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "install failed: ${rc}")
endif()

set(include_root "${prefix}/include/zemcuda")
file(GLOB_RECURSE installed RELATIVE "${include_root}" "${include_root}/*")
string(REPLACE "|" ";" internal "${INTERNAL_HEADERS}")
set(problems "")
foreach(header IN LISTS installed)
  if(header IN_LIST internal OR header MATCHES "^(tests|testkit)/")
    string(APPEND problems "\n  installed, but internal to the project: ${header}")
  endif()
endforeach()
# The headers that zemcuda.cuh reaches through quoted includes: each of them must be
# installed, and an installed header that it does not reach serves no public header.
set(reached "zemcuda.cuh")
set(pending "zemcuda.cuh")
while(pending)
  list(POP_FRONT pending header)
  cmake_path(GET header PARENT_PATH folder)
  file(STRINGS "${include_root}/${header}" includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
  foreach(line IN LISTS includes)
    string(REGEX REPLACE "^[^\"]*\"([^\"]+)\".*$" "\\1" named "${line}")
    cmake_path(APPEND folder "${named}" OUTPUT_VARIABLE found)
    cmake_path(NORMAL_PATH found)
    if(NOT EXISTS "${include_root}/${found}")
      set(found "${named}")
    endif()
    if(NOT EXISTS "${include_root}/${found}")
      string(APPEND problems "\n  ${header} includes \"${named}\", which is not installed")
    elseif(NOT found IN_LIST reached)
      list(APPEND reached "${found}")
      list(APPEND pending "${found}")
    endif()
  endforeach()
endwhile()
foreach(header IN LISTS installed)
  if(NOT header IN_LIST reached)
    string(APPEND problems "\n  installed, but zemcuda.cuh does not lead to it: ${header}")
  endif()
endforeach()
if(problems)
  message(FATAL_ERROR "the installed headers are not the public ones:${problems}")
endif()

# A cuda build hands on its nvcc and architectures, which a cuda installation's consumer needs.
set(cuda_args "")
if(CUDA)
  set(cuda_args "-DCMAKE_CUDA_COMPILER=${CUDA}" "-DCMAKE_CUDA_ARCHITECTURES=${CUDA_ARCHITECTURES}")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -S "${CONSUMER_SOURCE}" -B "${WORK_DIR}/build"
                        "-DCMAKE_PREFIX_PATH=${prefix}" "-DCMAKE_CXX_COMPILER=${CXX}"
                        "-DCMAKE_CXX_FLAGS=${CXX_FLAGS}" ${cuda_args}
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "consumer configure failed:\n${out}\n${err}")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} --build "${WORK_DIR}/build" --verbose
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "consumer build failed:\n${out}\n${err}")
endif()
if(NOT out MATCHES "-std=c\\+\\+17")
  message(FATAL_ERROR "consumer not compiled as C++17:\n${out}")
endif()
execute_process(COMMAND "${WORK_DIR}/build/consumer" RESULT_VARIABLE rc OUTPUT_VARIABLE out)
if(NOT rc EQUAL 0 OR NOT out STREQUAL "sum 6\n")
  message(FATAL_ERROR "consumer ran with ${rc}: '${out}'")
endif()
