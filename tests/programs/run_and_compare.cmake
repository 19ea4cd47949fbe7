# cmake -DPROGRAM=<exe> [-DARGS=<arguments separated by |>] -DEXPECTED_STDOUT=<file> [-DEXPECTED_STDERR=<file>]
#       [-DEXPECTED_EXIT=<n>] -DWORKDIR=<empty dir> -P run_and_compare.cmake
#
# Runs a program in an empty working directory and checks its exit status, that its
# standard output (and error, if given) match the expected files byte for byte, and that
# it wrote no file.
if(NOT DEFINED EXPECTED_EXIT)
  set(EXPECTED_EXIT 0)
endif()
string(REPLACE "|" ";" ARGS "${ARGS}")
file(REMOVE_RECURSE "${WORKDIR}")
file(MAKE_DIRECTORY "${WORKDIR}")
execute_process(COMMAND "${PROGRAM}" ${ARGS}
  WORKING_DIRECTORY "${WORKDIR}"
  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT status EQUAL EXPECTED_EXIT)
  message(FATAL_ERROR "${PROGRAM} exited with ${status}, expected ${EXPECTED_EXIT}\nstdout:\n${out}\nstderr:\n${err}")
endif()
file(READ "${EXPECTED_STDOUT}" want)
if(NOT out STREQUAL want)
  message(FATAL_ERROR "standard output differs\n--- got:\n${out}--- expected:\n${want}")
endif()
if(DEFINED EXPECTED_STDERR)
  file(READ "${EXPECTED_STDERR}" want_err)
  if(NOT err STREQUAL want_err)
    message(FATAL_ERROR "standard error differs\n--- got:\n${err}--- expected:\n${want_err}")
  endif()
endif()
file(GLOB written "${WORKDIR}/*")
if(written)
  message(FATAL_ERROR "the program wrote files: ${written}")
endif()
