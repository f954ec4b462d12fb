#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Runs every test: the Linux library's test suite (warnings as errors), which
# runs every conversion kernel, and the forced-kernel builds, the Debian
# packages, the Windows DLLs under Wine, the cross-built 64-bit Arm and s390x
# libraries under qemu-user, then the sanitizer builds, bounded fuzzing, the
# constant-time checks and the differential runs. Any failure fails the whole.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/lib.sh

need_packages cmake g++ make pkgconf libgtest-dev binutils openssl python3

say "host build and tests"
cmake --preset ci
cmake --build --preset ci -j "$(nproc)"
ctest --preset ci -j "$(nproc)"

# Each kernel forced in turn (LUMIQAR_KERNEL): the exports run that kernel.
scripts/test-kernels.sh

# The avx512 kernel's logic over SIMDe, where the processor cannot run it
# natively (here it says which way it ran).
scripts/test-avx512-simde.sh

# What a call leaves behind, in the packagers' builds and the 32-bit library
# (every kernel each), and the
# planted faults the residue test must catch.
scripts/test-residue.sh

# The Debian packages, checked by lintian and used unpacked by a consumer.
scripts/test-packages.sh

# The Windows DLLs, cross-built and tested under Wine.
scripts/test-windows.sh

# The Linux library cross-built for 64-bit Arm and s390x (big-endian), tested
# under qemu-user.
scripts/test-cross.sh

# Sanitizer builds, bounded fuzzing, the constant-time checks (valgrind and
# MemorySanitizer) and the differential runs, each build running every kernel.
scripts/test-evidence.sh
