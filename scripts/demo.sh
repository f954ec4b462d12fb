#!/usr/bin/env bash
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
