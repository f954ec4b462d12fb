# SPDX-License-Identifier: MIT
# Runs a constant-time check program under callgrind, which dumps the
# instruction count of each call, and compares the counts of each case (one
# length and pad pattern, several random contents).
#   cmake -DVALGRIND=<valgrind> -DPROGRAM=<ct_check...> -DEXPECT=constant|varies
#         -DWORK_DIR=<scratch> -P run_callgrind.cmake
# constant: every case counts the same for all its contents. varies: for a
# leaky codec, every case counts differently for some content.
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})
execute_process(
  COMMAND ${VALGRIND} --tool=callgrind --collect-atstart=no
          --callgrind-out-file=${WORK_DIR}/callgrind.out --log-file=${WORK_DIR}/callgrind.log
          ${PROGRAM} callgrind
  OUTPUT_VARIABLE out RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  file(READ ${WORK_DIR}/callgrind.log log)
  message(FATAL_ERROR "callgrind run failed, exit ${rc}:\n${out}\n${log}")
endif()

file(GLOB dumps ${WORK_DIR}/callgrind.out.*)
set(cases)
foreach(dump IN LISTS dumps)
  file(STRINGS ${dump} lines REGEX "^(desc: Trigger: Client Request: |summary: )")
  set(name)
  set(count)
  foreach(line IN LISTS lines)
    if(line MATCHES "^desc: Trigger: Client Request: ([^#]+)#")
      set(name ${CMAKE_MATCH_1})
    elseif(line MATCHES "^summary: ([0-9]+)")
      set(count ${CMAKE_MATCH_1})
    endif()
  endforeach()
  if(NOT name OR count STREQUAL "")
    message(FATAL_ERROR "${dump}: no case name or instruction count")
  endif()
  list(APPEND cases ${name})
  list(APPEND counts_${name} ${count})
endforeach()
list(REMOVE_DUPLICATES cases)
list(SORT cases COMPARE NATURAL)
list(LENGTH cases ncases)
if(ncases EQUAL 0)
  message(FATAL_ERROR "no callgrind dumps in ${WORK_DIR}")
endif()

set(bad)
set(table "${ncases} cases, ${PROGRAM}\n")
foreach(name IN LISTS cases)
  set(distinct ${counts_${name}})
  list(REMOVE_DUPLICATES distinct)
  list(LENGTH distinct ndistinct)
  list(LENGTH counts_${name} ncontents)
  list(JOIN counts_${name} " " shown)
  string(APPEND table "  ${name}: ${shown}\n")
  if(EXPECT STREQUAL "constant" AND ndistinct GREATER 1)
    list(APPEND bad ${name})
  elseif(EXPECT STREQUAL "varies" AND ndistinct EQUAL 1)
    list(APPEND bad ${name})
  endif()
endforeach()
file(WRITE ${WORK_DIR}/counts.txt "${table}")
if(bad)
  list(JOIN bad ", " bad)
  if(EXPECT STREQUAL "constant")
    message(FATAL_ERROR "instruction counts depend on the content in: ${bad}\n${table}")
  else()
    message(FATAL_ERROR "callgrind missed the leaky codec in: ${bad}\n${table}")
  endif()
endif()
message(STATUS "callgrind (${EXPECT}), instructions per call for each content:\n${table}")
