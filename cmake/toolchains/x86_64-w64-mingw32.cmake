# SPDX-License-Identifier: MIT
# 64-bit Windows (PE32+, x86-64) with mingw-w64.
#   cmake --preset mingw-x86_64, or -DCMAKE_TOOLCHAIN_FILE=<this file>
set(CMAKE_SYSTEM_PROCESSOR AMD64)
set(LUMIQAR_MINGW_TRIPLE x86_64-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)
