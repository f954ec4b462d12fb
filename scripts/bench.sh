#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Measures the library against OpenSSL, libsodium and memcpy: builds the
# benchmark once (build/bench), which measures every kernel this processor
# runs and the exported functions, the peers in the same program, and writes
# docs/benchmarks.md (throughput and ratios) and docs/benchmarks.png (chart).
# Not part of the tests.
#   scripts/bench.sh [KERNEL...]   (the 32-bit DLL's builds; default: every
#                                   forced kernel this processor runs, and auto)
# Every benchmark is repeated BENCH_REPETITIONS times (default 9) for at least
# BENCH_MIN_TIME seconds (default 0.1), the repetitions of all benchmarks of a
# run interleaved at random so that a busy spell of the machine spreads over
# all of them; the median is reported. Each benchmark first runs 0.05 s unmeasured, so
# that none is measured cold.
# The Windows DLLs are measured in the same run: the 32-bit DLL (the product)
# once per kernel (build/bench-dll32-<k>) and the 64-bit one as shipped
# (build/bench-dll64-auto), each with a program of their own
# (bench/dll_bench.c) that runs under Wine, in a prefix of its own
# (build/bench-wine), and measures the DLL against memcpy the same way (its
# table, with each benchmark's fastest and slowest repetition, goes to
# build/bench-results/<build>.txt).
# Builds use BENCH_JOBS parallel jobs (default: one per core).
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/lib.sh

need_packages cmake g++ make pkgconf libbenchmark-dev libssl-dev libsodium-dev gnuplot-nox python3 \
    g++-mingw-w64-i686-posix g++-mingw-w64-x86-64-posix binutils-mingw-w64-i686 binutils-mingw-w64-x86-64 \
    wine wine32:i386 wine64 llvm

take_kernels all "$@"

results=build/bench-results
rm -rf "$results"
mkdir -p "$results" docs
jobs=${BENCH_JOBS:-$(nproc)}

# The DLL builds: <preset> <name> <kernel>.
dll_builds=()
for k in "${kernels[@]}"; do
    dll_builds+=("bench-mingw-i686 dll32-$k $k")
done
case " ${kernels[*]} " in
    *" auto "*) dll_builds+=("bench-mingw-x86_64 dll64-auto auto") ;;
esac
wineprefix=$PWD/build/bench-wine
result_files=()

load_before=$(cut -d' ' -f1-3 /proc/loadavg)
say "Linux build: build"
cmake --preset bench -DLUMIQAR_KERNEL=auto >/dev/null
cmake --build --preset bench -j "$jobs" >/dev/null
say "Linux build: run, every kernel and the exports"
build/bench/bench/lumiqar_bench \
    --benchmark_min_time="${BENCH_MIN_TIME:-0.1}" \
    --benchmark_min_warmup_time=0.05 \
    --benchmark_repetitions="${BENCH_REPETITIONS:-9}" \
    --benchmark_enable_random_interleaving=true \
    --benchmark_report_aggregates_only=true \
    --benchmark_out_format=json --benchmark_out="$results/linux.json" >/dev/null
result_files+=("$results/linux.json")

cmake/wine-run.sh "$wineprefix" --prepare
for build in "${dll_builds[@]}"; do
    read -r preset name k <<<"$build"
    say "$name: build"
    cmake --preset "$preset" -B "build/bench-$name" -DLUMIQAR_KERNEL="$k" >/dev/null
    cmake --build "build/bench-$name" -j "$jobs" >/dev/null
    say "$name: run under Wine"
    cmake/wine-run.sh "$wineprefix" "build/bench-$name/bin/lumiqar_dll_bench.exe" \
        --min_time="${BENCH_MIN_TIME:-0.1}" \
        --warmup_time=0.05 \
        --repetitions="${BENCH_REPETITIONS:-9}" \
        --out="$results/$name.json" >"$results/$name.txt"
    result_files+=("$results/$name.json")
done

say "report"
field() { grep -m1 "^$1[[:space:]]*:" /proc/cpuinfo | sed 's/^[^:]*: *//'; }
cpu="$(field 'model name')"
[ -n "$(field 'cpu family')" ] && cpu="$cpu (family $(field 'cpu family'), model $(field model), $(nproc) cores)"
flags=$(grep -m1 '^flags' /proc/cpuinfo | tr ' ' '\n' | grep -xE 'sse2|ssse3|sse4_1|avx|avx2|avx512[a-z]*' | sort -u | tr '\n' ' ')
load="load average $load_before before the runs, $(cut -d' ' -f1-3 /proc/loadavg) after, on $(nproc) cores"
python3 bench/report.py --cpu "$cpu" --flags "$flags" --load "$load" --markdown docs/benchmarks.md --data "$results/chart" --compiler "$(c++ --version | head -1)" \
    --dll-compiler "$(i686-w64-mingw32-g++-posix --version | head -1)" --wine "$(wine --version)" \
    "${result_files[@]}"
gnuplot -e "data='$results/chart'; out='docs/benchmarks.png'; cpu='$cpu'" bench/chart.gp
say "wrote docs/benchmarks.md and docs/benchmarks.png"
