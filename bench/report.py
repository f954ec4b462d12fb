#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Turns the benchmark's JSON results into docs/benchmarks.md and the data
file of the chart.

Every figure is the median of the repetitions. Ratios compare the library
with the peers measured in the same run.

Results are named by their build: one file of the Linux build (any name but
the DLLs'), which measures every kernel of the build's kernel table and the
exported functions ("default") next to the peers, and dll32-<kernel>.json
and dll64-<kernel>.json for the Windows DLLs (measured under Wine by
dll_bench.c, against memcpy only), which are also set against the same
kernel of the Linux build.
"""
import argparse
import json
import os
import sys

SIZES = [48, 1200, 64 * 1024, 1024 * 1024]
SIZE_NAMES = {48: "48 B", 1200: "1,200 B", 64 * 1024: "64 KiB", 1024 * 1024: "1 MiB"}


DLL_BITS = {"dll32": "32-bit", "dll64": "64-bit"}
PEERS = {"openssl", "sodium", "memcpy"}
# The Linux build's name for what a DLL labelled auto runs: its exports.
DEFAULT = "default"


def load(path):
    """{(direction, who, size): bytes per second} from one results file."""
    return load_doc(path)[0]


def load_doc(path):
    """load()'s rates, and the file's context."""
    with open(path) as f:
        doc = json.load(f)
    rates = {}
    for b in doc["benchmarks"]:
        if b.get("aggregate_name", "median") != "median" or "error_occurred" in b:
            continue
        direction, who, size = b["run_name"].split("/")
        rates[(direction, who, int(size))] = b["bytes_per_second"]
    return rates, doc.get("context", {})


def yes_no(flag):
    return "yes" if flag else "no"


def gbs(x):
    return f"{x / 1e9:.2f}"


def ratio(a, b):
    return f"{a / b:.2f}x"


# How to measure on Arm, where this machine gives no figures.
ARM_SECTION = r"""## On 64-bit Arm Linux

The figures above are from this x86 machine; none are given for Arm, whose builds are tested here
under emulation only, where timings mean nothing. To measure on an Arm machine (aarch64 Linux,
Debian or Ubuntu), build and run the benchmark there, natively: one build measures every kernel
(reference, portable and neon) and the exported functions (`default`, which run neon there):

```sh
sudo apt-get install cmake g++ make pkgconf libbenchmark-dev libssl-dev libsodium-dev
cmake --preset bench
cmake --build --preset bench -j
build/bench/bench/lumiqar_bench --benchmark_min_time=0.1 --benchmark_min_warmup_time=0.05 \
    --benchmark_repetitions=9 --benchmark_enable_random_interleaving=true \
    --benchmark_report_aggregates_only=true
```

The program measures OpenSSL, libsodium and `memcpy` in the same run, as here; compare the medians
within the run. (`scripts/bench.sh` also measures the Windows DLLs under Wine, and is for x86.)
The same program cross-built on an x86 machine is `cmake --preset bench-aarch64
-DLUMIQAR_TARGET_ROOT=<dir>`, where `<dir>` holds Debian's arm64 packages of Google Benchmark,
OpenSSL and libsodium unpacked (`scripts/test-cross.sh` makes `build/arm64-root` and builds it)."""


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--cpu", required=True)
    p.add_argument("--flags", default="")
    p.add_argument("--compiler", default="")
    p.add_argument("--load", default="")
    p.add_argument("--dll-compiler", default="")
    p.add_argument("--wine", default="")
    p.add_argument("--markdown", required=True)
    p.add_argument("--data", required=True)
    p.add_argument("results", nargs="+")
    args = p.parse_args()

    linux_runs = []  # rates: the Linux build
    dll_runs = []  # (bits, kernel, rates, context): the Windows DLLs
    for path in args.results:
        build = os.path.basename(path)[: -len(".json")]
        rates, context = load_doc(path)
        target, _, kernel = build.partition("-")
        if target in DLL_BITS and kernel:
            dll_runs.append((DLL_BITS[target], kernel, rates, context))
        else:
            linux_runs.append(rates)
    if len(linux_runs) != 1:
        sys.exit(f"{len(linux_runs)} results of a Linux build; one is needed")
    linux = linux_runs[0]
    # The kernels in the order the program ran them (the table's), the
    # exports last.
    kernels = list(dict.fromkeys(who for _, who, _ in linux if who not in PEERS))

    lines = []
    add = lines.append
    add("# Benchmarks")
    add("")
    add("Throughput of `EncodePEMBlock` and `DecodePEMBlock`, called through the shared library, next to")
    add("OpenSSL's `EVP_EncodeBlock`/`EVP_DecodeBlock`, libsodium's `sodium_bin2base64`/`sodium_base642bin`")
    add("(`sodium_base64_VARIANT_ORIGINAL`) and `memcpy` of the same bytes. Throughput counts raw bytes in both")
    add("directions: the bytes encoded, or the bytes the text decodes to (GB/s = 10^9 bytes per second).")
    add("")
    add(f"- Processor: {args.cpu}" + (f" (x86 features: {args.flags.strip()})" if args.flags.strip() else ""))
    if args.compiler:
        add(f"- Compiler: {args.compiler}")
    add("- One build of the library: the program measures every kernel of its kernel table that this")
    add(f"  processor runs and the exported functions (`{DEFAULT}`: what a default build runs here, called")
    add("  as an application calls it), next to the peers in the same run; the ratios are taken against those.")
    add("- Each figure is the median of the repetitions, which are interleaved at random across the benchmarks")
    add("  of a run.")
    if args.load:
        add(f"- Machine load: {args.load}.")
    add("- Written by `scripts/bench.sh`.")
    add("")
    add("## Ratios")
    add("")
    add("How many times the throughput of each peer the library reaches; for memcpy, the fraction of it.")
    add("")
    add("| kernel | block | encode GB/s | vs OpenSSL | vs libsodium | of memcpy | decode GB/s | vs OpenSSL | vs libsodium | of memcpy |")
    add("|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|")
    r = linux
    for kernel in kernels:
        for n in SIZES:
            try:
                enc, dec = r[("encode", kernel, n)], r[("decode", kernel, n)]
                cells = [
                    gbs(enc), ratio(enc, r[("encode", "openssl", n)]), ratio(enc, r[("encode", "sodium", n)]),
                    f"{enc / r[('copy', 'memcpy', n)]:.2f}",
                    gbs(dec), ratio(dec, r[("decode", "openssl", n)]), ratio(dec, r[("decode", "sodium", n)]),
                    f"{dec / r[('copy', 'memcpy', n)]:.2f}",
                ]
            except KeyError as e:
                sys.exit(f"{kernel}: no result for {e}")
            add(f"| {kernel} | {SIZE_NAMES[n]} | " + " | ".join(cells) + " |")
    add("")
    add("## Peers")
    add("")
    add("GB/s of the peers in the run.")
    add("")
    add("| block | OpenSSL encode | OpenSSL decode | libsodium encode | libsodium decode | memcpy |")
    add("|---:|---:|---:|---:|---:|---:|")
    for n in SIZES:
        add(f"| {SIZE_NAMES[n]} | " + " | ".join(
            gbs(r[k]) for k in [("encode", "openssl", n), ("decode", "openssl", n), ("encode", "sodium", n),
                                ("decode", "sodium", n), ("copy", "memcpy", n)]) + " |")
    add("")
    if dll_runs:
        add("## Windows DLLs")
        add("")
        add("`lumiqar.dll` cross-built with mingw-w64" + (f" ({args.dll_compiler})" if args.dll_compiler else "")
            + ": the 32-bit DLL (the product) as")
        add("shipped (`auto`) and with each kernel forced, and the 64-bit DLL as shipped. Each is measured by")
        add("`bench/dll_bench.c`, a Windows program linked against the DLL, run under Wine"
            + (f" ({args.wine})" if args.wine else "") + ", which runs")
        add("the DLL's code natively on this processor, next to `memcpy` of the same bytes in the same process")
        add("(the C library's, as Wine provides it). Repetitions and medians as above, timed with")
        add("`QueryPerformanceCounter`. \"vs Linux\" is the DLL's throughput over that of the same kernel in")
        add(f"the Linux build (first table; `auto` against `{DEFAULT}`); \"of memcpy\" is the fraction of the DLL")
        add("process's memcpy.")
        features = sorted({(yes_no(c.get("ssse3_reported")), yes_no(c.get("avx2_reported")))
                           for _, _, _, c in dll_runs if "avx2_reported" in c})
        if features:
            add("The `auto` DLLs choose their kernel by what `IsProcessorFeaturePresent` reports; here SSSE3: "
                + ", ".join(f[0] for f in features) + ", AVX2: " + ", ".join(f[1] for f in features) + ".")
        add("")
        add("| DLL | kernel | block | encode GB/s | vs Linux | of memcpy | decode GB/s | vs Linux | of memcpy | memcpy GB/s |")
        add("|---|---|---:|---:|---:|---:|---:|---:|---:|---:|")
        for bits, kernel, r, _ in dll_runs:
            me = f"lumiqar-{kernel}"
            linux_kernel = DEFAULT if kernel == "auto" else kernel
            for n in SIZES:
                try:
                    enc, dec, copy = r[("encode", me, n)], r[("decode", me, n)], r[("copy", "memcpy", n)]
                except KeyError as e:
                    sys.exit(f"{bits} DLL {kernel}: no result for {e}")

                def vs_linux(direction, x):
                    y = linux.get((direction, linux_kernel, n))
                    return ratio(x, y) if y else "-"

                cells = [gbs(enc), vs_linux("encode", enc), f"{enc / copy:.2f}",
                         gbs(dec), vs_linux("decode", dec), f"{dec / copy:.2f}", gbs(copy)]
                add(f"| {bits} | {kernel} | {SIZE_NAMES[n]} | " + " | ".join(cells) + " |")
        add("")
    for line in ARM_SECTION.splitlines():
        add(line)
    add("")
    add("## Chart")
    add("")
    add("![Throughput against block size](benchmarks.png)")
    add("")
    with open(args.markdown, "w") as f:
        f.write("\n".join(lines))

    # Chart data, one file per direction (<data>-encode.dat, <data>-decode.dat):
    # one row per size; the library's kernels, the 32-bit DLL as shipped, then
    # the peers and memcpy. Columns are named in the header line.
    shipped = [r for bits, kernel, r, _ in dll_runs if bits == "32-bit" and kernel == "auto"]
    peers = {"encode": [("OpenSSL", "openssl"), ("libsodium", "sodium")],
             "decode": [("OpenSSL", "openssl"), ("libsodium", "sodium")]}
    for direction in ("encode", "decode"):
        columns = [(f"lumiqar {kernel}", linux, (direction, kernel)) for kernel in kernels]
        columns += [("lumiqar.dll 32-bit auto (Wine)", r, (direction, "lumiqar-auto")) for r in shipped]
        columns += [(label, linux, (direction, who)) for label, who in peers[direction]]
        columns.append(("memcpy", linux, ("copy", "memcpy")))
        with open(f"{args.data}-{direction}.dat", "w") as f:
            f.write("size\t" + "\t".join(c[0] for c in columns) + "\n")
            for n in SIZES:
                f.write(f"{n}\t" + "\t".join(f"{c[1][(c[2][0], c[2][1], n)] / 1e9:.4f}" for c in columns) + "\n")

if __name__ == "__main__":
    main()
