# SPDX-License-Identifier: MIT
# Makes the zips from the built tree and checks them as a Windows user would:
# they unpack into one folder, which holds the DLL, the header, the import
# libraries (mingw's and MSVC's), the module-definition file, the CMake
# package, the licence and the README (windows_zip.cmake);
# the DLL carries no debug information and names, in its debug link, the
# debug zip's lumiqar.dll.debug, whose checksum the link holds; the 32-bit DLL
# is marked NO_SEH and has no code that registers an exception handler;
# a C program compiled against the unpacked tree with mingw links without a
# warning (so the import library binds the names the header declares) and
# runs under the emulator; so does one linked through an import library made
# from the shipped module-definition file, and one built by CMake through
# find_package, whose link must use mingw's import library.
#   cmake -DBUILD_DIR=<build> -DSOURCE=<consumer/consumer.c> -DWORK_DIR=<scratch> -DC_COMPILER=<cc>
#         -DCPACK=<cpack> -DDLLTOOL=<dlltool> -DOBJDUMP=<objdump> -DTOOLCHAIN_FILE=<toolchain>
#         -DPOINTER_SIZE=<4|8> -DEMULATOR=<emulator> -P check_windows_package.cmake
include(${CMAKE_CURRENT_LIST_DIR}/windows_zip.cmake)
unpack_zip(${CPACK} ${BUILD_DIR} ${WORK_DIR} tree)

# objdump(<variable> <option>... <file>): objdump's output.
function(objdump var)
  execute_process(COMMAND ${OBJDUMP} ${ARGN} OUTPUT_VARIABLE out RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "failed (${rc}): ${OBJDUMP} ${ARGN}")
  endif()
  set(${var} "${out}" PARENT_SCOPE)
endfunction()

# Stripped, with its debug information in the file its debug link names.
set(dll ${tree}/bin/lumiqar.dll)
set(debug_file ${tree}/bin/lumiqar.dll.debug)
objdump(sections -h ${dll})
if(sections MATCHES " (\\.debug_[a-z_]+) ")
  message(FATAL_ERROR "the shipped DLL carries debug information (${CMAKE_MATCH_1}):\n${sections}")
endif()
objdump(sections -h ${debug_file})
if(NOT sections MATCHES " \\.debug_info ")
  message(FATAL_ERROR "lumiqar.dll.debug holds no debug information:\n${sections}")
endif()
objdump(link -Wk ${dll})
if(NOT link MATCHES "Separate debug info file: lumiqar\\.dll\\.debug\n *CRC value: 0x([0-9a-f]+)")
  message(FATAL_ERROR "the DLL has no debug link to lumiqar.dll.debug:\n${link}")
endif()
string(TOLOWER ${CMAKE_MATCH_1} link_crc)
# The CRC-32 of the debug file, from the trailer of its gzip form (the
# checksum's four bytes, least significant first, then the size).
set(gz ${WORK_DIR}/debug.gz)
file(ARCHIVE_CREATE OUTPUT ${gz} PATHS ${debug_file} FORMAT raw COMPRESSION GZip)
file(SIZE ${gz} gz_size)
math(EXPR at "${gz_size} - 8")
file(READ ${gz} crc_bytes OFFSET ${at} LIMIT 4 HEX)
string(REGEX REPLACE "(..)(..)(..)(..)" "\\4\\3\\2\\1" crc "${crc_bytes}")
string(REGEX REPLACE "^0+(.)" "\\1" crc "${crc}")
if(NOT crc STREQUAL link_crc)
  message(FATAL_ERROR "the DLL's debug link holds CRC 0x${link_crc}; lumiqar.dll.debug has 0x${crc}")
endif()

if(POINTER_SIZE EQUAL 4)
  # NO_SEH, and true to it: the DLL imports nothing that unwinds or filters
  # exceptions, and no instruction of it touches %fs:0, the head of the
  # thread's list of handlers, where 32-bit code registers one. (The C
  # run-time's start-up reads %fs:0x18, the thread block's own address, for
  # the stack base.)
  objdump(headers -p ${dll})
  if(NOT headers MATCHES "DllCharacteristics[^\n]*\n([ \t]+[A-Z_]+\n)*[ \t]+NO_SEH\n")
    string(REGEX MATCH "DllCharacteristics[^\n]*\n([ \t]+[A-Z_]+\n)*" flags "${headers}")
    message(FATAL_ERROR "the 32-bit DLL is not marked NO_SEH:\n${flags}")
  endif()
  if(headers MATCHES "[ \t](RtlUnwind|SetUnhandledExceptionFilter|AddVectoredExceptionHandler|_except_handler[0-9]*)\n")
    message(FATAL_ERROR "the DLL imports ${CMAKE_MATCH_1}, which handles exceptions")
  endif()
  objdump(code -d ${dll})
  string(REGEX MATCH "[^\n]*%fs:(0x0)?\\(?[^0-9a-fx][^\n]*" handler "${code}")
  if(handler)
    message(FATAL_ERROR "the DLL touches %fs:0, where exception handlers are registered:\n${handler}")
  endif()
endif()

# Linked with the shipped import library. A warning, such as one about
# binding a __stdcall name to a near match, fails the link.
set(program ${tree}/bin/consumer.exe)
run(${C_COMPILER} ${SOURCE} -I${tree}/include -L${tree}/lib -llumiqar -Wl,--fatal-warnings -o ${program})
run(${EMULATOR} ${program})

# Linked with an import library made from lumiqar.def, as callers of other
# toolchains make theirs. On 32-bit its names are decorated and must map to
# the plain exports.
set(kill_at)
if(POINTER_SIZE EQUAL 4)
  set(kill_at --kill-at)
endif()
run(${DLLTOOL} ${kill_at} --input-def ${tree}/lib/lumiqar.def --dllname lumiqar.dll --output-lib ${WORK_DIR}/fromdef.a)
set(program ${tree}/bin/consumer-def.exe)
run(${C_COMPILER} ${SOURCE} -I${tree}/include ${WORK_DIR}/fromdef.a -Wl,--fatal-warnings -o ${program})
run(${EMULATOR} ${program})

# A CMake project of mingw's, through the zip's CMake package.
get_filename_component(source_dir ${SOURCE} DIRECTORY)
set(build ${WORK_DIR}/cmake-build)
run(${CMAKE_COMMAND} -S ${source_dir} -B ${build} -DCMAKE_BUILD_TYPE=Release
    -DCMAKE_TOOLCHAIN_FILE=${TOOLCHAIN_FILE} -Dlumiqar_DIR=${tree}/lib/cmake/lumiqar)
run(${CMAKE_COMMAND} --build ${build})
expect_import_library(${build}/CMakeFiles/consumer.dir liblumiqar.dll.a lumiqar.lib)
set(program ${tree}/bin/consumer-cmake.exe)
file(COPY_FILE ${build}/consumer.exe ${program})
run(${EMULATOR} ${program})
