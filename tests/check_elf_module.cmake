# SPDX-License-Identifier: MIT
# Checks the built shared object: it exports exactly EncodePEMBlock and
# DecodePEMBlock, carries soname liblumiqar.so.1 and needs nothing but the C
# library at run time.
#   cmake -DMODULE=<path> -DNM=<nm> -DREADELF=<readelf> -P check_elf_module.cmake
execute_process(COMMAND ${NM} -D --defined-only --format=posix ${MODULE}
  OUTPUT_VARIABLE symbols RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "nm failed on ${MODULE}")
endif()
string(REGEX MATCHALL "[^\n]+" lines "${symbols}")
set(names)
foreach(line IN LISTS lines)
  string(REGEX REPLACE " .*" "" name "${line}")
  list(APPEND names ${name})
endforeach()
list(SORT names)
if(NOT names STREQUAL "DecodePEMBlock;EncodePEMBlock")
  message(FATAL_ERROR "exported symbols are [${names}], want [DecodePEMBlock;EncodePEMBlock]")
endif()

execute_process(COMMAND ${READELF} -d ${MODULE} OUTPUT_VARIABLE dynamic RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "readelf failed on ${MODULE}")
endif()
string(REGEX MATCHALL "\\(NEEDED\\)[^\n]*\\[([^]]+)\\]" needed "${dynamic}")
set(libs)
foreach(entry IN LISTS needed)
  string(REGEX REPLACE ".*\\[([^]]+)\\]" "\\1" lib "${entry}")
  list(APPEND libs ${lib})
endforeach()
list(REMOVE_ITEM libs libc.so.6)
if(libs)
  message(FATAL_ERROR "the module needs [${libs}] beyond the C library")
endif()
if(NOT dynamic MATCHES "\\(SONAME\\)[^\n]*\\[liblumiqar\\.so\\.1\\]")
  message(FATAL_ERROR "soname is not liblumiqar.so.1")
endif()
# No constructor or destructor of the library's own.
execute_process(COMMAND ${NM} --defined-only ${MODULE} OUTPUT_VARIABLE all)
if(all MATCHES "_GLOBAL__sub_I|[^_]_GLOBAL__D")
  message(FATAL_ERROR "the module has static constructors or destructors")
endif()
message(STATUS "exports [${names}]; needs nothing beyond the C library")
