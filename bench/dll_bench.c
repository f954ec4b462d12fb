/* SPDX-License-Identifier: MIT */
/*
 * Encoding and decoding throughput of lumiqar.dll as a Windows program calls
 * it (linked through its import library, compiled from the header), next to
 * memcpy of the same bytes in the same process, at the block sizes of
 * bench.cpp. Throughput counts the raw bytes in both directions: the bytes
 * encoded, or the bytes the text decodes to.
 *
 *   lumiqar_dll_bench [--min_time=S] [--warmup_time=S] [--repetitions=N] [--out=FILE]
 *
 * Each benchmark first runs for the warm-up time unmeasured, which also sets
 * how many calls one repetition makes (enough for the minimum time). The
 * repetitions of all benchmarks are then run in an order shuffled at random,
 * so that a busy spell of the machine spreads over all of them, each timed
 * with QueryPerformanceCounter; the median is reported.
 *
 * Before them it times the ways a DLL can ask which instruction sets the
 * processor has, one question at a time over many: IsProcessorFeaturePresent,
 * a read of the answer where that function reads it (the system's shared
 * page, which the DLL reads), and the CPUID instruction (leaves 1 and 7); and
 * it prints what the system answers for SSSE3, AVX2 and AVX-512F. These go to
 * standard output and into the JSON file's context.
 *
 * Benchmarks are named <direction>/<implementation>/<raw bytes> as in
 * bench.cpp, the library's carrying the kernel it was built with. FILE gets
 * them in the JSON shape Google Benchmark writes (the median aggregates);
 * standard output gets a table.
 */
#include <windows.h>

#include <cpuid.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "lumiqar.h"
#include "processor_features.h"

#ifndef LUMIQAR_BENCH_KERNEL
#define LUMIQAR_BENCH_KERNEL "auto"
#endif

static const uint32_t kSizes[] = {48, 1200, 64 * 1024, 1024 * 1024};
enum { kSizeCount = sizeof kSizes / sizeof kSizes[0], kDirections = 3, kBenchCount = kSizeCount * kDirections };

typedef enum { kEncode, kDecode, kCopy } Direction;
static const char *const kDirectionNames[] = {"encode", "decode", "copy"};

typedef struct {
    uint32_t rawLen, textLen;
    unsigned char *raw, *text;
} Sample;

typedef struct {
    Direction direction;
    const Sample *sample;
    unsigned char *out;
    char name[64];
    uint64_t calls; /* per repetition */
    double *rates;  /* bytes per second, one per repetition */
    int32_t status;
} Bench;

/* The compiler must assume that the memory at p is read here. */
static void Touch(const void *p) { __asm__ __volatile__("" : : "r"(p) : "memory"); }

static void *Allocate(size_t n)
{
    void *p = malloc(n ? n : 1);
    if (!p) {
        fprintf(stderr, "out of memory\n");
        exit(1);
    }
    return p;
}

/* splitmix64: the sample bytes and the order of the repetitions. */
static uint64_t Next(uint64_t *state)
{
    uint64_t z = (*state += 0x9E3779B97F4A7C15u);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
    return z ^ (z >> 31);
}

static void MakeSample(Sample *s, uint32_t n)
{
    uint64_t state = n;
    uint32_t i, len = 0;
    s->rawLen = n;
    s->textLen = LUMIQAR_ENCODED_LEN(n);
    s->raw = Allocate(n);
    s->text = Allocate(s->textLen);
    for (i = 0; i < n; ++i)
        s->raw[i] = (unsigned char)Next(&state);
    EncodePEMBlock(s->text, &len, s->raw, n);
}

static double Now(void)
{
    static double unit;
    LARGE_INTEGER t;
    if (unit == 0) {
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);
        unit = 1.0 / (double)f.QuadPart;
    }
    QueryPerformanceCounter(&t);
    return (double)t.QuadPart * unit;
}

static double Median(const double *values, int n);

/* The ways of asking about the processor, timed. */
typedef enum { kAskFunction, kAskSharedPage, kAskCpuid1, kAskCpuid7, kAskWays } AskWay;
static const char *const kAskNames[] = {"IsProcessorFeaturePresent", "shared page read", "CPUID leaf 1",
                                        "CPUID leaf 7"};

