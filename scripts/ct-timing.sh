#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Constant time measured on the processor itself, beside the valgrind checks
# (which see the code but not the hardware): builds the timing test
# (tests/ct-timing) once per conversion kernel (build/ct-timing-<k>), runs it
# on one core for each kernel, function and block length, then on the leaky
# codec of the constant-time checks, and writes docs/constant-time.md. A
# measurement, like the benchmark; not part of the tests.
#   scripts/ct-timing.sh [--quick] [KERNEL...]
#                         (default: every kernel this processor runs, and auto)
# --quick: few measurements, for checking that it all works; the report goes to
# build/ct-timing-results/constant-time.md instead of docs/.
#
# Settings, from the environment:
#   CT_TIMING_MEASUREMENTS        counted measurements per case of the library
#                                 (default 10000000; --quick 200000)
#   CT_TIMING_LEAKY_MEASUREMENTS  the same for the leaky codec (default 2000000;
#                                 --quick 200000)
#   CT_TIMING_LENGTHS             block lengths in bytes (default 2,16,48,1200)
#   CT_TIMING_CPU                 the core to run on (default: the last one this
#                                 shell may use)
#   CT_TIMING_JOBS                parallel build jobs (default: the cores)
#
# A case of the library whose largest |t| is above 4.5 is measured once more
# with another seed; the report gives both figures. The last build also runs
# with random blocks in both classes, a check of the test itself. The exit
# status is nonzero when a case of the library is above 4.5 both times, when
# that check is above 4.5, or when the leaky codec's branching build is not
# caught (|t| above 10 in every case).
set -euo pipefail
script_start=$(date +%s)
cd "$(dirname "$0")/.."
. scripts/lib.sh

limit=4.5
leak_floor=10

quick=0
kernels=()
for arg in "$@"; do
    case "$arg" in
        --quick) quick=1 ;;
        -*) echo "usage: scripts/ct-timing.sh [--quick] [KERNEL...]" >&2; exit 2 ;;
        *) kernels+=("$arg") ;;
    esac
done
if [ ${#kernels[@]} -eq 0 ]; then
    mapfile -t kernels < <(forced_kernels)
    kernels+=(auto)
fi

case "$(uname -m)" in
    x86_64 | i?86) ;;
    *) echo "the timing test reads the x86 time-stamp counter; this is $(uname -m)" >&2; exit 1 ;;
esac

need_packages cmake g++ make

if [ $quick -eq 1 ]; then
    measurements=${CT_TIMING_MEASUREMENTS:-200000}
    leaky_measurements=${CT_TIMING_LEAKY_MEASUREMENTS:-200000}
else
    measurements=${CT_TIMING_MEASUREMENTS:-10000000}
    leaky_measurements=${CT_TIMING_LEAKY_MEASUREMENTS:-2000000}
fi
lengths=${CT_TIMING_LENGTHS:-2,16,48,1200}
jobs=${CT_TIMING_JOBS:-$(nproc)}

results=build/ct-timing-results
rm -rf "$results"
mkdir -p "$results"
if [ $quick -eq 1 ]; then
    doc=$results/constant-time.md
else
    mkdir -p docs
    doc=docs/constant-time.md
fi

# One core, when taskset is there: the last this shell may run on, unless told.
pin=()
cpu=""
if command -v taskset >/dev/null; then
    cpu=${CT_TIMING_CPU:-$(taskset -pc $$ | sed 's/.*: *//' | tr ',-' '\n\n' | tail -1)}
    pin=(taskset -c "$cpu")
else
    echo "no taskset: the measurements run wherever the system puts them" >&2
fi

# Build everything first, so that no build runs beside the measurements.
for k in "${kernels[@]}"; do
    say "kernel $k: build"
    cmake --preset ct-timing -B "build/ct-timing-$k" -DLUMIQAR_KERNEL="$k" >/dev/null
    cmake --build "build/ct-timing-$k" -j "$jobs" >/dev/null
done
programs=build/ct-timing-${kernels[0]}/tests/ct-timing

