# cmake -DOBJECT=<object> -DOUTPUT=<object> -DSUFFIX=<suffix> -DNM=<nm> -DOBJCOPY=<objcopy>
#       -P zemcuda_variant_object.cmake
#
# Copies an object compiled for an instruction set beyond the build's baseline to OUTPUT,
# private to itself: its weak function definitions (inline functions and template
# instantiations), the groups that hold them and its weak vtables (which point to them)
# get SUFFIX appended to their names, so that the linker cannot pick them for the baseline's callers, which may run on
# processors without that set. Its data otherwise (function-local statics, typeinfo) stays
# shared with the baseline's. Fails where the object initializes C++ objects before main:
# that code would run on every processor (a sanitizer's registration of the object, which
# only sanitizer builds have, is let through).

foreach(arg OBJECT OUTPUT SUFFIX NM OBJCOPY)
  if(NOT DEFINED ${arg})
    message(FATAL_ERROR "zemcuda_variant_object.cmake needs -D${arg}=")
  endif()
endforeach()

execute_process(COMMAND "${NM}" --defined-only "${OBJECT}" OUTPUT_VARIABLE symbols RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${NM} failed on ${OBJECT}")
endif()
string(REPLACE "\n" ";" lines "${symbols}")
set(renames "")
foreach(line IN LISTS lines)
  if(NOT line MATCHES "^[0-9a-fA-F]* ([A-Za-z]) ([^ ]+)$")
    continue()
  endif()
  set(type "${CMAKE_MATCH_1}")
  set(name "${CMAKE_MATCH_2}")
  if(name MATCHES "^_GLOBAL__sub_I_")
    message(FATAL_ERROR "${OBJECT} initializes objects before main (${name}); it must not")
  endif()
  # "n": the names of the groups that hold a constructor's or destructor's variants.
  if(type STREQUAL "W" OR (type STREQUAL "n" AND name MATCHES "^_Z") OR (type STREQUAL "V" AND name MATCHES "^_ZT[VTC]"))
    string(APPEND renames "${name} ${name}${SUFFIX}\n")
  endif()
endforeach()

set(list_file "${OUTPUT}.renames")
file(WRITE "${list_file}" "${renames}")
execute_process(COMMAND "${OBJCOPY}" "--redefine-syms=${list_file}" "${OBJECT}" "${OUTPUT}" RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${OBJCOPY} failed on ${OBJECT}")
endif()
