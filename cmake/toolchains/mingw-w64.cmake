# SPDX-License-Identifier: MIT
# Shared part of the mingw-w64 toolchain files: a Windows target built with the
# cross compilers of triple LUMIQAR_MINGW_TRIPLE, its programs run under Wine.
#
# The "posix" flavour of the compilers is used: its C++ library has
# std::thread, which the test suite needs. The library itself uses nothing of
# either flavour's run-time but the C library.
set(CMAKE_SYSTEM_NAME Windows)

set(CMAKE_C_COMPILER ${LUMIQAR_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${LUMIQAR_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${LUMIQAR_MINGW_TRIPLE}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${LUMIQAR_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Windows programs built here run under Wine, in a prefix of this build
# tree's own (see wine-run.sh).
if(NOT DEFINED CMAKE_CROSSCOMPILING_EMULATOR)
  cmake_path(SET wine_run NORMALIZE ${CMAKE_CURRENT_LIST_DIR}/../wine-run.sh)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${wine_run} ${CMAKE_BINARY_DIR}/wineprefix)
endif()
# List the tests of a GoogleTest program when CTest runs, not after linking:
# building then needs no Wine.
set(CMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE PRE_TEST)
