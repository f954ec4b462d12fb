#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Cross-builds lumiqar.dll for 32-bit Windows (the product) and 64-bit Windows
# with mingw-w64, runs the test suite (every kernel of the kernel table, inside
# the DLL's own objects) and the loader tests under Wine, and makes the zips
# (build/mingw-*/lumiqar-*.zip, with import libraries for mingw and MSVC, each
# checked by a program linked against it).
#
# Installs mingw-w64, Wine and the LLVM tools (llvm-dlltool, lld-link, clang)
# where they are missing and it can (as root).
# Where they cannot be had it says so and skips, except under CI (CI=true),
# where a missing toolchain is a failure (skip_or_fail, scripts/lib.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/lib.sh

packages=(
    cmake make googletest
    g++-mingw-w64-i686-posix g++-mingw-w64-x86-64-posix
    binutils-mingw-w64-i686 binutils-mingw-w64-x86-64
    wine wine32:i386 wine64
    llvm lld clang
)
tools=(i686-w64-mingw32-g++-posix x86_64-w64-mingw32-g++-posix wine wineserver flock
    llvm-dlltool lld-link clang llvm-readobj)

missing_tools() {
    local t
    for t in "${tools[@]}"; do
        command -v "$t" >/dev/null || echo "$t"
    done
}

say "Windows DLL: mingw-w64 and Wine"
if ! need_packages "${packages[@]}" || [ -n "$(missing_tools)" ]; then
    echo "the Windows toolchain is not complete; missing: $(missing_tools | tr '\n' ' ')" >&2
    skip_or_fail "Windows DLL build and tests (mingw-w64, Wine or the LLVM tools cannot be had here)"
    exit 0
fi

for preset in mingw-i686 mingw-x86_64; do
    # As shipped: the DLL asks the operating system at each call which
    # kernel the processor can run.
    say "$preset: build, tests under Wine, zip"
    cmake --preset "$preset"
    cmake --build --preset "$preset" -j "$(nproc)"
    ctest --preset "$preset" -j "$(nproc)"
    cpack --preset "$preset"
done
