# cmake -DTARGET=<name> -DROOT=<project folder> -DALLOWED=<a|b|...> -DFILES=<f1|f2|...>
#       -DSTAMP=<file> -P zemcuda_check_includes.cmake
#
# Fails when one of FILES includes, by a quoted path, a header of a project folder that
# is not in ALLOWED: "../<folder>/..." (the library's relative form) or "<folder>/..."
# (the form of code that has the project folder on its include path), where <folder>
# is a folder directly under ROOT. Every offending line is listed. Writes STAMP when all
# includes are allowed.

cmake_minimum_required(VERSION 3.25)

string(REPLACE "|" ";" allowed "${ALLOWED}")
string(REPLACE "|" ";" files "${FILES}")

set(violations "")
foreach(file IN LISTS files)
  file(STRINGS "${file}" lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
  foreach(line IN LISTS lines)
    if(NOT line MATCHES "\"(\\.\\./)?([^/\"]+)/")
      continue()
    endif()
    set(folder "${CMAKE_MATCH_2}")
    if(folder MATCHES "^\\.\\.?$" OR NOT IS_DIRECTORY "${ROOT}/${folder}" OR folder IN_LIST allowed)
      continue()
    endif()
    file(RELATIVE_PATH shown "${ROOT}" "${file}")
    string(STRIP "${line}" line)
    string(APPEND violations "\n  ${shown}: ${line}")
  endforeach()
endforeach()

if(violations)
  string(REPLACE ";" ", " shown_allowed "${allowed}")
  message(FATAL_ERROR "${TARGET} may include only the folders it links (${shown_allowed}); "
                      "declare the dependency or drop the include:${violations}")
endif()
file(WRITE "${STAMP}" "")
