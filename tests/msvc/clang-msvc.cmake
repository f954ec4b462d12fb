# SPDX-License-Identifier: MIT
# A toolchain of the MSVC ABI without Microsoft's tools: clang for the
# *-windows-msvc target, linking through lld-link. No C run-time or Windows
# SDK is at hand, so CMake's own checks of the compiler build a static
# library (llvm-ar) rather than a program.
#   -DCMAKE_TOOLCHAIN_FILE=<this file> -DLUMIQAR_MSVC_TARGET=<i686|x86_64>-pc-windows-msvc
#   -DCMAKE_C_COMPILER=<clang> -DCMAKE_AR=<llvm-ar>
set(CMAKE_SYSTEM_NAME Windows)
if(LUMIQAR_MSVC_TARGET MATCHES "^i686-")
  set(CMAKE_SYSTEM_PROCESSOR X86)
else()
  set(CMAKE_SYSTEM_PROCESSOR AMD64)
endif()
set(CMAKE_C_COMPILER_TARGET ${LUMIQAR_MSVC_TARGET})
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)
set(CMAKE_TRY_COMPILE_PLATFORM_VARIABLES LUMIQAR_MSVC_TARGET)