/* Asks count times; returns the seconds per question. */
static double TimeQuestion(AskWay way, uint32_t count)
{
    const volatile unsigned char *page =
        (const volatile unsigned char *)(uintptr_t)(LUMIQAR_SHARED_USER_DATA + LUMIQAR_PROCESSOR_FEATURES_OFFSET);
    unsigned sum = 0, a = 0, b = 0, c = 0, d = 0;
    uint32_t i;
    const double start = Now();
    switch (way) {
    case kAskFunction:
        for (i = 0; i < count; ++i)
            sum += (unsigned)IsProcessorFeaturePresent(PF_AVX2_INSTRUCTIONS_AVAILABLE);
        break;
    case kAskSharedPage:
        for (i = 0; i < count; ++i)
            sum += page[PF_AVX2_INSTRUCTIONS_AVAILABLE];
        break;
    case kAskCpuid1:
        for (i = 0; i < count; ++i) {
            __cpuid(1, a, b, c, d);
            sum += c;
        }
        break;
    case kAskCpuid7:
        for (i = 0; i < count; ++i) {
            __cpuid_count(7, 0, a, b, c, d);
            sum += b;
        }
        break;
    default:
        break;
    }
    const double elapsed = Now() - start;
    Touch(&sum);
    return elapsed / count;
}

/* The median of 9 timings of each way (CPUID, which may trap to a
 * hypervisor, asked fewer times). */
static void TimeQuestions(double *seconds)
{
    int w, r;
    for (w = 0; w < kAskWays; ++w) {
        double t[9];
        const uint32_t count = w == kAskCpuid1 || w == kAskCpuid7 ? 2000 : 2000000;
        TimeQuestion((AskWay)w, count / 10);
        for (r = 0; r < 9; ++r)
            t[r] = TimeQuestion((AskWay)w, count);
        seconds[w] = Median(t, 9);
    }
}

/* Makes calls calls of the benchmark; returns the seconds they took. */
static double Run(Bench *b, uint64_t calls)
{
    const Sample *s = b->sample;
    unsigned char *out = b->out;
    int32_t status = StatusOk;
    uint64_t i;
    uint32_t len = 0;
    const double start = Now();
    switch (b->direction) {
    case kEncode:
        for (i = 0; i < calls; ++i) {
            status |= EncodePEMBlock(out, &len, s->raw, s->rawLen);
            Touch(out);
        }
        break;
    case kDecode:
        for (i = 0; i < calls; ++i) {
            status |= DecodePEMBlock(out, &len, s->text, s->textLen);
            Touch(out);
        }
        break;
    case kCopy:
        for (i = 0; i < calls; ++i) {
            memcpy(out, s->raw, s->rawLen);
            Touch(out);
        }
        break;
    }
    const double elapsed = Now() - start;
    b->status |= status;
    return elapsed;
}

/* Runs the benchmark unmeasured for warmup seconds, in rounds of doubling
 * length, and sets the calls of one repetition from the last round's pace. */
static void WarmUp(Bench *b, double warmup, double minTime)
{
    uint64_t calls = 1;
    double spent = 0, last = 0;
    for (;;) {
        last = Run(b, calls);
        spent += last;
        if (spent >= warmup && last >= 1e-3)
            break;
        calls *= 2;
    }
    const double perCall = last / (double)calls;
    const double want = minTime / perCall;
    b->calls = want < 1 ? 1 : (uint64_t)want + 1;
}

/* Whether the benchmark's last output is what it must be. */
static int Correct(const Bench *b)
{
    const Sample *s = b->sample;
    if (b->status != StatusOk)
        return 0;
    switch (b->direction) {
    case kEncode:
        return memcmp(b->out, s->text, s->textLen) == 0;
    case kDecode:
    case kCopy:
        return memcmp(b->out, s->raw, s->rawLen) == 0;
    }
    return 0;
}

static int CompareDoubles(const void *a, const void *b)
{
    const double x = *(const double *)a, y = *(const double *)b;
    return (x > y) - (x < y);
}

static double Median(const double *values, int n)
{
    double *v = Allocate(sizeof *v * (size_t)n);
    memcpy(v, values, sizeof *v * (size_t)n);
    qsort(v, (size_t)n, sizeof *v, CompareDoubles);
    const double m = n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
    free(v);
    return m;
}

