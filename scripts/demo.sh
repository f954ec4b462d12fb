#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Shows the library at work: builds it and its example tool, lumiqar-pem, for
# this machine, turns a private key that openssl generates into PEM text and
# back, and compares both with what openssl itself makes of the key; then
# builds the product, the 32-bit Windows DLL, shows its exports with the
# numbers read from it, and does the same round trip through it under Wine.
#
# Installs what it needs where it is missing and it can (as root): the
# compilers, openssl, mingw-w64 and Wine, as scripts/test-windows.sh does.
# Without them (not root, no apt-get) it says which command installs them and
# skips the DLL. Build output is kept in build/demo/*.log and shown only when
# a step fails.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/lib.sh

work=build/demo
mkdir -p "$work"

# quietly NAME COMMAND...: runs COMMAND with its output in $work/NAME.log,
# which is shown, and the demo ended, if it fails.
quietly() {
    local log=$work/$1.log
    shift
    if ! "$@" >"$log" 2>&1; then
        cat "$log" >&2
        echo "FAILED: $* (its output above, and in $log)" >&2
        exit 1
    fi
}

# same WHAT FILE FILE: says that the two files are equal, or ends the demo.
same() {
    if ! cmp -s "$2" "$3"; then
        echo "FAILED: $1 differ: $2 and $3" >&2
        exit 1
    fi
    echo "same $1: $2 and $3"
}

need_packages cmake g++ make openssl >/dev/null

say "building the library and lumiqar-pem (build/release)"
quietly configure-release cmake --preset release
quietly build-release cmake --build --preset release -j "$(nproc)"
pem=build/release/examples/lumiqar-pem

say "a 2048-bit RSA private key from openssl: $work/key-openssl.pem, and in DER: $work/key.der"
openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out "$work/key-openssl.pem" 2>/dev/null
openssl pkcs8 -topk8 -nocrypt -in "$work/key-openssl.pem" -outform DER -out "$work/key.der"
echo "$(wc -c <"$work/key.der") bytes of DER; openssl's PEM text of them, $(wc -l <"$work/key-openssl.pem") lines, to compare with"

say "encode: lumiqar-pem encode \"PRIVATE KEY\" key.der key.pem"
"$pem" encode "PRIVATE KEY" "$work/key.der" "$work/key.pem"
head -n 3 "$work/key.pem"
echo "... ($(wc -l <"$work/key.pem") lines)"
tail -n 2 "$work/key.pem"
same "PEM text as openssl's" "$work/key.pem" "$work/key-openssl.pem"

say "decode: lumiqar-pem decode -l \"PRIVATE KEY\" key.pem key.out"
"$pem" decode -l "PRIVATE KEY" "$work/key.pem" "$work/key.out"
same "bytes as the key's" "$work/key.der" "$work/key.out"
# openssl reads the decoded key as the key it made.
openssl pkey -inform DER -in "$work/key.out" -noout
echo "openssl reads the decoded key"

say "decode a damaged copy (one character of the body replaced by a blank)"
sed '3s/./ /10' "$work/key.pem" >"$work/damaged.pem"
if "$pem" decode "$work/damaged.pem" "$work/damaged.out" 2>"$work/damaged.txt"; then
    echo "FAILED: the damaged file was accepted" >&2
    exit 1
fi
echo "refused: $(cat "$work/damaged.txt")"

# The product: the 32-bit Windows DLL, cross-built with mingw-w64 (and
# llvm-dlltool, which makes its MSVC import library), run under Wine.
windows_packages=(g++-mingw-w64-i686-posix binutils-mingw-w64-i686 llvm wine wine32:i386)
windows_tools=(i686-w64-mingw32-g++-posix i686-w64-mingw32-objdump llvm-dlltool wine wineserver)
missing=()
if need_packages "${windows_packages[@]}" >"$work/install-windows.log" 2>&1; then
    for tool in "${windows_tools[@]}"; do
        command -v "$tool" >/dev/null || missing+=("$tool")
    done
else
    missing=(packages)
fi
if [ ${#missing[@]} -ne 0 ]; then
    tail -n 2 "$work/install-windows.log" >&2
    say "SKIPPED: the Windows DLL needs mingw-w64 and Wine; install them as root with:"
    echo "  apt-get install ${windows_packages[*]}   (wine32:i386 after dpkg --add-architecture i386)"
    echo "or run scripts/test-windows.sh as root, which installs them."
    exit 0
fi

win=build/demo-win32
say "building lumiqar.dll for 32-bit Windows, without the tests ($win)"
quietly configure-win32 cmake --preset mingw-i686 -B "$win" -DLUMIQAR_BUILD_TESTS=OFF
quietly build-win32 cmake --build "$win" -j "$(nproc)" --target lumiqar lumiqar-pem
dll=$win/bin/lumiqar.dll

say "lumiqar.dll: its exports, by name and number"
# objdump lists each exported name against its index in the export address
# table; the export number is that index plus the table's ordinal base.
headers=$(i686-w64-mingw32-objdump -p "$dll")
echo "format: $(sed -n 's/.*file format //p' <<<"$headers")"
exports=$(awk '
    /Ordinal Base/ { base = $NF }
    /^\[Ordinal\/Name Pointer\] Table/ { names = 1; next }
    names && /^\t\[ *[0-9]+\] / {
        slot = $0; sub(/^\t\[ */, "", slot); sub(/\].*/, "", slot)
        print slot + base, $NF
        next
    }
    names { names = 0 }' <<<"$headers" | sort -n | awk '{ printf "%s%s = %s", sep, $2, $1; sep = ", " }')
echo "exports: $exports"

say "the same round trip through lumiqar.dll under Wine"
cp "$win/examples/lumiqar-pem.exe" "$win/bin/"
wine_pem() { cmake/wine-run.sh "$PWD/$win/wineprefix" "$win/bin/lumiqar-pem.exe" "$@"; }
wine_pem encode "PRIVATE KEY" "$work/key.der" "$work/key-win.pem"
same "PEM text as openssl's" "$work/key-win.pem" "$work/key-openssl.pem"
wine_pem decode -l "PRIVATE KEY" "$work/key-win.pem" "$work/key-win.out"
same "bytes as the key's" "$work/key.der" "$work/key-win.out"
rm -f "$work/key.out" "$work/key-win.out" "$work/damaged.out"

say "done: lumiqar.dll and the Linux library give openssl's PEM text of the key, and the key back"
