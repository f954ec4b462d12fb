#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The forced-kernel builds (LUMIQAR_KERNEL), for whoever wants a fixed
# library: each built once (build/kernel-<k>, warnings as errors), the library
# and the test suite alone, and checked to run the kernel it fixes (the
# suite's KernelTable tests, tests/exports_test.cpp). Every kernel itself is
# tested by the default build's suite, which runs every row of the kernel
# table.
#   scripts/test-kernels.sh [KERNEL...]   (default: every forced kernel this
#                                          processor runs)
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/lib.sh

need_packages cmake g++ make pkgconf libgtest-dev binutils

take_kernels forced "$@"
for k in "${kernels[@]}"; do
    say "kernel $k: build, and the exports' kernel"
    dir=build/kernel-$k
    cmake --preset ci -B "$dir" -DLUMIQAR_KERNEL="$k" -DLUMIQAR_BUILD_EXAMPLES=OFF >/dev/null
    cmake --build "$dir" -j "$(nproc)" --target lumiqar lumiqar_tests
    "$dir/tests/lumiqar_tests" --gtest_filter='KernelTable.*' --gtest_brief=1
done