static int Argument(const char *arg, const char *name, const char **value)
{
    const size_t n = strlen(name);
    if (strncmp(arg, name, n) != 0 || arg[n] != '=')
        return 0;
    *value = arg + n + 1;
    return 1;
}

static void WriteJson(FILE *f, const Bench *benches, int repetitions, double minTime, const double *asked)
{
    int i;
    SYSTEMTIME now;
    LARGE_INTEGER frequency;
    GetSystemTime(&now);
    QueryPerformanceFrequency(&frequency);
    fprintf(f, "{\n  \"context\": {\n");
    fprintf(f, "    \"date\": \"%04u-%02u-%02uT%02u:%02u:%02uZ\",\n", now.wYear, now.wMonth, now.wDay, now.wHour,
            now.wMinute, now.wSecond);
    fprintf(f, "    \"library\": \"lumiqar.dll\",\n");
    fprintf(f, "    \"library_kernel\": \"%s\",\n", LUMIQAR_BENCH_KERNEL);
    fprintf(f, "    \"pointer_bits\": %u,\n", (unsigned)(sizeof(void *) * 8));
    fprintf(f, "    \"ssse3_reported\": %s,\n", IsProcessorFeaturePresent(PF_SSSE3_INSTRUCTIONS_AVAILABLE) ? "true" : "false");
    fprintf(f, "    \"avx2_reported\": %s,\n", IsProcessorFeaturePresent(PF_AVX2_INSTRUCTIONS_AVAILABLE) ? "true" : "false");
    fprintf(f, "    \"avx512f_reported\": %s,\n", IsProcessorFeaturePresent(PF_AVX512F_INSTRUCTIONS_AVAILABLE) ? "true" : "false");
    fprintf(f, "    \"ns_is_processor_feature_present\": %.3f,\n", asked[kAskFunction] * 1e9);
    fprintf(f, "    \"ns_shared_page_read\": %.3f,\n", asked[kAskSharedPage] * 1e9);
    fprintf(f, "    \"ns_cpuid_leaf1\": %.1f,\n", asked[kAskCpuid1] * 1e9);
    fprintf(f, "    \"ns_cpuid_leaf7\": %.1f,\n", asked[kAskCpuid7] * 1e9);
    fprintf(f, "    \"timer_frequency\": %lld,\n", (long long)frequency.QuadPart);
    fprintf(f, "    \"repetitions\": %d,\n", repetitions);
    fprintf(f, "    \"min_time\": %g\n  },\n  \"benchmarks\": [\n", minTime);
    for (i = 0; i < kBenchCount; ++i) {
        const Bench *b = &benches[i];
        const double rate = Median(b->rates, repetitions);
        fprintf(f, "    {\n      \"name\": \"%s_median\",\n      \"run_name\": \"%s\",\n", b->name, b->name);
        fprintf(f, "      \"run_type\": \"aggregate\",\n      \"aggregate_name\": \"median\",\n");
        fprintf(f, "      \"repetitions\": %d,\n      \"iterations\": %llu,\n", repetitions, (unsigned long long)b->calls);
        fprintf(f, "      \"real_time\": %.3f,\n      \"time_unit\": \"ns\",\n", (double)b->sample->rawLen / rate * 1e9);
        if (!Correct(b))
            fprintf(f, "      \"error_occurred\": true,\n      \"error_message\": \"wrong output\",\n");
        fprintf(f, "      \"bytes_per_second\": %.1f\n    }%s\n", rate, i + 1 < kBenchCount ? "," : "");
    }
    fprintf(f, "  ]\n}\n");
}

