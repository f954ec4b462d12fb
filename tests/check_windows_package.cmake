# SPDX-License-Identifier: MIT
# Makes the zip from the built tree and checks it as a Windows user would:
# it holds the DLL, the header, the import libraries (mingw's and MSVC's) and
# the module-definition file; a C program compiled against the unpacked tree
# with mingw links without a warning (so the import library binds the names
# the header declares) and runs under the emulator; so does one linked through an import library made from the
# shipped module-definition file.
#   cmake -DBUILD_DIR=<build> -DSOURCE=<consumer.c> -DWORK_DIR=<scratch> -DC_COMPILER=<cc>
#         -DCPACK=<cpack> -DDLLTOOL=<dlltool> -DPOINTER_SIZE=<4|8> -DEMULATOR=<emulator>
#         -P check_windows_package.cmake
include(${CMAKE_CURRENT_LIST_DIR}/windows_zip.cmake)
unpack_zip(${CPACK} ${BUILD_DIR} ${WORK_DIR} tree)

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
