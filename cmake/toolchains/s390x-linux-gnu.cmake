# SPDX-License-Identifier: MIT
# 64-bit IBM Z Linux (s390x, big-endian) with Debian's cross g++, tests under
# qemu-user.
#   cmake --preset s390x-linux, or -DCMAKE_TOOLCHAIN_FILE=<this file>
set(CMAKE_SYSTEM_PROCESSOR s390x)
set(LUMIQAR_LINUX_TRIPLE s390x-linux-gnu)
set(LUMIQAR_QEMU_ARCH s390x)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
