#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Cross-builds lumiqar.dll for 32-bit Windows (the product) and 64-bit Windows
# with mingw-w64, runs the test suite (every kernel of the kernel table, inside
# the DLL's own objects), the residue test and the loader tests under Wine,
# and makes the zips (build/mingw-*/lumiqar-*.zip and lumiqar-*-debug.zip,
# with import libraries for mingw and MSVC, each checked by programs and
# CMake projects built against it); last, runs the demo (scripts/demo.sh)
# and checks what it shows.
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
    # A test that fails is run once more before it counts, and says so: one
    # run in some thirty of the avx512 row's tests under Wine on a loaded
    # machine has failed and passed when run again (not seen natively, where
    # the same code passes every time). What failed is kept in the log.
    ctest --preset "$preset" -j "$(nproc)" --repeat until-pass:2
    cpack --preset "$preset"
done

# The demo, as a newcomer runs it: the DLL built without the tests, its
# exports with their numbers, openssl's key through both libraries, and no
# build output unless a step fails.
say "the demo (scripts/demo.sh)"
demo_log=build/demo-output.txt
scripts/demo.sh >"$demo_log" 2>&1 || { cat "$demo_log" >&2; echo "FAILED: scripts/demo.sh" >&2; exit 1; }
cat "$demo_log"
for want in "exports: EncodePEMBlock = 2, DecodePEMBlock = 4" \
    "same PEM text as openssl's: build/demo/key-win.pem and build/demo/key-openssl.pem" \
    "same bytes as the key's: build/demo/key.der and build/demo/key-win.out"; do
    grep -qxF "$want" "$demo_log" || { echo "FAILED: the demo did not say: $want" >&2; exit 1; }
done
if grep -qE '^\[ *[0-9]+%\]|^-- ' "$demo_log"; then
    echo "FAILED: the demo shows build output" >&2
    exit 1
fi
grep -qx 'LUMIQAR_BUILD_TESTS:BOOL=OFF' build/demo-win32/CMakeCache.txt ||
    { echo "FAILED: the demo's DLL build builds the tests" >&2; exit 1; }
