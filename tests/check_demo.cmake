# SPDX-License-Identifier: MIT
# Runs the demo as a user would: a block to PEM text and back, a PEM file with
# CRLF line ends, and damaged files that must be refused with exit status 1.
#   cmake -DDEMO=<lumiqar-pem> -DWORK_DIR=<scratch> -P check_demo.cmake
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})

function(demo expect_rc)
  execute_process(COMMAND ${DEMO} ${ARGN} RESULT_VARIABLE rc ERROR_VARIABLE err)
  if(NOT rc EQUAL expect_rc)
    message(FATAL_ERROR "lumiqar-pem ${ARGN}: exit ${rc}, want ${expect_rc}\n${err}")
  endif()
endfunction()

# 100 bytes: 136 characters, two full 64-character lines and a short one
# ending in "==".
string(REPEAT "0123456789" 10 block)
file(WRITE ${WORK_DIR}/block.bin "${block}")
demo(0 encode "TEST BLOCK" ${WORK_DIR}/block.bin ${WORK_DIR}/block.pem)
file(STRINGS ${WORK_DIR}/block.pem lines)
list(LENGTH lines count)
list(GET lines 0 first)
list(GET lines 1 body)
list(GET lines 3 tail)
list(GET lines 4 last)
string(LENGTH "${body}" body_len)
if(NOT count EQUAL 5 OR NOT tail STREQUAL "Njc4OQ==" OR NOT first STREQUAL "-----BEGIN TEST BLOCK-----" OR NOT body_len EQUAL 64
   OR NOT last STREQUAL "-----END TEST BLOCK-----")
  message(FATAL_ERROR "unexpected PEM framing:\n${lines}")
endif()
demo(0 decode -l "TEST BLOCK" ${WORK_DIR}/block.pem ${WORK_DIR}/block.out)
file(READ ${WORK_DIR}/block.out back)
if(NOT back STREQUAL block)
  message(FATAL_ERROR "the decoded block differs from the original")
endif()

# CRLF line ends and text around the PEM block are fine.
file(READ ${WORK_DIR}/block.pem pem)
string(REPLACE "\n" "\r\n" crlf "${pem}")
file(WRITE ${WORK_DIR}/crlf.pem "a comment line\r\n${crlf}trailing text\r\n")
demo(0 decode ${WORK_DIR}/crlf.pem ${WORK_DIR}/crlf.out)

# Damaged files: a blank in the body, a wrong label, a missing END line.
string(REPLACE "MDEy" "MD y" blank "${pem}")
file(WRITE ${WORK_DIR}/blank.pem "${blank}")
demo(1 decode ${WORK_DIR}/blank.pem ${WORK_DIR}/blank.out)
demo(1 decode -l "OTHER" ${WORK_DIR}/block.pem ${WORK_DIR}/label.out)
string(REGEX REPLACE "-----END[^\n]*\n" "" noend "${pem}")
file(WRITE ${WORK_DIR}/noend.pem "${noend}")
demo(1 decode ${WORK_DIR}/noend.pem ${WORK_DIR}/noend.out)
