#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Cross-builds the Linux library for 64-bit Arm (aarch64) and s390x (64-bit,
# big-endian) with Debian's cross g++ and runs the test suite under qemu-user
# (presets aarch64-linux and s390x-linux, warnings as errors) through CTest,
# every kernel the target has (every row of the kernel table) in the one
# build; then the residue test's planted faults, which it must catch on these
# processors too. Then builds the benchmark for aarch64 (preset bench-aarch64;
# it is not run: emulated timings mean nothing).
#
# Installs the cross compilers and qemu where they are missing and it can (as
# root). Where they cannot be had it says so and skips, except under CI
# (CI=true), where a missing toolchain is a failure (skip_or_fail,
# scripts/lib.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/lib.sh

say "cross targets: ${cross_targets[*]}, under qemu-user"
if ! cross_ready; then
    skip_or_fail "cross-target builds and tests (the cross g++ or qemu-user cannot be had here)"
    exit 0
fi

start=$SECONDS
jobs=$(nproc)
for arch in "${cross_targets[@]}"; do
    preset=$arch-linux
    say "$preset: build, tests under qemu-$arch"
    cmake --preset "$preset" >/dev/null
    cmake --build --preset "$preset" -j "$jobs"
    ctest --preset "$preset" -j "$jobs"
done

# The planted faults the residue test must catch there too, over the portable
# kernel (see scripts/test-residue.sh). Not the unwiped stack on aarch64: built
# optimised, nothing of the block reaches the stack there, and the wipe is a
# safeguard with nothing to find (unoptimised, the fault is caught, but the
# run takes minutes under qemu).
plants=(
    "aarch64 keep-vector"
    "s390x keep-vector"
    "s390x no-wipe"
)
for entry in "${plants[@]}"; do
    read -r arch fault <<<"$entry"
    say "$arch-linux, residue test, planted fault $fault: must be caught"
    dir=build/$arch-linux-plant-$fault
    cmake --preset "$arch-linux" -B "$dir" -DLUMIQAR_KERNEL=portable \
        -DLUMIQAR_PLANT_FAULT="$fault" -DLUMIQAR_BUILD_EXAMPLES=OFF >/dev/null 2>&1
    cmake --build "$dir" -j "$jobs" --target lumiqar_residue
    must_catch "$fault" "$dir" cross_run "$arch" "$dir/tests/residue/lumiqar_residue"
done

# The benchmark for aarch64 (built, not run), against Debian's arm64 builds
# of Google Benchmark, OpenSSL and libsodium, unpacked into a directory of
# their own (build/arm64-root) rather than installed: installed beside the
# host's (multiarch), they would bring a C library for arm64 that the
# programs run under qemu above would load in place of the cross one.
bench_packages=(libbenchmark-dev libbenchmark1debian libssl-dev libssl3 libsodium-dev libsodium23)
arm64_root() {
    local root=$PWD/build/arm64-root apt=$PWD/build/apt-arm64 deb
    [ -f "$root/.complete" ] && return 0
    # apt with lists and a cache of its own, for arm64 alone: the system's
    # package lists and state are left as they are.
    local opts=(-o APT::Architecture=arm64 -o APT::Architectures::=arm64 -o Dir::State::Lists="$apt/lists"
        -o Dir::Cache="$apt/cache" -o Dir::State::status=/dev/null -o APT::Sandbox::User="$(id -un)"
        -o Debug::NoLocking=1)
    rm -rf "$root" "$apt"
    mkdir -p "$apt/lists/partial" "$apt/cache/archives/partial" "$apt/debs" "$root"
    apt-get "${opts[@]}" update -qq &&
        (cd "$apt/debs" && apt-get "${opts[@]}" download -qq "${bench_packages[@]/%/:arm64}") || return 1
    for deb in "$apt"/debs/*.deb; do
        dpkg-deb -x "$deb" "$root" || return 1
    done
    touch "$root/.complete"
}

say "bench-aarch64: the benchmark built for aarch64"
if command -v apt-get >/dev/null && arm64_root; then
    cmake --preset bench-aarch64 -DLUMIQAR_TARGET_ROOT="$PWD/build/arm64-root" >/dev/null
    cmake --build --preset bench-aarch64 -j "$jobs"
else
    skip_or_fail "the aarch64 benchmark build (Debian's arm64 packages of ${bench_packages[*]} cannot be had here)"
fi

say "cross targets done in $((SECONDS - start))s"
