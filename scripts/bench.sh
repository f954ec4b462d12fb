#!/usr/bin/env bash
# Measures the library against OpenSSL, libsodium and memcpy: builds the
# benchmark once per conversion kernel (build/bench-<k>), runs each build (the
# peers run in the same program, next to the kernel), and writes
# docs/benchmarks.md (throughput and ratios) and docs/benchmarks.png (chart).
# Not part of the tests.
#   scripts/bench.sh [KERNEL...]   (default: every kernel this processor runs)
# BENCH_MIN_TIME (seconds per measurement, default 0.3) and BENCH_REPETITIONS
# (default 5; the median is reported) trade time for steadier figures.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/lib.sh

need_packages cmake g++ make pkgconf libbenchmark-dev libssl-dev libsodium-dev gnuplot-nox python3

kernels=("$@")
if [ ${#kernels[@]} -eq 0 ]; then
    kernels=(reference portable)
    case "$(uname -m)" in
        x86_64 | i?86)
            kernels+=(sse2)
            grep -qw avx2 /proc/cpuinfo && kernels+=(avx2)
            ;;
    esac
    kernels+=(auto)
fi

results=build/bench-results
rm -rf "$results"
mkdir -p "$results" docs

# One core, always the same, when the tool is there: steadier figures.
pin=()
command -v taskset >/dev/null && pin=(taskset -c "$(($(nproc) > 1 ? 1 : 0))")

for k in "${kernels[@]}"; do
    say "kernel $k: build"
    cmake --preset bench -B "build/bench-$k" -DLUMIQAR_KERNEL="$k" >/dev/null
    cmake --build "build/bench-$k" -j "$(nproc)" >/dev/null
    say "kernel $k: run"
    "${pin[@]}" "build/bench-$k/bench/lumiqar_bench" \
        --benchmark_min_time="${BENCH_MIN_TIME:-0.3}" \
        --benchmark_repetitions="${BENCH_REPETITIONS:-5}" \
        --benchmark_report_aggregates_only=true \
        --benchmark_out_format=json --benchmark_out="$results/$k.json" >/dev/null
done

say "report"
field() { grep -m1 "^$1[[:space:]]*:" /proc/cpuinfo | sed 's/^[^:]*: *//'; }
cpu="$(field 'model name')"
[ -n "$(field 'cpu family')" ] && cpu="$cpu (family $(field 'cpu family'), model $(field model), $(nproc) cores)"
flags=$(grep -m1 '^flags' /proc/cpuinfo | tr ' ' '\n' | grep -xE 'sse2|ssse3|sse4_1|avx|avx2|avx512[a-z]*' | sort -u | tr '\n' ' ')
python3 bench/report.py --cpu "$cpu" --flags "$flags" --markdown docs/benchmarks.md --data "$results/chart" --compiler "$(c++ --version | head -1)" \
    $(printf "$results/%s.json " "${kernels[@]}")
gnuplot -e "data='$results/chart'; out='docs/benchmarks.png'; cpu='$cpu'" bench/chart.gp
say "wrote docs/benchmarks.md and docs/benchmarks.png"
