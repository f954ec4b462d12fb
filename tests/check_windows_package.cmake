# Makes the zip from the built tree and checks it as a Windows user would:
# it holds the DLL, the header, the import library and the module-definition
# file; a C program compiled against the unpacked tree links without a warning
# (so the import library binds the names the header declares) and runs under
# the emulator; so does one linked through an import library made from the
# shipped module-definition file.
#   cmake -DBUILD_DIR=<build> -DSOURCE=<consumer.c> -DWORK_DIR=<scratch> -DC_COMPILER=<cc>
#         -DCPACK=<cpack> -DDLLTOOL=<dlltool> -DPOINTER_SIZE=<4|8> -DEMULATOR=<emulator>
#         -P check_windows_package.cmake
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})

function(run)
  execute_process(COMMAND ${ARGV} RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "failed (${rc}): ${ARGV}")
  endif()
endfunction()

run(${CPACK} -G ZIP --config ${BUILD_DIR}/CPackConfig.cmake -B ${WORK_DIR})
file(GLOB zips ${WORK_DIR}/*.zip)
list(LENGTH zips count)
if(NOT count EQUAL 1)
  message(FATAL_ERROR "want one zip in ${WORK_DIR}, found [${zips}]")
endif()
set(tree ${WORK_DIR}/unpacked)
file(ARCHIVE_EXTRACT INPUT ${zips} DESTINATION ${tree})
foreach(file bin/lumiqar.dll include/lumiqar.h lib/liblumiqar.dll.a lib/lumiqar.def)
  if(NOT EXISTS ${tree}/${file})
    message(FATAL_ERROR "the zip lacks ${file}")
  endif()
endforeach()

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
