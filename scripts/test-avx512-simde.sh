#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The avx512 kernel's logic where the processor cannot run it: on a processor
# without AVX-512 VBMI, builds the kernel over SIMDe's portable versions of its
# instructions (test-only, -DLUMIQAR_AVX512_SIMDE=ON, build/avx512-simde) and
# runs the suite on it (but for the residue and install tests, which such a
# build does not pass by design) and a differential run. On a processor with
# AVX-512 VBMI it does nothing and says so: there the kernel runs natively in
# the rest of the test command.
#   scripts/test-avx512-simde.sh [--force]   (--force: the SIMDe build anyway)
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/lib.sh

case "$(uname -m)" in
    x86_64 | i?86) ;;
    *)
        say "avx512 kernel: not an x86 processor, nothing to test"
        exit 0
        ;;
esac
if grep -qw avx512vbmi /proc/cpuinfo && [ "${1:-}" != --force ]; then
    say "avx512 kernel: this processor has AVX-512 VBMI, so the kernel ran natively; no SIMDe build"
    exit 0
fi

need_packages cmake g++ make pkgconf libgtest-dev libsimde-dev
say "avx512 kernel over SIMDe (no AVX-512 VBMI here, or --force): build and tests"
dir=build/avx512-simde
cmake --preset ci -B "$dir" -DLUMIQAR_KERNEL=avx512 -DLUMIQAR_AVX512_SIMDE=ON
cmake --build "$dir" -j "$(nproc)"
ctest --test-dir "$dir" --output-on-failure -j "$(nproc)" -E '^(residue|install)\.'
say "avx512 kernel over SIMDe: differential run"
"$dir/tests/lumiqar_differential" 2000000 1
say "avx512 kernel over SIMDe: passed (its logic tested; its speed and residue are not measured this way)"
