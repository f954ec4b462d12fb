# SPDX-License-Identifier: MIT
# Installs the built tree into a scratch prefix, checks that it holds the
# library, its development link, the licence and the README, then builds and
# runs a small C consumer against it twice: through find_package(lumiqar) and
# through pkg-config.
#   cmake -DBUILD_DIR=<build> -DSOURCE_DIR=<tests/consumer> -DWORK_DIR=<scratch>
#         -DC_COMPILER=<cc> [-DC_FLAGS=<flags>]
#         [-DTOOLCHAIN_FILE=<file>] [-DCROSSCOMPILING=ON -DSYSTEM_NAME=<name> -DSYSTEM_PROCESSOR=<cpu>]
#         [-DEMULATOR=<command;args>] -P check_install.cmake
# A cross build's consumer is configured with the build's toolchain file (or,
# without one, its system name and processor) and run under EMULATOR.
file(REMOVE_RECURSE ${WORK_DIR})
set(prefix ${WORK_DIR}/prefix)

include(${CMAKE_CURRENT_LIST_DIR}/run.cmake)

run(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix})
file(GLOB_RECURSE sonames ${prefix}/*/liblumiqar.so.1)
file(GLOB_RECURSE devlinks ${prefix}/*/liblumiqar.so)
if(NOT sonames OR NOT devlinks)
  message(FATAL_ERROR "the install lacks liblumiqar.so.1 or its development link")
endif()
foreach(file LICENSE README.md)
  if(NOT EXISTS ${prefix}/share/doc/lumiqar/${file})
    message(FATAL_ERROR "the install lacks share/doc/lumiqar/${file}")
  endif()
endforeach()
list(GET sonames 0 soname)
get_filename_component(libdir ${soname} DIRECTORY)

set(target_args)
if(TOOLCHAIN_FILE)
  list(APPEND target_args -DCMAKE_TOOLCHAIN_FILE=${TOOLCHAIN_FILE})
elseif(CROSSCOMPILING)
  list(APPEND target_args -DCMAKE_SYSTEM_NAME=${SYSTEM_NAME} -DCMAKE_SYSTEM_PROCESSOR=${SYSTEM_PROCESSOR})
endif()
if(CROSSCOMPILING)
  # The scratch prefix is found as it is, not under the target's root.
  list(APPEND target_args -DCMAKE_FIND_ROOT_PATH_MODE_PACKAGE=BOTH)
endif()

# find_package
run(${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${WORK_DIR}/cmake-build -DCMAKE_PREFIX_PATH=${prefix}
    -DCMAKE_C_COMPILER=${C_COMPILER} "-DCMAKE_C_FLAGS=${C_FLAGS}" ${target_args})
run(${CMAKE_COMMAND} --build ${WORK_DIR}/cmake-build)
run(${CMAKE_COMMAND} -E env LD_LIBRARY_PATH=${libdir} ${EMULATOR} ${WORK_DIR}/cmake-build/consumer)

# pkg-config
find_program(PKG_CONFIG NAMES pkg-config pkgconf REQUIRED)
execute_process(COMMAND ${CMAKE_COMMAND} -E env PKG_CONFIG_PATH=${libdir}/pkgconfig
                ${PKG_CONFIG} --cflags --libs lumiqar
  OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "pkg-config does not find lumiqar")
endif()
separate_arguments(flags UNIX_COMMAND "${C_FLAGS} ${flags}")
run(${C_COMPILER} ${SOURCE_DIR}/consumer.c ${flags} -o ${WORK_DIR}/pc-consumer)
run(${CMAKE_COMMAND} -E env LD_LIBRARY_PATH=${libdir} ${EMULATOR} ${WORK_DIR}/pc-consumer)
