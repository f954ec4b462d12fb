#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The residue test beyond the 64-bit builds that scripts/test.sh and
# scripts/test-kernels.sh run it in (tests/residue):
# - the 32-bit Linux library (-m32), built once per conversion kernel (auto
#   and each forced one), with the residue program alone;
# - the two planted faults, each a 64-bit build of its own (test-only,
#   -DLUMIQAR_PLANT_FAULT), which the test must catch: no-wipe (the stack
#   left unwiped) and keep-vector (a vector register left holding data).
#   scripts/test-residue.sh [KERNEL...]   (default: auto and every forced kernel)
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/lib.sh

need_packages cmake g++ make "$m32_package" googletest
m32=$(m32_flags)

kernels=("$@")
if [ ${#kernels[@]} -eq 0 ]; then
    mapfile -t kernels < <(echo auto; forced_kernels)
fi

for k in "${kernels[@]}"; do
    say "residue test, 32-bit, kernel $k"
    dir=build/residue32-$k
    cmake --preset ci -B "$dir" -DLUMIQAR_KERNEL="$k" "-DCMAKE_C_FLAGS=$m32" "-DCMAKE_CXX_FLAGS=$m32" \
        -DLUMIQAR_GTEST_FROM_SOURCE=ON -DLUMIQAR_BUILD_EXAMPLES=OFF >/dev/null
    cmake --build "$dir" -j "$(nproc)" --target lumiqar_residue
    ctest --test-dir "$dir" -R '^residue\.' --output-on-failure
done

# A planted fault must be caught (must_catch, scripts/lib.sh). Both are built over the portable kernel, which every processor runs and
# whose frames, unwiped, hold parts of the block.
for fault in no-wipe keep-vector; do
    say "residue test, planted fault $fault: must be caught"
    dir=build/residue-plant-$fault
    cmake --preset ci -B "$dir" -DLUMIQAR_KERNEL=portable -DLUMIQAR_PLANT_FAULT="$fault" \
        -DLUMIQAR_BUILD_EXAMPLES=OFF >/dev/null 2>&1
    cmake --build "$dir" -j "$(nproc)" --target lumiqar_residue
    must_catch "$fault" "$dir" "$dir/tests/residue/lumiqar_residue"
done
