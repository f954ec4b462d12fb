# SPDX-License-Identifier: MIT
# Writes the stack a call of each bulk kernel uses, as the compiler reports it
# (-fstack-usage), into a header for the exported functions' stack wipe:
#   cmake -DOBJECTS=<object|object|...> -DOUTPUT=<header> [-DSANITIZED=ON] -P kernel_frames.cmake
# A kernel's bound is its own frame plus the frames of every function of its
# file that is not a kernel entry (helpers it may call, each at most once in a
# chain), so it holds whatever the compiler inlines or not. A frame the
# compiler cannot bound fails the build, except in a sanitizer's build
# (SANITIZED), which keeps locals off the stack in frames of its own and is
# not what the residue test measures: there the fixed part is taken.
set(entries "")
string(REPLACE "|" ";" objects "${OBJECTS}")
foreach(object IN LISTS objects)
  string(REGEX REPLACE "\\.[^./]*$" ".su" su "${object}")
  if(NOT EXISTS "${su}")
    message(FATAL_ERROR "no stack usage file ${su} for ${object} (the kernels are built with -fstack-usage)")
  endif()
  file(STRINGS "${su}" lines)
  set(helpers 0)
  set(file_entries "")
  foreach(line IN LISTS lines)
    string(REPLACE "\t" ";" fields "${line}")
    list(LENGTH fields n)
    if(NOT n EQUAL 3)
      message(FATAL_ERROR "unexpected line in ${su}: ${line}")
    endif()
    list(GET fields 0 name)
    list(GET fields 1 bytes)
    list(GET fields 2 kind)
    if(kind MATCHES "dynamic" AND NOT kind MATCHES "bounded" AND NOT SANITIZED)
      message(FATAL_ERROR "a kernel's stack frame is not bounded: ${line}")
    endif()
    if(name MATCHES "(Encode|Decode)Groups(Portable|Sse2|Ssse3|Avx2|Neon)")
      list(APPEND file_entries "${CMAKE_MATCH_1}${CMAKE_MATCH_2}=${bytes}")
    else()
      math(EXPR helpers "${helpers} + ${bytes}")
    endif()
  endforeach()
  foreach(entry IN LISTS file_entries)
    string(REPLACE "=" ";" pair "${entry}")
    list(GET pair 0 kernel)
    list(GET pair 1 bytes)
    math(EXPR bound "${bytes} + ${helpers}")
    string(APPEND entries "#define LUMIQAR_STACK_${kernel} ${bound}\n")
  endforeach()
endforeach()
set(text "// Made by kernel_frames.cmake from the compiler's stack usage of the kernels:\n// bytes of stack a call of each uses, at most.\n${entries}")
if(EXISTS "${OUTPUT}")
  file(READ "${OUTPUT}" old)
  if(old STREQUAL text)
    return()
  endif()
endif()
file(WRITE "${OUTPUT}" "${text}")
