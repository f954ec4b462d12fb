# SPDX-License-Identifier: MIT
# run(COMMAND...): runs it; a failure stops the check. For the check scripts.
function(run)
  execute_process(COMMAND ${ARGV} RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "failed (${rc}): ${ARGV}")
  endif()
endfunction()
