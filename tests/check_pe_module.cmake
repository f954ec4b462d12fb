# SPDX-License-Identifier: MIT
# Checks the built DLL from its headers, as objdump -p shows them: the PE
# format FORMAT (pei-i386 or pei-x86-64); an export table of exactly
# EncodePEMBlock at number 2 and DecodePEMBlock at number 4, both in the code
# section (no data) and nothing at any other number; imports from system DLLs
# only (KERNEL32.dll and the C run-time).
#   cmake -DMODULE=<dll> -DOBJDUMP=<objdump> -DFORMAT=<format> -P check_pe_module.cmake
execute_process(COMMAND ${OBJDUMP} -p ${MODULE} OUTPUT_VARIABLE headers RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "objdump -p failed on ${MODULE}")
endif()
if(NOT headers MATCHES "file format ${FORMAT}\n")
  string(REGEX MATCH "file format [^\n]*" found "${headers}")
  message(FATAL_ERROR "want file format ${FORMAT}, found: ${found}")
endif()

# Export numbers: the address table lists each used slot as
# "[index] +base[number] rva Export RVA"; the name table lists each name
# against its address table index.
if(NOT headers MATCHES "Export Address Table -- Ordinal Base ([0-9]+)")
  message(FATAL_ERROR "the DLL has no export table")
endif()
set(base ${CMAKE_MATCH_1})
string(REGEX MATCHALL "\\+base\\[ *[0-9]+\\] +[0-9a-f]+ Export RVA" slots "${headers}")
set(numbers)
set(rvas)
foreach(slot IN LISTS slots)
  string(REGEX REPLACE "\\+base\\[ *([0-9]+)\\] +([0-9a-f]+) .*" "\\1;\\2" fields "${slot}")
  list(GET fields 0 number)
  list(GET fields 1 rva)
  list(APPEND numbers ${number})
  list(APPEND rvas ${rva})
endforeach()
if(NOT numbers STREQUAL "2;4")
  message(FATAL_ERROR "export numbers in use are [${numbers}], want [2;4]")
endif()

string(REGEX MATCH "\\[Ordinal/Name Pointer\\] Table\n(([ \t]+\\[ *[0-9]+\\] [^\n]+\n)*)" names_block "${headers}")
string(REGEX MATCHALL "\\[ *[0-9]+\\] [^\n]+" entries "${CMAKE_MATCH_1}")
set(named)
foreach(entry IN LISTS entries)
  string(REGEX REPLACE "\\[ *([0-9]+)\\] (.+)" "\\1;\\2" fields "${entry}")
  list(GET fields 0 index)
  list(GET fields 1 name)
  math(EXPR number "${index} + ${base}")
  list(APPEND named "${number}=${name}")
endforeach()
list(SORT named)
if(NOT named STREQUAL "2=EncodePEMBlock;4=DecodePEMBlock")
  message(FATAL_ERROR "named exports are [${named}], want [2=EncodePEMBlock;4=DecodePEMBlock]")
endif()

# Both addresses lie in the code section.
execute_process(COMMAND ${OBJDUMP} -h ${MODULE} OUTPUT_VARIABLE sections)
if(NOT headers MATCHES "ImageBase[ \t]+([0-9a-f]+)")
  message(FATAL_ERROR "no ImageBase in the headers")
endif()
set(image_base ${CMAKE_MATCH_1})
if(NOT sections MATCHES "\\.text +([0-9a-f]+) +([0-9a-f]+)")
  message(FATAL_ERROR "no .text section")
endif()
math(EXPR text_start "0x${CMAKE_MATCH_2} - 0x${image_base}")
math(EXPR text_end "${text_start} + 0x${CMAKE_MATCH_1}")
foreach(rva IN LISTS rvas)
  math(EXPR at "0x${rva}")
  if(at LESS text_start OR NOT at LESS text_end)
    message(FATAL_ERROR "export at RVA 0x${rva} lies outside the code section")
  endif()
endforeach()

# Imports.
string(REGEX MATCHALL "DLL Name: [^\n]+" imports "${headers}")
set(dlls)
foreach(entry IN LISTS imports)
  string(REGEX REPLACE "DLL Name: *" "" dll "${entry}")
  string(STRIP "${dll}" dll)
  list(APPEND dlls ${dll})
  string(TOLOWER "${dll}" lower)
  if(NOT lower MATCHES "^(kernel32|msvcrt|ucrtbase|api-ms-win-crt-[a-z0-9-]+)\\.dll$")
    message(FATAL_ERROR "the DLL imports from ${dll}; only KERNEL32.dll and the C run-time are allowed")
  endif()
endforeach()
message(STATUS "${FORMAT}; exports [${named}]; imports [${dlls}]")
