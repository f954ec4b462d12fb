#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Constant time measured on the processor itself, beside the valgrind checks
# (which see the code but not the hardware): builds the timing test
# (tests/ct-timing) once per build of the library: 64-bit Linux
# (build/ct-timing-linux64), 32-bit Linux (build/ct-timing-linux32, -m32) and
# the Windows DLLs (build/ct-timing-dll32, -dll64: the same program
# cross-built with mingw-w64, run under Wine). Each program times the
# exported functions of its library as shipped ("auto": the kernel the library
# chooses) and any row of the kernel table of the test-only library built from
# the same objects. It runs for each build and kernel, function and block
# length with two fixed classes (zero bytes, and a fixed random-looking
# block), then on the leaky codec of the constant-time checks, and writes its
# part of docs/constant-time.md. A measurement, like the benchmark; not part
# of the tests.
#   scripts/ct-timing.sh [--quick] [TARGET...]
#     TARGET: BUILD (linux64, linux32, dll32 or dll64) or BUILD:KERNEL[,KERNEL...],
#     KERNEL a row of the table, auto (the exports), or all (every row the
#     processor runs, and auto); BUILD alone is linux64:all, linux32:all,
#     dll32:auto or dll64:auto. A bare KERNEL is linux64:KERNEL. Default:
#     linux64, linux32, dll32 and dll64, those whose tools can be had.
# --quick: few measurements, for checking that it all works (under a minute);
# the report goes to build/ct-timing-results/constant-time.md instead of docs/.
#
# Settings, from the environment:
#   CT_TIMING_MEASUREMENTS        counted measurements per case of the library
#                                 (default 16000000; --quick 20000)
#   CT_TIMING_LEAKY_MEASUREMENTS  the same for the leaky codec (default 2000000;
#                                 --quick 20000)
#   CT_TIMING_LENGTHS             block lengths in bytes (default 2,16,48,1200)
#   CT_TIMING_CPUS                the cores to run on, comma-separated (e.g.
#                                 12,13,14): the runs are shared out among them,
#                                 one at a time on each (default: the last core
#                                 this shell may use; CT_TIMING_CPU, one core,
#                                 is read too)
#   CT_TIMING_JOBS                parallel build jobs (default: the cores)
#
# A case of the library whose largest |t| is above 4.5 is measured once more
# with another seed; the report gives both figures. The last linux64 target also
# runs with random blocks in both classes, a check of the test itself. The exit
# status is nonzero when a case of the library against the random-looking
# fixed block is above 4.5 both times, when that check is above 4.5, or when
# the leaky codec's branching build is not caught (|t| above 10 in every
# case). Cases against zero bytes above 4.5 twice are reported, not failed:
# what tells zero bytes apart and not a random-looking block is the data's
# values through the hardware's power and clock, which no choice of
# instructions here rules out (docs/constant-time.md).
set -euo pipefail
script_start=$(date +%s)
cd "$(dirname "$0")/.."
. scripts/lib.sh

limit=4.5
leak_floor=10

quick=0
requests=()
for arg in "$@"; do
    case "$arg" in
        --quick) quick=1 ;;
        -*) echo "usage: scripts/ct-timing.sh [--quick] [TARGET...]" >&2; exit 2 ;;
        *) requests+=("$arg") ;;
    esac
done

case "$(uname -m)" in
    x86_64 | i?86) ;;
    *) echo "the timing test reads the x86 time-stamp counter; this is $(uname -m)" >&2; exit 1 ;;
esac

need_packages cmake g++ make

# The Windows DLLs and the 32-bit Linux library, where their tools can be had.
windows_packages=(g++-mingw-w64-i686-posix g++-mingw-w64-x86-64-posix binutils-mingw-w64-i686
    binutils-mingw-w64-x86-64 wine wine32:i386 wine64 llvm)
