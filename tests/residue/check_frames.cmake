# SPDX-License-Identifier: MIT
# Checks the figures the stack wipe of the exported functions rests on, from
# the compiler's stack usage files of the library as built:
#   cmake -DOBJECT_DIR=<the module's object directory> -DRED_ZONE=<bytes>
#         [-DSHELL_FRAME=<bytes>] -P check_frames.cmake
# (the converters' and kernels' figures, which the wipe's size is made from,
# come from the compiler as built: module/stack_usage.cmake)
# - every frame of the exported functions, the shells and the wipes is
#   bounded;
# - each wipe's frame, with the red zone below it (RED_ZONE bytes, which the
#   compiler's figures leave out), holds at least the bytes it is to zero (so
#   the compiler has not shrunk or dropped it);
# - where the wipe's size allows for the exported function's own frame
#   (SHELL_FRAME, s390x: the wipe, jumped to from its end, lies that much
#   above the converter's frame), that frame is no larger.
file(GLOB_RECURSE files "${OBJECT_DIR}/*exports.cpp.su")
list(LENGTH files count)
if(NOT count EQUAL 1)
  message(FATAL_ERROR "expected the stack usage file of exports.cpp under ${OBJECT_DIR}, found: ${files}")
endif()
set(failed FALSE)
foreach(su IN LISTS files)
  file(STRINGS "${su}" lines)
  set(wipes 0)
  foreach(line IN LISTS lines)
    string(REPLACE "\t" ";" fields "${line}")
    list(GET fields 0 name)
    list(GET fields 1 bytes)
    list(GET fields 2 kind)
    if(kind MATCHES "dynamic" AND NOT kind MATCHES "bounded")
      message(SEND_ERROR "unbounded frame: ${line}")
      set(failed TRUE)
    endif()
    if(name MATCHES "WipeStack")
      # WipeStack<N, ...>: gcc writes "[with ... kBytes = N]",
      # clang the mangled name.
      set(want "")
      if(name MATCHES "kBytes = ([0-9]+)")
        set(want ${CMAKE_MATCH_1})
      elseif(name MATCHES "WipeStackIL[mj]([0-9]+)E")
        set(want ${CMAKE_MATCH_1})
      endif()
      if(want)
        math(EXPR reach "${bytes} + ${RED_ZONE}")
        if(reach LESS want)
          message(SEND_ERROR "the wipe of ${want} bytes has a frame of ${bytes} only: ${line}")
          set(failed TRUE)
        endif()
        math(EXPR wipes "${wipes} + 1")
      endif()
    elseif(name MATCHES "PEMBlock|LeavingNothing" AND NOT name MATCHES "Resolve")
      if(SHELL_FRAME AND bytes GREATER SHELL_FRAME)
        message(SEND_ERROR "the exported function's frame is larger than the ${SHELL_FRAME} bytes the wipe allows for it: ${line}")
        set(failed TRUE)
      endif()
    endif()
  endforeach()
  get_filename_component(base "${su}" NAME)
  message(STATUS "${base}: ${wipes} wipes checked")
  if(wipes EQUAL 0)
    message(SEND_ERROR "${su}: no wipe found")
    set(failed TRUE)
  endif()
endforeach()
if(failed)
  message(FATAL_ERROR "the stack wipe's figures do not hold")
endif()
