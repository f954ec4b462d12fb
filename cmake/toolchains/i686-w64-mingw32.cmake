# SPDX-License-Identifier: MIT
# 32-bit Windows (PE32, i386) with mingw-w64: the product's own target.
#   cmake --preset mingw-i686, or -DCMAKE_TOOLCHAIN_FILE=<this file>
set(CMAKE_SYSTEM_PROCESSOR x86)
set(LUMIQAR_MINGW_TRIPLE i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)
