# SPDX-License-Identifier: MIT
# Shared part of the Linux cross toolchain files: a Linux target built with
# Debian's cross compilers of triple LUMIQAR_LINUX_TRIPLE (g++-<triple>), the
# target's own binutils, its libraries found under /usr/<triple>, and its
# programs run under qemu-user with that directory as the root of the
# dynamic loader and the C library.
set(CMAKE_SYSTEM_NAME Linux)

set(CMAKE_C_COMPILER ${LUMIQAR_LINUX_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${LUMIQAR_LINUX_TRIPLE}-g++)
# The target's binutils, for the checks of the built module.
set(CMAKE_NM ${LUMIQAR_LINUX_TRIPLE}-nm CACHE FILEPATH "")
set(CMAKE_READELF ${LUMIQAR_LINUX_TRIPLE}-readelf CACHE FILEPATH "")
set(CMAKE_OBJDUMP ${LUMIQAR_LINUX_TRIPLE}-objdump CACHE FILEPATH "")

# /usr/<triple> holds the cross C library. The target's other libraries
# (the benchmark's, for one) are looked for in LUMIQAR_TARGET_ROOT, a
# directory holding Debian packages of the target unpacked (usr/include,
# usr/lib/<triple>), when it is given, and in the multiarch directories
# under / (packages installed as <package>:<arch>); pkg-config is sent there
# too, rather than to the host's libraries.
set(CMAKE_LIBRARY_ARCHITECTURE ${LUMIQAR_LINUX_TRIPLE})
set(CMAKE_FIND_ROOT_PATH /usr/${LUMIQAR_LINUX_TRIPLE})
set(pkg_config_dirs)
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES LUMIQAR_TARGET_ROOT)
if(LUMIQAR_TARGET_ROOT)
  list(APPEND CMAKE_FIND_ROOT_PATH ${LUMIQAR_TARGET_ROOT})
  # The target's own headers, such as OpenSSL's configuration.
  set(CMAKE_C_STANDARD_INCLUDE_DIRECTORIES ${LUMIQAR_TARGET_ROOT}/usr/include/${LUMIQAR_LINUX_TRIPLE})
  set(CMAKE_CXX_STANDARD_INCLUDE_DIRECTORIES ${LUMIQAR_TARGET_ROOT}/usr/include/${LUMIQAR_LINUX_TRIPLE})
  list(APPEND pkg_config_dirs ${LUMIQAR_TARGET_ROOT}/usr/lib/${LUMIQAR_LINUX_TRIPLE}/pkgconfig)
  # Its .pc files name /usr: the prefix is the root's.
  set(ENV{PKG_CONFIG_SYSROOT_DIR} ${LUMIQAR_TARGET_ROOT})
else()
  list(APPEND pkg_config_dirs /usr/lib/${LUMIQAR_LINUX_TRIPLE}/pkgconfig /usr/share/pkgconfig)
endif()
list(APPEND CMAKE_FIND_ROOT_PATH /)
string(REPLACE ";" ":" pkg_config_dirs "${pkg_config_dirs}")
set(ENV{PKG_CONFIG_LIBDIR} ${pkg_config_dirs})
set(ENV{PKG_CONFIG_PATH} "")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

if(NOT DEFINED CMAKE_CROSSCOMPILING_EMULATOR)
  set(CMAKE_CROSSCOMPILING_EMULATOR qemu-${LUMIQAR_QEMU_ARCH} -L /usr/${LUMIQAR_LINUX_TRIPLE})
endif()