int main(int argc, char **argv)
{
    double minTime = 0.1, warmup = 0.05;
    int repetitions = 9;
    const char *outPath = NULL;
    int i, r, failed = 0;
    for (i = 1; i < argc; ++i) {
        const char *v = NULL;
        if (Argument(argv[i], "--min_time", &v))
            minTime = atof(v);
        else if (Argument(argv[i], "--warmup_time", &v))
            warmup = atof(v);
        else if (Argument(argv[i], "--repetitions", &v))
            repetitions = atoi(v);
        else if (Argument(argv[i], "--out", &v))
            outPath = v;
        else {
            fprintf(stderr, "unknown argument: %s\n"
                            "usage: %s [--min_time=S] [--warmup_time=S] [--repetitions=N] [--out=FILE]\n",
                    argv[i], argv[0]);
            return 2;
        }
    }
    if (minTime <= 0 || warmup < 0 || repetitions < 1) {
        fprintf(stderr, "the minimum time and the repetitions must be positive\n");
        return 2;
    }

    static Sample samples[kSizeCount];
    static Bench benches[kBenchCount];
    for (i = 0; i < kSizeCount; ++i) {
        int d;
        MakeSample(&samples[i], kSizes[i]);
        for (d = 0; d < kDirections; ++d) {
            Bench *b = &benches[i * kDirections + d];
            b->direction = (Direction)d;
            b->sample = &samples[i];
            b->out = Allocate(samples[i].textLen);
            b->rates = Allocate(sizeof *b->rates * (size_t)repetitions);
            snprintf(b->name, sizeof b->name, "%s/%s/%lu", kDirectionNames[d],
                     d == kCopy ? "memcpy" : "lumiqar-" LUMIQAR_BENCH_KERNEL, (unsigned long)kSizes[i]);
        }
    }

    double asked[kAskWays];
    TimeQuestions(asked);
    printf("processor features the system reports: SSSE3 %d, AVX2 %d, AVX-512F %d\n",
           IsProcessorFeaturePresent(PF_SSSE3_INSTRUCTIONS_AVAILABLE) != 0,
           IsProcessorFeaturePresent(PF_AVX2_INSTRUCTIONS_AVAILABLE) != 0,
           IsProcessorFeaturePresent(PF_AVX512F_INSTRUCTIONS_AVAILABLE) != 0);
    for (i = 0; i < kAskWays; ++i)
        printf("one question, %-26s %10.3f ns\n", kAskNames[i], asked[i] * 1e9);
    printf("\n");

    for (i = 0; i < kBenchCount; ++i)
        WarmUp(&benches[i], warmup, minTime);

    /* Every (benchmark, repetition) once, in an order shuffled at random. */
    const int total = kBenchCount * repetitions;
    int *order = Allocate(sizeof *order * (size_t)total);
    int *done = Allocate(sizeof *done * kBenchCount);
    uint64_t state = (uint64_t)(Now() * 1e9) ^ GetCurrentProcessId();
    for (i = 0; i < total; ++i)
        order[i] = i % kBenchCount;
    for (i = total - 1; i > 0; --i) {
        const int j = (int)(Next(&state) % (uint64_t)(i + 1));
        const int t = order[i];
        order[i] = order[j];
        order[j] = t;
    }
    memset(done, 0, sizeof *done * kBenchCount);
    for (i = 0; i < total; ++i) {
        Bench *b = &benches[order[i]];
        const double seconds = Run(b, b->calls);
        b->rates[done[order[i]]++] = (double)b->calls * (double)b->sample->rawLen / seconds;
    }

    printf("%-32s %14s %12s %12s %12s\n", "benchmark", "calls/rep", "median GB/s", "min GB/s", "max GB/s");
    for (i = 0; i < kBenchCount; ++i) {
        const Bench *b = &benches[i];
        double lo = b->rates[0], hi = b->rates[0];
        for (r = 1; r < repetitions; ++r) {
            lo = b->rates[r] < lo ? b->rates[r] : lo;
            hi = b->rates[r] > hi ? b->rates[r] : hi;
        }
        const int ok = Correct(b);
        failed |= !ok;
        printf("%-32s %14llu %12.3f %12.3f %12.3f%s\n", b->name, (unsigned long long)b->calls,
               Median(b->rates, repetitions) / 1e9, lo / 1e9, hi / 1e9, ok ? "" : "  WRONG OUTPUT");
    }

    if (outPath) {
        FILE *f = fopen(outPath, "w");
        if (!f) {
            fprintf(stderr, "cannot write %s\n", outPath);
            return 1;
        }
        WriteJson(f, benches, repetitions, minTime, asked);
        if (fclose(f) != 0) {
            fprintf(stderr, "cannot write %s\n", outPath);
            return 1;
        }
    }
    return failed;
}
