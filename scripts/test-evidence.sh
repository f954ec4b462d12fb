#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Evidence that the codec holds: the test suite under AddressSanitizer with
# UndefinedBehaviorSanitizer and under ThreadSanitizer, the fuzz targets for a
# bounded time, the constant-time checks under valgrind for gcc and clang,
# -O2 and -O3, 64-bit and 32-bit (-m32), and the long differential run against
# the reference codec (tests/differential.cpp), on this machine and on the
# cross targets under qemu-user. The sanitizer suites, the fuzz targets and
# the differential runs are one build each, which runs every kernel of its
# kernel table, as do the constant-time checks (one build for each compiler,
# word size and optimisation level); on x86-64 the constant-time checks run
# under MemorySanitizer too.
# Runs every stage, then lists the ones that failed.
#
# Settings, from the environment:
#   LUMIQAR_FUZZ_SECONDS  seconds each fuzz target runs (default 30)
#   LUMIQAR_EVIDENCE      stages to run (default "sanitizers fuzz ct msan differential")
#   LUMIQAR_DIFFERENTIAL_CALLS
#                         calls each codec (each kernel, and the exports) gets
#                         in each of the differential run's two processes
#                         (default: 1000000 here, 400000 for aarch64 and
#                         s390x)
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/lib.sh

fuzz_seconds=${LUMIQAR_FUZZ_SECONDS:-30}
stages=${LUMIQAR_EVIDENCE:-sanitizers fuzz ct msan differential}
jobs=$(nproc)

# The fuzz targets need clang's libFuzzer and run-times; valgrind needs the C
# library's debugging symbols, for 32-bit programs too.
need_packages cmake g++ make pkgconf libgtest-dev binutils clang libclang-rt-14-dev libfuzzer-14-dev \
    valgrind libc6-dbg "$m32_package" libc6-dbg:i386

failed=()
# stage NAME COMMAND...: runs the command, records NAME if it fails.
stage() {
    local name=$1
    shift
    say "$name"
    if ! "$@"; then
        printf '\n!! FAILED: %s\n' "$name" >&2
        failed+=("$name")
    fi
}

# preset_suite PRESET: configure, build and test one preset.
preset_suite() {
    local preset=$1
    local args=()
    [ "$preset" = fuzz ] && args+=("-DLUMIQAR_FUZZ_SECONDS=$fuzz_seconds")
    cmake --preset "$preset" "${args[@]}" >/dev/null &&
        cmake --build --preset "$preset" -j "$jobs" &&
        ctest --preset "$preset" -j "$jobs"
}

# ct_suite CC ARCH OPT: the constant-time checks for one compiler
# (gcc or clang), word size (64 or 32) and optimisation level (O2 or O3).
# DWARF 4, because this valgrind cannot read clang's DWARF 5.
ct_suite() {
    local cc=$1 arch=$2 opt=$3
    local cxx=g++
    [ "$cc" = clang ] && cxx=clang++
    local dir=build/ct-$cc-$arch-$opt
    local args=(-DCMAKE_C_COMPILER="$cc" -DCMAKE_CXX_COMPILER="$cxx"
        "-DCMAKE_C_FLAGS_RELEASE=-$opt -gdwarf-4 -DNDEBUG" "-DCMAKE_CXX_FLAGS_RELEASE=-$opt -gdwarf-4 -DNDEBUG")
    if [ "$arch" = 32 ]; then
        local m32
        m32=$(m32_flags)
        args+=("-DCMAKE_C_FLAGS=$m32" "-DCMAKE_CXX_FLAGS=$m32")
    fi
    cmake --preset ct -B "$dir" "${args[@]}" >/dev/null &&
        cmake --build "$dir" -j "$jobs" &&
        ctest --test-dir "$dir" -j "$jobs" --output-on-failure &&
        ct_figures "$dir"
}

# msan_suite: the constant-time checks under MemorySanitizer (preset msan),
# every kernel of the table, and each test's tally.
msan_suite() {
    local dir=build/msan
    cmake --preset msan >/dev/null &&
        cmake --build "$dir" -j "$jobs" || return 1
    local rc=0
    ctest --test-dir "$dir" -j "$jobs" -V >"$dir/ctest.log" 2>&1 || rc=1
    # "N: <tally>" is test N's last line, "Test #N: <name>" its verdict.
    awk 'match($0, /Test +#[0-9]+: [^ ]+/) { split(substr($0, RSTART, RLENGTH), f, /[#: ]+/); name[f[2]] = f[3] }
         /^[0-9]+: [0-9]+ cases, / { n = $1 + 0; sub(/^[0-9]+: /, ""); tally[n] = $0 }
         END { for (n = 1; n in name; n++) printf "%-36s %s\n", name[n], tally[n] }' "$dir/ctest.log"
    if [ $rc -ne 0 ]; then
        grep -E '^[0-9]+: (FAIL|.*(reported|lost|wrong))' "$dir/ctest.log" | head -n 40
        echo "(all of it in $dir/ctest.log)"
    fi
    return $rc
}