# measure LABEL PROGRAM COUNT SEED [ARG...]: one run into $results/LABEL.tsv.
measure() {
    local label=$1 program=$2 count=$3 seed=$4
    shift 4
    "${pin[@]}" "$program" --measurements "$count" --seed "$seed" "$@" >"$results/$label.tsv" </dev/null
    column -t -s $'\t' "$results/$label.tsv" 2>/dev/null || cat "$results/$label.tsv"
}

abs_above() { awk -v t="$1" -v l="$2" 'BEGIN { if (t < 0) t = -t; exit !(t > l) }'; }

load_before=$(cut -d' ' -f1-3 /proc/loadavg)
measure_start=$(date +%s)
for k in "${kernels[@]}"; do
    say "kernel $k: measure ($measurements per case)"
    measure "$k" "build/ct-timing-$k/tests/ct-timing/ct_timing" "$measurements" 1 --lengths "$lengths"
done
# A check of the test itself: both classes random, on the last build.
say "kernel ${kernels[-1]}, random blocks in both classes: measure ($measurements per case)"
measure check "build/ct-timing-${kernels[-1]}/tests/ct-timing/ct_timing" "$measurements" 1 --lengths "$lengths" --random-both
for leak in branch table; do
    say "leaky codec, $leak: measure ($leaky_measurements per case)"
    measure "leaky-$leak" "$programs/ct_timing_leaky_$leak" "$leaky_measurements" 1 --lengths "$lengths"
done

# Cases of the library above the limit: once more, with another seed.
failed=()
for k in "${kernels[@]}"; do
    while IFS=$'\t' read -r function bytes _ _ t _; do
        abs_above "$t" "$limit" || continue
        say "kernel $k: $function $bytes above $limit (t = $t): measuring it again"
        measure "$k.$function.$bytes.again" "build/ct-timing-$k/tests/ct-timing/ct_timing" "$measurements" 2 \
            --functions "$function" --lengths "$bytes"
        t2=$(awk -F'\t' 'NR == 2 { print $5 }' "$results/$k.$function.$bytes.again.tsv")
        abs_above "$t2" "$limit" && failed+=("$k $function $bytes: t = $t, again $t2")
    done < <(tail -n +2 "$results/$k.tsv")
done
check_above=()
while IFS=$'\t' read -r function bytes _ _ t _; do
    abs_above "$t" "$limit" && check_above+=("$function $bytes: t = $t")
done < <(tail -n +2 "$results/check.tsv")
missed=()
while IFS=$'\t' read -r function bytes _ _ t _; do
    abs_above "$t" "$leak_floor" || missed+=("$function $bytes: t = $t")
done < <(tail -n +2 "$results/leaky-branch.tsv")
elapsed=$(($(date +%s) - measure_start))
total=$(($(date +%s) - script_start))
load_after=$(cut -d' ' -f1-3 /proc/loadavg)

say "report"
field() { grep -m1 "^$1[[:space:]]*:" /proc/cpuinfo | sed 's/^[^:]*: *//'; }
cpu_name="$(field 'model name')"
[ -n "$(field 'cpu family')" ] && cpu_name="$cpu_name (family $(field 'cpu family'), model $(field model), $(nproc) cores)"
grep -qw hypervisor /proc/cpuinfo && cpu_name="$cpu_name, in a virtual machine"
compiler=$(sed -n 's/^CMAKE_CXX_COMPILER:[A-Z]*=//p' "build/ct-timing-${kernels[0]}/CMakeCache.txt")
compiler_version=$("${compiler:-c++}" --version | head -1)
flags=$(sed -n 's/^CMAKE_CXX_FLAGS_RELEASE:[A-Z]*=//p' "build/ct-timing-${kernels[0]}/CMakeCache.txt")
label() { case "$1" in auto) echo "auto (chosen at load)" ;; check) echo "${kernels[-1]}, both classes random" ;; leaky-*) echo "leaky codec, ${1#leaky-}" ;; *) echo "$1" ;; esac; }
IFS=, read -r -a length_list <<<"$lengths"