have_windows() { need_packages "${windows_packages[@]}" >/dev/null && command -v wine >/dev/null; }
have_m32() { need_packages "$m32_package" >/dev/null; }
if [ ${#requests[@]} -eq 0 ]; then
    requests=(linux64)
    if have_m32; then requests+=(linux32); else echo "no 32-bit compiler ($m32_package): leaving out linux32" >&2; fi
    if have_windows; then requests+=(dll32 dll64); else echo "no mingw-w64 or Wine: leaving out the DLLs" >&2; fi
fi
# The builds asked for, in order, and each one's kernels (a list of words).
builds=()
declare -A asked=()
for r in "${requests[@]}"; do
    case $r in
        linux64 | linux32) b=$r k=all ;;
        dll32 | dll64) b=$r k=auto ;;
        *:*) b=${r%%:*} k=${r#*:} ;;
        *) b=linux64 k=$r ;;
    esac
    case $b in
        linux64 | linux32 | dll32 | dll64) ;;
        *) echo "no such build: $b (linux64, linux32, dll32 or dll64)" >&2; exit 2 ;;
    esac
    [ -n "${asked[$b]+x}" ] || builds+=("$b")
    asked[$b]="${asked[$b]:-} ${k//,/ }"
done

if [ $quick -eq 1 ]; then
    measurements=${CT_TIMING_MEASUREMENTS:-20000}
    leaky_measurements=${CT_TIMING_LEAKY_MEASUREMENTS:-20000}
else
    measurements=${CT_TIMING_MEASUREMENTS:-16000000}
    leaky_measurements=${CT_TIMING_LEAKY_MEASUREMENTS:-2000000}
fi
lengths=${CT_TIMING_LENGTHS:-2,16,48,1200}
jobs=${CT_TIMING_JOBS:-$(nproc)}
classes=(zero random)

results=build/ct-timing-results
rm -rf "$results"
mkdir -p "$results"
if [ $quick -eq 1 ]; then
    doc=$results/constant-time.md
else
    mkdir -p docs
    doc=docs/constant-time.md
fi

# The cores, when taskset is there: the last this shell may run on, unless told.
cpus=()
if command -v taskset >/dev/null; then
    IFS=, read -r -a cpus <<<"${CT_TIMING_CPUS:-${CT_TIMING_CPU:-$(taskset -pc $$ | sed 's/.*: *//' | tr ',-' '\n\n' | tail -1)}}"
else
    echo "no taskset: the measurements run wherever the system puts them" >&2
    cpus=(any)
fi

if [ -z "${asked[linux64]+x}" ]; then
    echo "the check of the test and the leaky codec run on the linux64 build: name it too" >&2
    exit 2
fi

# Build everything first, so that no build runs beside the measurements: one
# tree per build, build/ct-timing-<build>, every kernel in it.
for b in "${builds[@]}"; do
    say "$b: build"
    dir=build/ct-timing-$b
    case $b in
        linux64)
            cmake --preset ct-timing -B "$dir" >/dev/null ;;
        linux32)
            cmake --preset ct-timing -B "$dir" -DCMAKE_C_FLAGS="$(m32_flags)" -DCMAKE_CXX_FLAGS="$(m32_flags)" >/dev/null ;;
        dll32 | dll64)
            preset=mingw-i686
            [ $b = dll64 ] && preset=mingw-x86_64
            cmake --preset $preset -B "$dir" -DLUMIQAR_BUILD_CT_TIMING=ON -DLUMIQAR_BUILD_TESTS=OFF \
                -DLUMIQAR_BUILD_EXAMPLES=OFF >/dev/null ;;
    esac
    cmake --build "$dir" -j "$jobs" >/dev/null
done
programs=build/ct-timing-linux64/tests/ct-timing

# run_program CPU BUILD ARG...: the timing program of a build, on a core (a
# DLL's under Wine, in a prefix of that core's own, so that runs on other
# cores do not share its Wine server); BUILD leaky-branch or leaky-table, the
# program over the leaky codec.
run_program() {
    local cpu=$1 build=$2
    shift 2
    local pin=()
    [ "$cpu" != any ] && pin=(taskset -c "$cpu")
    case $build in
        dll32 | dll64)
            "${pin[@]}" cmake/wine-run.sh "$PWD/build/ct-timing-wine-$cpu" "build/ct-timing-$build/bin/ct_timing.exe" "$@" ;;
        leaky-*)
            "${pin[@]}" "$programs/ct_timing_leaky_${build#leaky-}" "$@" ;;
        *)
            "${pin[@]}" "build/ct-timing-$build/tests/ct-timing/ct_timing" "$@" ;;
    esac
}

