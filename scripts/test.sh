#!/usr/bin/env bash
# Runs every test: builds the library with warnings as errors and runs its
# test suite through CTest.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/lib.sh

need_packages cmake g++ make pkgconf libgtest-dev binutils

say "host build and tests"
cmake --preset ci
cmake --build --preset ci -j "$(nproc)"
ctest --preset ci

# Sanitizer builds, bounded fuzzing and the constant-time checks.
scripts/test-evidence.sh
