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

# /usr/<triple> holds the cross C library; the target's other libraries,
# installed as Debian's <package>:<arch> (the benchmark's, for one), lie in
# the multiarch directories under / (lib/<triple>, include/<triple>), and
# pkg-config is sent there too rather than to the host's.
set(CMAKE_FIND_ROOT_PATH /usr/${LUMIQAR_LINUX_TRIPLE} /)
set(CMAKE_LIBRARY_ARCHITECTURE ${LUMIQAR_LINUX_TRIPLE})
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/${LUMIQAR_LINUX_TRIPLE}/pkgconfig:/usr/share/pkgconfig)
set(ENV{PKG_CONFIG_PATH} "")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

if(NOT DEFINED CMAKE_CROSSCOMPILING_EMULATOR)
  set(CMAKE_CROSSCOMPILING_EMULATOR qemu-${LUMIQAR_QEMU_ARCH} -L /usr/${LUMIQAR_LINUX_TRIPLE})
endif()