# run_jobs FILE: the jobs of FILE, one a line (LABEL BUILD COUNT SEED ARG...,
# into $results/LABEL.tsv), shared out among the cores, one at a time on each.
run_jobs() {
    local file=$1 i=0 cpu
    for cpu in "${cpus[@]}"; do
        (
            local n=0 label build count seed args
            while read -r label build count seed args; do
                if [ $((n++ % ${#cpus[@]})) -eq $i ]; then
                    # shellcheck disable=SC2086 # the arguments, one word each
                    run_program "$cpu" "$build" --measurements "$count" --seed "$seed" $args \
                        >"$results/$label.tsv" </dev/null
                    printf '\n== %s (core %s)\n' "$label" "$cpu"
                    column -t -s $'\t' "$results/$label.tsv" 2>/dev/null || cat "$results/$label.tsv"
                fi
            done <"$file"
        ) &
        i=$((i + 1))
    done
    wait
}

abs_above() { awk -v t="$1" -v l="$2" 'BEGIN { if (t < 0) t = -t; exit !(t > l) }'; }

# What is measured: targets, each BUILD-KERNEL (linux64-avx2, dll32-auto),
# "all" replaced by the rows the build's program says this processor runs.
targets=()
for b in "${builds[@]}"; do
    mapfile -t runnable < <(run_program "${cpus[0]}" "$b" --list | tr -d '\r')
    for k in ${asked[$b]}; do
        if [ "$k" = all ]; then
            for r in "${runnable[@]}" auto; do targets+=("$b-$r"); done
        elif [ "$k" = auto ] || printf '%s\n' "${runnable[@]}" | grep -qxF "$k"; then
            targets+=("$b-$k")
        else
            echo "$b: no kernel $k that this processor runs (it runs: ${runnable[*]})" >&2
            exit 2
        fi
    done
done
# Each once, in the order asked.
mapfile -t targets < <(printf '%s\n' "${targets[@]}" | awk '!seen[$0]++')

# The runs: every target with each fixed class, the check of the test on the
# last linux64 target, the leaky codec.
last_host=$(printf '%s\n' "${targets[@]}" | grep '^linux64-' | tail -1)
{
    for t in "${targets[@]}"; do
        for c in "${classes[@]}"; do
            echo "$t.$c ${t%%-*} $measurements 1 --kernel ${t#*-} --lengths $lengths --fixed $c"
        done
    done
    echo "check ${last_host%%-*} $measurements 1 --kernel ${last_host#*-} --lengths $lengths --random-both"
    for leak in branch table; do
        echo "leaky-$leak leaky-$leak $leaky_measurements 1 --lengths $lengths"
    done
} >"$results/jobs"

load_before=$(cut -d' ' -f1-3 /proc/loadavg)
measure_start=$(date +%s)
say "measure: $(wc -l <"$results/jobs") runs, $measurements measurements per case of the library, on cores ${cpus[*]}"
run_jobs "$results/jobs"

# Cases of the library above the limit: once more, with another seed.
: >"$results/again-jobs"
for b in "${targets[@]}"; do
    for c in "${classes[@]}"; do
        while IFS=$'\t' read -r function bytes _ _ t _; do
            abs_above "$t" "$limit" || continue
            echo "$b.$c.$function.$bytes.again ${b%%-*} $measurements 2 --kernel ${b#*-} --functions $function --lengths $bytes --fixed $c"
        done < <(tail -n +2 "$results/$b.$c.tsv")
    done
done >"$results/again-jobs"
if [ -s "$results/again-jobs" ]; then
    say "measure again, with another seed: $(wc -l <"$results/again-jobs") cases above $limit"
    run_jobs "$results/again-jobs"
fi
failed=()
zero_above=()
while read -r label _; do
    t2=$(awk -F'\t' 'NR == 2 { print $5 }' "$results/$label.tsv")
    abs_above "$t2" "$limit" || continue
    IFS=. read -r b c function bytes _ <<<"$label"
    t=$(awk -F'\t' -v f="$function" -v n="$bytes" '$1 == f && $2 == n { print $5 }' "$results/$b.$c.tsv")
    if [ "$c" = zero ]; then
        zero_above+=("$b $function $bytes: t = $t, again $t2")
    else
        failed+=("$b $function $bytes: t = $t, again $t2")
    fi
done <"$results/again-jobs"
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
[ -n "$(field 'cpu family')" ] && cpu_name="$cpu_name (family $(field 'cpu family'), model $(field model), $(nproc --all) cores)"
grep -qw hypervisor /proc/cpuinfo && cpu_name="$cpu_name, in a virtual machine"
compiler=$(sed -n 's/^CMAKE_CXX_COMPILER:[A-Z]*=//p' build/ct-timing-linux64/CMakeCache.txt)
compiler_version=$("${compiler:-c++}" --version | head -1)
flags=$(sed -n 's/^CMAKE_CXX_FLAGS_RELEASE:[A-Z]*=//p' build/ct-timing-linux64/CMakeCache.txt)
windows_line=""
case " ${builds[*]} " in
    *" dll32 "* | *" dll64 "*)
        windows_line="- The DLLs: $(i686-w64-mingw32-g++-posix --version | head -1) (and its x86-64 twin), run under $(wine --version)" ;;
esac
label() {
    local name
    case "${1%%.*}" in
        check) name="${last_host/-/ }, both classes random" ;;
        leaky-*) name="leaky codec, ${1#leaky-}" ;;
        *) name=${1%%.*} name=${name/-/ } ;;
    esac
    case "$1" in
        *.zero) name="$name, zero bytes" ;;
        *.random) name="$name, random-looking block" ;;
    esac
    echo "$name"
}
IFS=, read -r -a length_list <<<"$lengths"
runs=()
for b in "${targets[@]}"; do
    for c in "${classes[@]}"; do runs+=("$b.$c"); done