# The largest |t| of every case, one row per build.
summary_table() {
    local header="| build |" rule="|---|" f n row k
    for f in encode decode; do
        for n in "${length_list[@]}"; do
            header="$header $f $n |"
            rule="$rule---:|"
        done
    done
    echo "$header"
    echo "$rule"
    for k in "$@"; do
        row="| $(label "$k") |"
        for f in encode decode; do
            for n in "${length_list[@]}"; do
                row="$row $(awk -F'\t' -v f="$f" -v n="$n" '$1 == f && $2 == n { t = $5 < 0 ? -$5 : $5; printf "%.2f", t }' "$results/$k.tsv")"
                [ -f "$results/$k.$f.$n.again.tsv" ] &&
                    row="$row (again $(awk -F'\t' 'NR == 2 { t = $5 < 0 ? -$5 : $5; printf "%.2f", t }' "$results/$k.$f.$n.again.tsv"))"
                row="$row |"
            done
        done
        echo "$row"
    done
}

# Every figure of every run.
detail_table() {
    echo "| build | function | bytes | input | measurements | t | kept | t, all | median ticks | mean ticks, fixed | mean ticks, random |"
    echo "|---|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|"
    local k file
    for k in "$@"; do
        for file in "$results/$k.tsv" "$results/$k".*.again.tsv; do
            [ -f "$file" ] || continue
            local name
            name=$(label "$k")
            case "$file" in *.again.tsv) name="$name, again" ;; esac
            awk -F'\t' -v name="$name" 'NR > 1 { printf "| %s | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s |\n", name, $1, $2, $3, $4, $5, $6, $7, $8, $9, $10 }' "$file"
        done
    done
}

leaky_lines() {
    local leak=$1
    awk -F'\t' -v floor="$leak_floor" -v lim="$limit" -v leak="$leak" '
        NR > 1 { t = $5 < 0 ? -$5 : $5; n++; if (t > floor) above++; if (t > lim) seen++; if (min == "" || t < min) min = t; if (t > max) max = t }
        END {
            printf "- %s: |t| from %.2f to %.2f; above %s in %d of %d cases, above %s in %d.", leak, min, max, floor, above, n, lim, seen
            if (leak == "table" && above < n) printf " Not caught in every case on this processor: tables this small stay in the cache, so their loads cost nearly the same whatever the index, and what difference remains shows in some cases only. (Memcheck catches this build in every case.)"
            printf "\n"
        }' "$results/leaky-$leak.tsv"
}

