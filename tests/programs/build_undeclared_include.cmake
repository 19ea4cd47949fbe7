# Builds the modules of undeclared_include/ twice with the library's module function:
# with upper declaring lower the build succeeds (top reaches lower through upper); with
# the declaration dropped it must fail at upper's include check, naming the line.
file(REMOVE_RECURSE "${WORK_DIR}")
foreach(declared ON OFF)
  set(build "${WORK_DIR}/declared_${declared}")
  execute_process(COMMAND ${CMAKE_COMMAND} -S "${PROJECT_SOURCE}" -B "${build}" -G "${GENERATOR}"
                          "-DZEMCU_CMAKE_MODULE=${ZEMCU_CMAKE_MODULE}" "-DZEMCU_DECLARE_LOWER=${declared}"
                          "-DCMAKE_CXX_COMPILER=${CXX}"
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "configure (lower declared: ${declared}) failed:\n${out}\n${err}")
  endif()
  # Without the declaration top's check fails too: build upper alone to see its message.
  set(only "")
  if(NOT declared)
    set(only --target zemcuda_upper)
  endif()
  execute_process(COMMAND ${CMAKE_COMMAND} --build "${build}" ${only} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(declared AND NOT rc EQUAL 0)
    message(FATAL_ERROR "build with every include declared failed:\n${out}\n${err}")
  endif()
  if(NOT declared)
    if(rc EQUAL 0)
      message(FATAL_ERROR "build with an undeclared include succeeded:\n${out}")
    endif()
    string(REGEX REPLACE "[ \t\r\n]+" " " said "${out}${err}")
    if(NOT said MATCHES "zemcuda_upper may include only the folders it links \\(upper\\)"
       OR NOT said MATCHES "upper/upper.cpp: #include \"../lower/lower.hpp\"")
      message(FATAL_ERROR "build failed, but not at the include check:\n${out}\n${err}")
    endif()
  endif()
endforeach()
