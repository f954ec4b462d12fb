# SPDX-License-Identifier: MIT
# Makes the zip from the built tree and uses it as an MSVC user's CMake
# project would: msvc/CMakeLists.txt, configured with a toolchain of the MSVC
# ABI (msvc/clang-msvc.cmake: clang for the *-windows-msvc target, linking
# through lld-link) and find_package against the unpacked zip, builds a C
# program (msvc/consumer.c) with no C run-time. The package must give such a
# toolchain the zip's lumiqar.lib, not mingw's liblumiqar.dll.a (which
# lld-link refuses on 32-bit); the program must import both functions from
# lumiqar.dll under their plain names (on 32-bit, lumiqar.lib binds the
# header's _EncodePEMBlock@16 to the export EncodePEMBlock), and run beside
# the unpacked DLL under the emulator. kernel32.lib, for ExitProcess, is made
# here from a def file, as no Microsoft library is at hand.
#   cmake -DBUILD_DIR=<build> -DSOURCE_DIR=<tests/msvc> -DWORK_DIR=<scratch> -DCPACK=<cpack>
#         -DCLANG=<clang> -DLLD_LINK=<lld-link> -DLLVM_DLLTOOL=<llvm-dlltool> -DLLVM_AR=<llvm-ar>
#         -DLLVM_READOBJ=<llvm-readobj> -DPOINTER_SIZE=<4|8> -DEMULATOR=<emulator>
#         -P check_msvc_package.cmake
# Prints SKIPPED (the test's skip expression) when a tool is missing.
foreach(tool CLANG LLD_LINK LLVM_DLLTOOL LLVM_AR LLVM_READOBJ)
  if(NOT ${tool})
    message("SKIPPED: ${tool} not found (scripts/test-windows.sh installs clang, lld and llvm)")
    return()
  endif()
endforeach()

include(${CMAKE_CURRENT_LIST_DIR}/windows_zip.cmake)
unpack_zip(${CPACK} ${BUILD_DIR} ${WORK_DIR} tree)

if(POINTER_SIZE EQUAL 4)
  set(target i686-pc-windows-msvc)
  set(machine -m i386 -k)
  set(exit_process ExitProcess@4)
else()
  set(target x86_64-pc-windows-msvc)
  set(machine -m i386:x86-64)
  set(exit_process ExitProcess)
endif()
file(WRITE ${WORK_DIR}/kernel32.def "LIBRARY kernel32.dll\nEXPORTS\n    ${exit_process}\n")
run(${LLVM_DLLTOOL} ${machine} -d ${WORK_DIR}/kernel32.def -D kernel32.dll -l ${WORK_DIR}/kernel32.lib)

# lld-link is found by clang (-fuse-ld=lld-link) on the PATH: its folder first.
get_filename_component(lld_dir ${LLD_LINK} DIRECTORY)
set(build ${WORK_DIR}/consumer-build)
run(${CMAKE_COMMAND} -E env "PATH=${lld_dir}:$ENV{PATH}"
    ${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${build} -DCMAKE_BUILD_TYPE=Release
    -DCMAKE_TOOLCHAIN_FILE=${SOURCE_DIR}/clang-msvc.cmake -DLUMIQAR_MSVC_TARGET=${target}
    -DCMAKE_C_COMPILER=${CLANG} -DCMAKE_AR=${LLVM_AR} -DCMAKE_LINKER=${LLD_LINK}
    -Dlumiqar_DIR=${tree}/lib/cmake/lumiqar -DCMAKE_C_STANDARD_LIBRARIES=${WORK_DIR}/kernel32.lib)
run(${CMAKE_COMMAND} -E env "PATH=${lld_dir}:$ENV{PATH}" ${CMAKE_COMMAND} --build ${build})
expect_import_library(${build}/CMakeFiles/consumer-msvc.dir lumiqar.lib liblumiqar.dll.a)
set(program ${tree}/bin/consumer-msvc.exe)
file(COPY_FILE ${build}/consumer-msvc.exe ${program})

# What the program imports from lumiqar.dll: both functions by plain name,
# nothing else.
execute_process(COMMAND ${LLVM_READOBJ} --coff-imports ${program}
  OUTPUT_VARIABLE imports RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${LLVM_READOBJ} cannot read ${program}")
endif()
string(REGEX MATCH "Name: lumiqar\\.dll[^}]*" from_lumiqar "${imports}")
string(REGEX MATCHALL "Symbol: [^\n]*" symbols "${from_lumiqar}")
list(TRANSFORM symbols REPLACE "Symbol: ([^ ]*).*" "\\1")
list(SORT symbols)
if(NOT symbols STREQUAL "DecodePEMBlock;EncodePEMBlock")
  message(FATAL_ERROR "the program imports [${symbols}] from lumiqar.dll, not DecodePEMBlock and EncodePEMBlock:\n${imports}")
endif()

run(${EMULATOR} ${program})
