# SPDX-License-Identifier: MIT
# Writes the stack a call of each block converter and each bulk kernel uses,
# as the compiler reports it (-fstack-usage) for the build's own flags, into
# a header for the exported functions' stack wipe (leave_nothing.h):
#   cmake -DOBJECTS=<object|object|...> -DOUTPUT=<header> [-DSANITIZED=ON] -P stack_usage.cmake
# The entries are the functions named Encode/Decode + Block (the converters)
# or + Groups<Kernel> (the kernels). An entry's bound is its own frame plus
# the frames of every other function of its file (helpers it may call, each
# at most once in a chain), so it holds whatever the compiler inlines or not.
# A frame the compiler cannot bound fails the build, except in a sanitizer's
# build (SANITIZED), which keeps locals off the stack in frames of its own and
# is not what the residue test measures: there the fixed part is taken.
set(specialisations "")
set(declarations "")
string(REPLACE "|" ";" objects "${OBJECTS}")
foreach(object IN LISTS objects)
  string(REGEX REPLACE "\\.[^./]*$" ".su" su "${object}")
  if(NOT EXISTS "${su}")
    # clang writes none for a file that builds to nothing (a kernel for
    # another processor). A kernel the table names but whose figures are
    # missing fails the build there (StackUse has no such member).
    continue()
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
    list(GET fields 0 where)
    list(GET fields 1 bytes)
    list(GET fields 2 kind)
    if(kind MATCHES "dynamic" AND NOT kind MATCHES "bounded" AND NOT SANITIZED)
      message(FATAL_ERROR "a stack frame of the codec is not bounded: ${line}")
    endif()
    # The function's name in the namespace: gcc writes it as declared,
    # clang mangled (a length, then the name).
    set(name "")
    if(where MATCHES "_ZN7lumiqar([0-9]+)([A-Za-z0-9_]+)")
      string(SUBSTRING "${CMAKE_MATCH_2}" 0 ${CMAKE_MATCH_1} name)
    elseif(where MATCHES "[ :]lumiqar::([A-Za-z0-9_]+)\\(")
      set(name "${CMAKE_MATCH_1}")
    endif()
    if(name MATCHES "^(Encode|Decode)(Block|Groups[A-Za-z0-9]+)$")
      list(APPEND file_entries "${name}=${bytes}")
    else()
      math(EXPR helpers "${helpers} + ${bytes}")
    endif()
  endforeach()
  foreach(entry IN LISTS file_entries)
    string(REPLACE "=" ";" pair "${entry}")
    list(GET pair 0 name)
    list(GET pair 1 bytes)
    math(EXPR bound "${bytes} + ${helpers}")
    if(NOT name MATCHES "Block$")
      string(APPEND declarations "KernelFunction ${name};\n")
    endif()
    string(APPEND specialisations
      "template <>\nstruct StackUse<&${name}> {\n    static constexpr std::size_t bytes = ${bound};\n};\n")
  endforeach()
endforeach()
set(text "#pragma once
// Made by stack_usage.cmake from the compiler's stack usage of the codec as
// built: the kernels it found, and the bytes of stack a call of each
// converter and kernel uses, at most.
#include <cstddef>

#include \"kernel.h\"

namespace lumiqar {

using KernelFunction = std::uint32_t(unsigned char *out, const unsigned char *in, std::uint32_t groups);
${declarations}
template <auto kFunction>
struct StackUse; // only for the functions below

${specialisations}
} // namespace lumiqar
")
if(EXISTS "${OUTPUT}")
  file(READ "${OUTPUT}" old)
  if(old STREQUAL text)
    return()
  endif()
endif()
file(WRITE "${OUTPUT}" "${text}")
