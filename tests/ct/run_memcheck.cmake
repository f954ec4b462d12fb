# SPDX-License-Identifier: MIT
# Runs a constant-time check program under memcheck.
#   cmake -DVALGRIND=<valgrind> -DPROGRAM=<ct_check...> -DEXPECT=clean|caught
#         -DWORK_DIR=<scratch> -P run_memcheck.cmake
# clean: no call may cause a memcheck report. caught: every nonempty call of
# a leaky codec must cause one.
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})
set(log ${WORK_DIR}/memcheck.log)
set(args memcheck)
if(EXPECT STREQUAL "caught")
  list(APPEND args --expect-caught)
endif()
execute_process(
  COMMAND ${VALGRIND} --tool=memcheck --error-limit=no --num-callers=12 --log-file=${log}
          ${PROGRAM} ${args}
  OUTPUT_VARIABLE out RESULT_VARIABLE rc)
file(WRITE ${WORK_DIR}/cases.txt "${out}")
string(REGEX MATCH "[^\n]*cases,[^\n]*" summary "${out}")
if(NOT rc EQUAL 0)
  file(READ ${log} reports LIMIT 20000)
  message(FATAL_ERROR "memcheck (${EXPECT}) failed, exit ${rc}: ${summary}\n${out}\n"
                      "first memcheck reports (all in ${log}):\n${reports}")
endif()
message(STATUS "memcheck (${EXPECT}): ${summary}")