{
    cat <<EOF
# Constant time, measured on the processor

Beside the constant-time checks under valgrind, which see the code but not the
hardware, this is the time the exported functions take on a real processor,
measured by a fixed-against-random test in the manner of dudect (Reparaz,
Balasch and Verbauwhede, "Dude, is my code constant time?", 2017). Written by
\`scripts/ct-timing.sh\`; a measurement like the benchmark, not part of the
tests.

## How it measures

For each build of the library (one per conversion kernel), each function and
each block length, \`tests/ct-timing/timing.cpp\` times calls on two classes of
input: one fixed block (zero bytes; for decoding, their encoding) and random
blocks of the same length, so of the same pad pattern (for decoding, the
encodings of random blocks: always valid text, its final group \`xxxx\`,
\`xx==\` or \`xxx=\` as the length leaves 0, 1 or 2 bytes over groups of three). The
class of each measurement is drawn at random. The inputs of a batch are all
prepared before any of them is timed, each in a slot of its own at the same
alignment, by the same instructions and memory accesses for both classes (a
random block is drawn for every measurement and the fixed one selected over it
by a mask): preparing the fixed block by other steps than the random ones was
enough, on this processor, to tell the classes apart at |t| up to 22 in code
that has no branch on the data. A measurement is the time-stamp
counter read around one call (\`lfence; rdtsc; lfence\` before, \`rdtscp;
lfence\` after), on one core.

The first measurements of a case (1%, at least 10,000 and at most 100,000) are
not counted; they set the cropping thresholds, the percentiles
1 - 0.5^(10 (i + 1) / 32), i = 0..31, of their times. Every counted
measurement feeds Welch's t-test of the two classes over all measurements and
over those at or below each threshold; the figure of a case is the largest
|t| of these 33 tests. Above 4.5 the two classes are told apart: the time
depends on the data. A case of the library above 4.5 is measured once more
with another seed, and both figures are given.

The leaky codec of the constant-time checks (\`tests/ct/leaky_codec.cpp\`,
never in the library) runs through the same program: built with
\`LEAKY_BRANCH\` it branches on the data, built with \`LEAKY_TABLE\` it looks
the alphabet up in tables indexed by the data. The test must catch the first.

## How to run it

    scripts/ct-timing.sh                  # every kernel this processor runs, and auto
    scripts/ct-timing.sh avx2 auto        # some kernels only
    scripts/ct-timing.sh --quick          # a check that it works (report under build/)

Settings, from the environment: \`CT_TIMING_MEASUREMENTS\` (per case of the
library, default 10,000,000), \`CT_TIMING_LEAKY_MEASUREMENTS\` (per case of the
leaky codec, default 2,000,000), \`CT_TIMING_LENGTHS\` (default
\`2,16,48,1200\`), \`CT_TIMING_CPU\` (the core), \`CT_TIMING_JOBS\` (build
jobs). The program itself: \`build/ct-timing-<kernel>/tests/ct-timing/ct_timing
--measurements N --lengths 48,1200 --functions decode --seed S\`.

## This run

- Processor: $cpu_name
- Compiler: $compiler_version, \`$flags\` (the \`ct-timing\` preset: the release build)
- Core: ${cpu:-not pinned (no taskset)}
- Measurements: $measurements per case of the library, $leaky_measurements per case of the leaky codec
- Load average: $load_before before the runs, $load_after after, on $(nproc) cores
- Time: $elapsed s of measurement, $total s with the builds
- Date: $(date -u +%Y-%m-%d)

## Largest |t| per build, function and block length (bytes)

EOF
    summary_table "${kernels[@]}"
    echo
    if [ ${#failed[@]} -eq 0 ]; then
        echo "Every case of every kernel is under $limit (after one more measurement where the first was above)."
    else
        echo "**Above $limit twice:** $(printf '%s; ' "${failed[@]}")"
    fi
    echo
    echo "## A check of the test itself"
    echo
    echo "The last build once more, with random blocks in both classes (\`--random-both\`): nothing tells"
    echo "the classes apart but chance and the test itself, so this must stay under $limit too."
    echo
    summary_table check
    echo
    if [ ${#check_above[@]} -eq 0 ]; then
        echo "Under $limit in every case."
    else
        echo "**Above $limit:** $(printf '%s; ' "${check_above[@]}") the figures of this run are not to be trusted."
    fi
    echo
    echo "## The leaky codec"
    echo
    summary_table leaky-branch leaky-table
    echo
    leaky_lines branch
    leaky_lines table
    echo
    cat <<EOF
## Every figure

\`t\` is the t of the test with the largest |t| (positive when the fixed block
is the slower), \`kept\` the share of the measurements that test kept, \`t,
all\` the t over all measurements. Ticks are those of the time-stamp counter,
which runs at a constant rate and may advance in steps of several ticks.

EOF
    detail_table "${kernels[@]}" check leaky-branch leaky-table
} >"$doc"

say "wrote $doc (measurement ${elapsed} s, ${total} s in all)"
status=0
if [ ${#failed[@]} -ne 0 ]; then
    printf 'above %s twice: %s\n' "$limit" "${failed[@]}" >&2
    status=1
fi
if [ ${#check_above[@]} -ne 0 ]; then
    printf 'the check of the test (both classes random) is above %s: %s\n' "$limit" "${check_above[@]}" >&2
    status=1
fi
if [ ${#missed[@]} -ne 0 ]; then
    printf 'the leaky codec (branch) was not caught: %s\n' "${missed[@]}" >&2
    status=1
fi
exit $status
