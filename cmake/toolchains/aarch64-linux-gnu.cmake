# SPDX-License-Identifier: MIT
# 64-bit Arm Linux (AArch64) with Debian's cross g++, tests under qemu-user.
#   cmake --preset aarch64-linux, or -DCMAKE_TOOLCHAIN_FILE=<this file>
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(LUMIQAR_LINUX_TRIPLE aarch64-linux-gnu)
set(LUMIQAR_QEMU_ARCH aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