# ct_figures DIR: the memcheck tallies; the callgrind counts are in
# DIR/tests/ct/*/counts.txt.
ct_figures() {
    local t
    for t in ct.memcheck ct.memcheck.catches_table ct.memcheck.catches_branch; do
        printf '%-28s %s\n' "$t" "$(tail -n 1 "$1/tests/ct/$t/cases.txt")"
    done
}

# differential_calls TARGET: the calls of each process of a differential run
# (TARGET: host or a cross target's processor).
differential_calls() {
    if [ -n "${LUMIQAR_DIFFERENTIAL_CALLS:-}" ]; then
        echo "$LUMIQAR_DIFFERENTIAL_CALLS"
        return
    fi
    # Under qemu, the calls of the one kernel these runs once covered, now
    # shared among the codecs each case is made on (aarch64: reference,
    # portable, neon and the exports; s390x: reference, portable and the
    # exports).
    case $1 in
        aarch64) echo 400000 ;;
        s390x) echo 400000 ;;
        *) echo 1000000 ;;
    esac
}

# run_differential CALLS PROGRAM...: the differential run as two processes of
# CALLS calls each, seeds 1 and 2, side by side.
run_differential() {
    local calls=$1 t0=$SECONDS rc=0 p1 p2
    shift
    "$@" "$calls" 1 &
    p1=$!
    "$@" "$calls" 2 &
    p2=$!
    wait "$p1" || rc=1
    wait "$p2" || rc=1
    echo "differential run: $((2 * calls)) calls on each codec in $((SECONDS - t0))s"
    return "$rc"
}

# host_differential: the differential run on this machine.
host_differential() {
    local dir=build/differential
    cmake --preset ci -B "$dir" -DLUMIQAR_BUILD_EXAMPLES=OFF >/dev/null &&
        cmake --build "$dir" -j "$jobs" --target lumiqar_differential &&
        run_differential "$(differential_calls host)" "$dir/tests/lumiqar_differential"
}

# cross_differential ARCH: the differential run on a cross target's build,
# under qemu-user.
cross_differential() {
    local arch=$1
    cmake --preset "$arch-linux" >/dev/null &&
        cmake --build --preset "$arch-linux" -j "$jobs" --target lumiqar_differential &&
        run_differential "$(differential_calls "$arch")" cross_run "$arch" "build/$arch-linux/tests/lumiqar_differential"
}

start=$SECONDS
case " $stages " in *" sanitizers "*)
    stage "test suite under ASan and UBSan" preset_suite asan
    stage "test suite under TSan" preset_suite tsan
    ;;
esac
case " $stages " in *" fuzz "*)
    stage "fuzz targets, ${fuzz_seconds}s each" preset_suite fuzz
    ;;
esac
case " $stages " in *" ct "*)
    for cc in gcc clang; do
        for arch in 64 32; do
            for opt in O2 O3; do
                stage "constant-time checks, $cc ${arch}-bit -$opt" ct_suite "$cc" "$arch" "$opt"
            done
        done
    done
    ;;
esac
# MemorySanitizer sees what valgrind cannot run (the AVX-512 kernel).
case " $stages " in *" msan "*)
    if [ "$(uname -m)" = x86_64 ]; then
        stage "constant-time checks under MemorySanitizer" msan_suite
    else
        say "SKIPPED: the constant-time checks under MemorySanitizer (x86-64 only)"
    fi
    ;;
esac
case " $stages " in *" differential "*)
    stage "differential run" host_differential
    # On the cross targets too.
    if cross_ready; then
        for arch in "${cross_targets[@]}"; do
            stage "differential run, $arch under qemu-user" cross_differential "$arch"
        done
    else
        stage "differential run on the cross targets" \
            skip_or_fail "the differential run on the cross targets (the cross g++ or qemu-user cannot be had here)"
    fi
    ;;
esac

say "evidence done in $((SECONDS - start))s"
if [ ${#failed[@]} -ne 0 ]; then
    printf '!! failed stages:\n' >&2
    printf '!!   %s\n' "${failed[@]}" >&2
    exit 1
fi
echo "all stages passed"
