#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the library and its demo, then turns a sample secret into PEM text and
# back, and shows a damaged file being refused.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/lib.sh

need_packages cmake g++ make

say "building the library and the demo"
cmake --preset release >/dev/null
cmake --build --preset release -j "$(nproc)"

pem=build/release/examples/lumiqar-pem
work=build/release/demo
mkdir -p "$work"
# A sample secret: 1,200 random bytes, about the size of a private key.
head -c 1200 /dev/urandom > "$work/secret.bin"

say "encode: $work/secret.bin -> $work/secret.pem"
"$pem" encode "PRIVATE KEY" "$work/secret.bin" "$work/secret.pem"
cat "$work/secret.pem"

say "decode: $work/secret.pem -> $work/secret.out"
"$pem" decode -l "PRIVATE KEY" "$work/secret.pem" "$work/secret.out"
cmp "$work/secret.bin" "$work/secret.out"
echo "the decoded bytes equal the original"

say "decode a damaged copy (one character of the body replaced by a blank)"
sed '3s/./ /10' "$work/secret.pem" > "$work/damaged.pem"
if "$pem" decode "$work/damaged.pem" "$work/damaged.out"; then
    echo "error: the damaged file was accepted" >&2
    exit 1
fi
echo "refused, as it should be"
rm -f "$work/secret.out" "$work/damaged.out"

# The product itself, the 32-bit Windows DLL, when the cross compiler is here
# (scripts/test-windows.sh installs it, and llvm-dlltool, which makes the
# DLL's MSVC import library); under Wine, the same round trip.
if command -v i686-w64-mingw32-g++-posix >/dev/null && command -v llvm-dlltool >/dev/null; then
    say "building the 32-bit Windows DLL"
    cmake --preset mingw-i686 >/dev/null
    cmake --build --preset mingw-i686 -j "$(nproc)" --target lumiqar lumiqar-pem
    dll=build/mingw-i686/bin/lumiqar.dll
    objdump -p "$dll" | grep -E 'file format|DLL Name:|Ordinal Base|\+base\[|\] (En|De)codePEMBlock$'
    if command -v wine >/dev/null; then
        say "the same round trip through lumiqar.dll under Wine"
        cp build/mingw-i686/examples/lumiqar-pem.exe build/mingw-i686/bin/
        wine_pem() { cmake/wine-run.sh "$PWD/build/mingw-i686/wineprefix" build/mingw-i686/bin/lumiqar-pem.exe "$@"; }
        wine_pem encode "PRIVATE KEY" "$work/secret.bin" "$work/secret-win.pem"
        wine_pem decode -l "PRIVATE KEY" "$work/secret-win.pem" "$work/secret-win.out"
        cmp "$work/secret.bin" "$work/secret-win.out"
        cmp "$work/secret.pem" "$work/secret-win.pem"
        echo "lumiqar.dll gives the same PEM text and the same bytes back"
        rm -f "$work/secret-win.out"
    fi
else
    say "the mingw-w64 cross compiler or llvm-dlltool is not installed: skipping the Windows DLL (scripts/test-windows.sh installs them)"
fi
