#!/usr/bin/env bash
# Evidence that the codec holds: the test suite under AddressSanitizer with
# UndefinedBehaviorSanitizer and under ThreadSanitizer, the fuzz targets for a
# bounded time, and the constant-time checks under valgrind for gcc and clang,
# -O2 and -O3, 64-bit and 32-bit (-m32). Runs every stage, then lists the ones
# that failed.
#
# Settings, from the environment:
#   LUMIQAR_KERNELS       kernels to check, each configured with
#                         -DLUMIQAR_KERNEL=<k> into build directories of its
#                         own; "default" (the default) leaves the variable unset
#   LUMIQAR_FUZZ_SECONDS  seconds each fuzz target runs (default 30)
#   LUMIQAR_EVIDENCE      stages to run (default "sanitizers fuzz ct")
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/lib.sh

kernels=${LUMIQAR_KERNELS:-default}
fuzz_seconds=${LUMIQAR_FUZZ_SECONDS:-30}
stages=${LUMIQAR_EVIDENCE:-sanitizers fuzz ct}
jobs=$(nproc)

# The fuzz targets need clang's libFuzzer and run-times; valgrind needs the C
# library's debugging symbols, for 32-bit programs too.
need_packages cmake g++ make pkgconf libgtest-dev binutils clang libclang-rt-14-dev libfuzzer-14-dev \
    valgrind libc6-dbg g++-multilib libc6-dbg:i386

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

# preset_suite PRESET KERNEL: configure, build and test one preset for one kernel.
preset_suite() {
    local preset=$1 kernel=$2
    local args=()
    if [ "$kernel" != default ]; then
        args+=("-DLUMIQAR_KERNEL=$kernel")
        export LUMIQAR_BUILD_SUFFIX="-$kernel"
    else
        export LUMIQAR_BUILD_SUFFIX=""
    fi
    [ "$preset" = fuzz ] && args+=("-DLUMIQAR_FUZZ_SECONDS=$fuzz_seconds")
    cmake --preset "$preset" "${args[@]}" >/dev/null &&
        cmake --build --preset "$preset" -j "$jobs" &&
        ctest --preset "$preset" -j "$jobs"
}

# ct_suite CC ARCH OPT KERNEL: the constant-time checks for one compiler
# (gcc or clang), word size (64 or 32) and optimisation level (O2 or O3).
# DWARF 4, because this valgrind cannot read clang's DWARF 5.
ct_suite() {
    local cc=$1 arch=$2 opt=$3 kernel=$4
    local cxx=g++
    [ "$cc" = clang ] && cxx=clang++
    local dir=build/ct-$cc-$arch-$opt
    local args=(-DCMAKE_C_COMPILER="$cc" -DCMAKE_CXX_COMPILER="$cxx"
        "-DCMAKE_C_FLAGS_RELEASE=-$opt -gdwarf-4 -DNDEBUG" "-DCMAKE_CXX_FLAGS_RELEASE=-$opt -gdwarf-4 -DNDEBUG")
    if [ "$arch" = 32 ]; then
        args+=(-DCMAKE_C_FLAGS=-m32 -DCMAKE_CXX_FLAGS=-m32)
    fi
    if [ "$kernel" != default ]; then
        args+=("-DLUMIQAR_KERNEL=$kernel")
        dir=$dir-$kernel
    fi
    cmake --preset ct -B "$dir" "${args[@]}" >/dev/null &&
        cmake --build "$dir" -j "$jobs" &&
        ctest --test-dir "$dir" -j "$jobs" --output-on-failure &&
        ct_figures "$dir"
}

# ct_figures DIR: the memcheck tallies; the callgrind counts are in
# DIR/tests/ct/*/counts.txt.
ct_figures() {
    local t
    for t in ct.memcheck ct.memcheck.catches_table ct.memcheck.catches_branch; do
        printf '%-28s %s\n' "$t" "$(tail -n 1 "$1/tests/ct/$t/cases.txt")"
    done
}

start=$SECONDS
for kernel in $kernels; do
    tag=""
    [ "$kernel" != default ] && tag=" (kernel $kernel)"
    case " $stages " in *" sanitizers "*)
        stage "test suite under ASan and UBSan$tag" preset_suite asan "$kernel"
        stage "test suite under TSan$tag" preset_suite tsan "$kernel"
        ;;
    esac
    case " $stages " in *" fuzz "*)
        stage "fuzz targets, ${fuzz_seconds}s each$tag" preset_suite fuzz "$kernel"
        ;;
    esac
    case " $stages " in *" ct "*)
        for cc in gcc clang; do
            for arch in 64 32; do
                for opt in O2 O3; do
                    stage "constant-time checks, $cc ${arch}-bit -$opt$tag" ct_suite "$cc" "$arch" "$opt" "$kernel"
                done
            done
        done
        ;;
    esac
done

say "evidence done in $((SECONDS - start))s"
if [ ${#failed[@]} -ne 0 ]; then
    printf '!! failed stages:\n' >&2
    printf '!!   %s\n' "${failed[@]}" >&2
    exit 1
fi
echo "all stages passed"
