#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The residue test beyond the 64-bit build that scripts/test.sh runs it in
# (tests/residue; each run walks every kernel the processor runs and reports
# its shape search and its strict check):
# - the library as packagers build it (x86-64, default kernel, one build
#   each): Debian's way (CMAKE_BUILD_TYPE=None and the flags dpkg-buildflags
#   gives: -O2, the stack protector, ...), unoptimised (None and -O0), -Os,
#   -march=x86-64-v3 and, where the processor runs it, -march=x86-64-v4; the
#   residue program and the wipe's figures (residue.frames) on each;
# - the 32-bit Linux library (-m32), with the residue program alone;
# - the planted faults, each a 64-bit build of its own (test-only,
#   -DLUMIQAR_PLANT_FAULT), which the test must catch: no-wipe (the stack
#   left unwiped), keep-vector (a vector register left holding data) and
#   keep-nibbles (nibbles of the characters left in a vector register, in no
#   form the shape search knows: for the strict check).
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/lib.sh

need_packages cmake g++ make "$m32_package" googletest dpkg-dev
m32=$(m32_flags)

# The packagers' builds: NAME and the C/C++ flags, under CMAKE_BUILD_TYPE=None
# (whose flags are the packager's alone), linked with Debian's linker flags.
debian_flags=$(dpkg-buildflags --get CXXFLAGS)
ldflags=$(dpkg-buildflags --get LDFLAGS)
packager_builds=(
    "debian|$debian_flags"
    "O0|-O0"
    "Os|-Os"
    "x86-64-v3|-O2 -march=x86-64-v3"
)
if [ "$(uname -m)" = x86_64 ] && awk '/^flags/ { f = $0 " " } END {
        n = split("avx512f avx512bw avx512vl avx512dq avx512cd", w, " ")
        for (i = 1; i <= n; i++) if (index(f, " " w[i] " ") == 0) exit 1 }' /proc/cpuinfo; then
    packager_builds+=("x86-64-v4|-O2 -march=x86-64-v4")
else
    echo "the processor does not run x86-64-v4 (AVX-512 F, BW, VL, DQ, CD): leaving out that build" >&2
fi
# residue DIR: runs the residue program of a build, its output kept in
# DIR/residue.txt; prints its figures (the last line) and returns its status.
residue() {
    local status=0
    "$1/tests/residue/lumiqar_residue" >"$1/residue.txt" || status=$?
    tail -n 1 "$1/residue.txt"
    return "$status"
}

failed=()
for entry in "${packager_builds[@]}"; do
    name=${entry%%|*}
    flags=${entry#*|}
    say "residue test, packager's build $name: $flags"
    dir=build/residue-$name
    cmake --preset ci -B "$dir" -DCMAKE_BUILD_TYPE=None "-DCMAKE_C_FLAGS=$flags" "-DCMAKE_CXX_FLAGS=$flags" \
        "-DCMAKE_SHARED_LINKER_FLAGS=$ldflags" "-DCMAKE_EXE_LINKER_FLAGS=$ldflags" \
        -DLUMIQAR_BUILD_EXAMPLES=OFF >/dev/null
    cmake --build "$dir" -j "$(nproc)" --target lumiqar_residue
    residue "$dir" || failed+=("$name: residue program (exit status $?, see $dir/residue.txt)")
    ctest --test-dir "$dir" -R '^residue\.frames$' --output-on-failure || failed+=("$name: residue.frames")
done

say "residue test, 32-bit"
dir=build/residue32
cmake --preset ci -B "$dir" "-DCMAKE_C_FLAGS=$m32" "-DCMAKE_CXX_FLAGS=$m32" \
    -DLUMIQAR_GTEST_FROM_SOURCE=ON -DLUMIQAR_BUILD_EXAMPLES=OFF >/dev/null
cmake --build "$dir" -j "$(nproc)" --target lumiqar_residue
if ! residue "$dir"; then
    head -n 40 "$dir/residue.txt"
    echo "FAILED: the residue test of the 32-bit library (see $dir/residue.txt)" >&2
    exit 1
fi
ctest --test-dir "$dir" -R '^residue\.frames$' --output-on-failure

# A planted fault must be caught (must_catch, scripts/lib.sh), in the run
# over every kernel: no-wipe and keep-vector on every one, keep-nibbles after
# the vector kernels (after which the wipe leaves the vector registers to the
# kernel), where the shape search does not catch it.
for fault in no-wipe keep-vector keep-nibbles; do
    say "residue test, planted fault $fault: must be caught"
    dir=build/residue-plant-$fault
    cmake --preset ci -B "$dir" -DLUMIQAR_PLANT_FAULT="$fault" \
        -DLUMIQAR_BUILD_EXAMPLES=OFF >/dev/null 2>&1
    cmake --build "$dir" -j "$(nproc)" --target lumiqar_residue
    must_catch "$fault" "$dir" "$dir/tests/residue/lumiqar_residue"
done

if [ ${#failed[@]} -ne 0 ]; then
    echo "FAILED: the residue test of the packagers' builds:" >&2
    printf '  %s\n' "${failed[@]}" >&2
    exit 1
fi
