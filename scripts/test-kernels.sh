#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the library once per conversion kernel (build/kernel-<k>, warnings as
# errors) and runs the whole test suite on each. The avx2 kernel is built and
# tested only on a processor that has AVX2.
#   scripts/test-kernels.sh [KERNEL...]   (default: every forced kernel; the
#   default build, auto, is what the ci preset tests)
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/lib.sh

need_packages cmake g++ make pkgconf libgtest-dev binutils

kernels=("$@")
if [ ${#kernels[@]} -eq 0 ]; then
    mapfile -t kernels < <(forced_kernels)
fi

for k in "${kernels[@]}"; do
    say "kernel $k: build and tests"
    cmake --preset ci -B "build/kernel-$k" -DLUMIQAR_KERNEL="$k"
    cmake --build "build/kernel-$k" -j "$(nproc)"
    ctest --test-dir "build/kernel-$k" --output-on-failure -j "$(nproc)"
done