done

# The largest |t| of every case, one row per run.
summary_table() {
    local header="| build, fixed class |" rule="|---|" f n row k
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
    echo "| build, fixed class | function | bytes | input | measurements | t | kept | t, all | median ticks | mean ticks, fixed | mean ticks, random |"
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

# The report goes between two marks in the document: what lies outside them
# (sections written by hand) is kept as it is.
begin_mark="<!-- From here to the end mark, written by scripts/ct-timing.sh; the rest of this file is kept. -->"
end_mark="<!-- End of what scripts/ct-timing.sh writes. -->"
report=$results/report.md
{
    echo "$begin_mark"
    cat <<EOF
# Constant time, measured on the processor

Beside the constant-time checks under valgrind, which see the code but not the
hardware, this is the time the exported functions take on a real processor,
measured by a fixed-against-random test in the manner of dudect (Reparaz,
Balasch and Verbauwhede, "Dude, is my code constant time?", 2017). Written by
\`scripts/ct-timing.sh\`; a measurement like the benchmark, not part of the
tests.

## How it measures

For each build of the library (64-bit Linux, 32-bit Linux, and the 32- and
64-bit Windows DLLs, run under Wine, which runs their code natively), each of
its kernels, each function and each block length,
\`tests/ct-timing/timing.cpp\` times calls on two classes of input. A build is
one tree with every kernel in it; its program times either the exported
functions of the library as shipped (\`auto\`: \`liblumiqar.so\` or
\`lumiqar.dll\` loaded as a program loads it, the kernel the library chooses
itself: at load on Linux, at each call in the DLLs) or one row of the kernel
table of the test-only library built from the same objects (the converter
over that kernel with its wipe, exactly what an export runs when it chooses
that row). A row of the tables below is named by build and kernel
(\`linux64 avx2\`, \`dll32 auto\`). The Linux builds are measured on every row
this processor runs and \`auto\`; the DLLs as shipped (\`auto\`), the code
their users run, unless rows are asked for. The two classes:
one fixed block and random blocks of the same length, so of the same pad
pattern (for decoding, the encodings of random blocks: always valid text, its
final group \`xxxx\`, \`xx==\` or \`xxx=\` as the length leaves 0, 1 or 2 bytes
over groups of three). Every build is measured with two fixed blocks: zero
bytes (for decoding, their encoding), and a fixed block of random-looking
bytes (\`--fixed random\`, the same block in every run). The first differs
from random blocks in everything, down to how many bits each step toggles; the
second only in which values it holds, so that what tells it apart is
something the values steer: a branch, an address, an instruction whose time
depends on its operands. The class of each measurement is drawn at random.
The inputs of a batch are all prepared before any of them is timed, each in a
slot of its own at the same alignment, by the same instructions and memory
accesses for both classes (a random block is drawn for every measurement and
the fixed one selected over it by a mask): preparing the fixed block by other
steps than the random ones was enough, on this processor, to tell the classes
apart at |t| up to 22 in code that has no branch on the data. A measurement
is the time-stamp counter read around one call (\`lfence; rdtsc; lfence\`
before, \`rdtscp; lfence\` after), on one core. The same source, cross-built
with mingw-w64, measures the DLLs.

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

    scripts/ct-timing.sh                           # every build, both fixed classes
    scripts/ct-timing.sh avx2 dll32                # some targets: linux64's avx2 row, the 32-bit DLL as shipped
    scripts/ct-timing.sh linux64:auto dll32:all    # BUILD:KERNEL,...: a row, auto, or all (every row and auto)
    CT_TIMING_CPUS=12,13,14 scripts/ct-timing.sh   # the runs shared out among three cores
    scripts/ct-timing.sh --quick                   # a check that it works, in under a minute (report under build/)

Settings, from the environment: \`CT_TIMING_MEASUREMENTS\` (per case of the
library, default 16,000,000), \`CT_TIMING_LEAKY_MEASUREMENTS\` (per case of the
leaky codec, default 2,000,000), \`CT_TIMING_LENGTHS\` (default
\`2,16,48,1200\`), \`CT_TIMING_CPUS\` (the cores), \`CT_TIMING_JOBS\` (build
jobs). The program itself: \`build/ct-timing-<build>/tests/ct-timing/ct_timing
--kernel avx2 --measurements N --lengths 48,1200 --functions decode --fixed
random --seed S\` (\`--kernel auto\`, the default, for the exports; \`--list\`
names the rows this processor runs; for a DLL,
\`build/ct-timing-dll32/bin/ct_timing.exe\`, under Wine).

## This run

- Processor: $cpu_name
- Compiler: $compiler_version, \`$flags\` (the \`ct-timing\` preset: the release build)
$windows_line
- Cores: ${cpus[*]}, one run at a time on each
- Measurements: $measurements per case of the library, $leaky_measurements per case of the leaky codec
- Load average: $load_before before the runs, $load_after after, on $(nproc --all) cores
- Time: $elapsed s of measurement, $total s with the builds
- Date: $(date -u +%Y-%m-%d)

## Largest |t| per build, fixed class, function and block length (bytes)

EOF
    summary_table "${runs[@]}"
    echo
    if [ ${#failed[@]} -eq 0 ]; then
        echo "Against the random-looking fixed block, every case of every build is under $limit (after one more measurement where the first was above)."
    else
        echo "**Against the random-looking fixed block, above $limit twice:** $(printf '%s; ' "${failed[@]}")"
    fi
    if [ ${#zero_above[@]} -eq 0 ]; then
        echo "Against zero bytes, every case of every build is under $limit (after one more measurement where the first was above)."
    else
        echo "Against zero bytes, above $limit twice: $(printf '%s; ' "${zero_above[@]}")see *Timing that follows the data's values*."
    fi
    echo
    echo "## A check of the test itself"
    echo
    echo "The last linux64 target (${last_host/-/ }) once more, with random blocks in both classes (\`--random-both\`): nothing tells"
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
    detail_table "${runs[@]}" check leaky-branch leaky-table
    echo "$end_mark"
} >"$report"

# Into the document: the report in place of what lies between the marks, the
# rest kept; a document without both marks is replaced by the report. Written
# beside it and renamed into place.
if [ $quick -eq 0 ] && [ -f "$doc" ] && grep -qxF "$begin_mark" "$doc" && grep -qxF "$end_mark" "$doc"; then
    awk -v begin="$begin_mark" -v end="$end_mark" -v report="$report" '
        $0 == begin { while ((getline line < report) > 0) print line; skip = 1; next }
        $0 == end { skip = 0; next }
        !skip' "$doc" >"$doc.tmp"
else
    cp "$report" "$doc.tmp"
fi
mv "$doc.tmp" "$doc"

say "wrote $doc (measurement ${elapsed} s, ${total} s in all)"
status=0
if [ ${#failed[@]} -ne 0 ]; then
    printf 'against the random-looking block, above %s twice: %s\n' "$limit" "$(printf '%s; ' "${failed[@]}")" >&2
    status=1
fi
if [ ${#zero_above[@]} -ne 0 ]; then
    printf 'against zero bytes, above %s twice (reported, not failed): %s\n' "$limit" "$(printf '%s; ' "${zero_above[@]}")" >&2
fi
if [ ${#check_above[@]} -ne 0 ]; then
    printf 'the check of the test (both classes random) is above %s: %s\n' "$limit" "$(printf '%s; ' "${check_above[@]}")" >&2
    status=1
fi
if [ ${#missed[@]} -ne 0 ]; then
    printf 'the leaky codec (branch) was not caught: %s\n' "$(printf '%s; ' "${missed[@]}")" >&2
    status=1
fi
exit $status
