// SPDX-License-Identifier: MIT
// Constant time measured on the processor: a fixed-against-random timing test
// in the manner of dudect (Reparaz, Balasch and Verbauwhede, "Dude, is my
// code constant time?", 2017). Run through scripts/ct-timing.sh; not part of
// the tests.
//
//   ct_timing [--kernel auto|ROW] [--measurements N] [--lengths L,L,...]
//             [--functions encode,decode] [--seed S] [--warmup N]
//             [--fixed zero|random] [--random-both]
//   ct_timing --list
//
// What it times: --kernel auto (the default), the exported functions of the
// library as shipped (liblumiqar.so or lumiqar.dll, loaded as a program
// loads it: what users run); --kernel ROW, the row of that name in the
// test-only library's kernel table (the converter over that kernel with its
// wipe, exactly what an export runs when it chooses that row). --list names
// the rows this processor and system run, one a line. Built over the leaky
// codec (LUMIQAR_TIMING_LEAKY) it has no table: it times the codec's two
// functions, linked in.
//
// For each function and block length it times calls on two classes of input:
// one fixed block (all zero bytes, or their encoding; --fixed random: one
// block of random-looking bytes, the same for every measurement and every
// run, or its encoding) and random blocks of the same length, so of the same pad pattern (decoding: the encodings of random
// blocks, always valid text). The class of each measurement is drawn from a
// generator; the inputs of a batch are prepared before any of them is timed,
// each in a slot of its own at the same alignment, by the same instructions
// and memory accesses whatever the class (a random block drawn for every
// measurement, the fixed one selected over it by a mask), so that both
// classes reach the call through the same memory and the same machine state.
// A measurement is the time-stamp counter read around one call (rdtsc after
// lfence before it, rdtscp and lfence after it).
//
// The two fixed blocks ask different questions. Zero bytes against random
// ones differ in everything, down to how many bits each step of the
// conversion toggles; a fixed random-looking block against random ones
// differs only in which values they are, so that what tells those apart is
// something the values steer: a branch, an address, or an instruction whose
// time depends on its operands.
//
// The program is plain C++ over the public header and the kernel table: the
// same source measures the Linux libraries and, cross-built with mingw-w64
// and run under Wine, the Windows DLLs (which Wine runs natively, on the same
// processor).
//
// --random-both gives both classes random blocks: a check of the test
// itself, whose |t| must stay small whatever the code under test.
//
// The first measurements (--warmup) are not counted: they set the cropping
// thresholds, the percentiles 1 - 0.5^(10 (i + 1) / 32) of their times for
// i = 0..31, as dudect does. Every counted measurement then feeds Welch's
// t-test of the two classes over all measurements and over those at or below
// each threshold; the largest |t| over these 33 tests is the figure of the
// case. Above 4.5 the classes are told apart: the time depends on the data.
//
// Output, one tab-separated line per case after a header line: function,
// block length, input length (bytes or characters), counted measurements, the
// t of largest |t| (positive when the fixed block is the slower), the fraction
// of measurements the test of that |t| kept, |t| over all measurements, the
// median ticks of a call, and the mean ticks of each class over all
// measurements.
#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#if defined(__x86_64__) || defined(__i386__)
#include <x86intrin.h>
#else
#include <chrono>
#endif

#include "lumiqar.h"

#if !defined(LUMIQAR_TIMING_LEAKY)
#include "kernel_rows.h"
#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif
#endif

namespace {

// ---- Timer -----------------------------------------------------------------

#if defined(__x86_64__) || defined(__i386__)
// lfence lets no later instruction start before every earlier one is done:
// the call starts after the read, and the read after all that came before.
inline std::uint64_t TimerStart()
{
    _mm_lfence();
    const std::uint64_t t = __rdtsc();
    _mm_lfence();
    return t;
}

// rdtscp reads once every earlier instruction is done; the lfence keeps
// what follows from starting before it.
inline std::uint64_t TimerStop()
{
    unsigned aux = 0;
    const std::uint64_t t = __rdtscp(&aux);
    _mm_lfence();
    return t;
}
#else
inline std::uint64_t TimerStart()
{
    return static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
}
inline std::uint64_t TimerStop() { return TimerStart(); }
#endif

// ---- Random numbers (xoshiro256**, seeded through splitmix64) ---------------

class Random {
public:
    explicit Random(std::uint64_t seed)
    {
        for (auto &word : s_) {
            seed += 0x9E3779B97F4A7C15u;
            std::uint64_t z = seed;
            z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
            z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
            word = z ^ (z >> 31);
        }
    }

    std::uint64_t Next()
    {
        const std::uint64_t result = Rotl(s_[1] * 5, 7) * 9;
        const std::uint64_t t = s_[1] << 17;
        s_[2] ^= s_[0];
        s_[3] ^= s_[1];
        s_[1] ^= s_[2];
        s_[0] ^= s_[3];
        s_[2] ^= t;
        s_[3] = Rotl(s_[3], 45);
        return result;
    }

    void Fill(unsigned char *p, std::size_t n)
    {
        while (n >= 8) {
            const std::uint64_t v = Next();
            std::memcpy(p, &v, 8);
            p += 8;
            n -= 8;
        }
        if (n != 0) {
            const std::uint64_t v = Next();
            std::memcpy(p, &v, n);
        }
    }

private:
    static std::uint64_t Rotl(std::uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }
    std::uint64_t s_[4] = {};
};

// ---- Inputs ----------------------------------------------------------------

// A sextet's character by arithmetic, so that preparing an input touches the
// same memory whatever its content.
unsigned char CharOf(std::uint32_t s)
{
    const std::uint32_t c = s + 65 + 6 * std::uint32_t{s >= 26} - 75 * std::uint32_t{s >= 52} -
                            15 * std::uint32_t{s >= 62} + 3 * std::uint32_t{s >= 63};
    return static_cast<unsigned char>(c);
}

// Plain encoding, for preparing the decoder's inputs outside the library.
void EncodeText(unsigned char *text, const unsigned char *bytes, std::size_t n)
{
    for (std::size_t i = 0; i < n; i += 3, text += 4) {
        const std::size_t left = n - i;
        std::uint32_t bits = std::uint32_t{bytes[i]} << 16;
        if (left > 1)
            bits |= std::uint32_t{bytes[i + 1]} << 8;
        if (left > 2)
            bits |= bytes[i + 2];
        text[0] = CharOf((bits >> 18) & 63);
        text[1] = CharOf((bits >> 12) & 63);
        text[2] = left > 1 ? CharOf((bits >> 6) & 63) : '=';
        text[3] = left > 2 ? CharOf(bits & 63) : '=';
    }
}

enum class Function { Encode, Decode };

const char *Name(Function f) { return f == Function::Encode ? "encode" : "decode"; }

// ---- What is timed ---------------------------------------------------------

// The type of the exported functions and of the table's shells.
using Convert = std::int32_t(LUMIQAR_CALL *)(void *output, std::uint32_t *outputLen, const void *input,
                                              std::uint32_t inputLen);

struct Target {
    Convert encode = nullptr;
    Convert decode = nullptr;
};

#if defined(LUMIQAR_TIMING_LEAKY)
Target Exports() { return {EncodePEMBlock, DecodePEMBlock}; }
#else
// The shipped library's two functions, looked up as a program would: the DLL
// by its export numbers (2 and 4), the shared object by name.
Target Exports()
{
    Target t;
#if defined(_WIN32)
    HMODULE library = LoadLibraryA(LUMIQAR_TIMING_SHIPPED);
    if (library != nullptr) {
        t.encode = reinterpret_cast<Convert>(reinterpret_cast<void *>(GetProcAddress(library, MAKEINTRESOURCEA(2))));
        t.decode = reinterpret_cast<Convert>(reinterpret_cast<void *>(GetProcAddress(library, MAKEINTRESOURCEA(4))));
    }
#else
    void *library = dlopen(LUMIQAR_TIMING_SHIPPED, RTLD_NOW | RTLD_LOCAL);
    if (library != nullptr) {
        t.encode = reinterpret_cast<Convert>(dlsym(library, "EncodePEMBlock"));
        t.decode = reinterpret_cast<Convert>(dlsym(library, "DecodePEMBlock"));
    }
#endif
    if (t.encode == nullptr || t.decode == nullptr) {
        std::fprintf(stderr, "ct_timing: cannot load the exported functions of %s\n", LUMIQAR_TIMING_SHIPPED);
        std::exit(1);
    }
    return t;
}
#endif

// The functions --kernel names, or a message and exit status 2.
Target Choose(const std::string &kernel)
{
    if (kernel == "auto")
        return Exports();
#if !defined(LUMIQAR_TIMING_LEAKY)
    for (const lumiqar::KernelRow *row : testing_support::KernelRows(false)) {
        if (kernel != row->name)
            continue;
        if (!row->runs()) {
            std::fprintf(stderr, "ct_timing: this processor or system does not run kernel %s\n", row->name);
            std::exit(2);
        }
        return {row->encode, row->decode};
    }
#endif
    std::fprintf(stderr, "ct_timing: no kernel %s here (ct_timing --list names them)\n", kernel.c_str());
    std::exit(2);
}

// --list: the rows this processor and system run.
void List()
{
#if !defined(LUMIQAR_TIMING_LEAKY)
    for (const lumiqar::KernelRow *row : testing_support::KernelRows(false))
        if (row->runs())
            std::printf("%s\n", row->name);
#endif
}

// ---- Statistics ------------------------------------------------------------

// Mean and variance of one class, by Welford's method.
struct Moments {
    double n = 0, mean = 0, m2 = 0;

    void Add(double x)
    {
        n += 1;
        const double d = x - mean;
        mean += d / n;
        m2 += d * (x - mean);
    }
    double Variance() const { return n > 1 ? m2 / (n - 1) : 0; }
};

// Welch's t of the two classes.
struct TTest {
    Moments cls[2];

    void Add(int c, double x) { cls[c].Add(x); }
    double T() const
    {
        const double se = std::sqrt(cls[0].Variance() / cls[0].n + cls[1].Variance() / cls[1].n);
        return se > 0 ? (cls[0].mean - cls[1].mean) / se : 0;
    }
    // A test needs enough measurements of each class to say anything.
    bool Enough() const { return cls[0].n >= 1000 && cls[1].n >= 1000; }
};

constexpr int kCrops = 32;

struct Result {
    std::uint64_t counted = 0;
    double maxT = 0;        // the t of largest |t| over the tests
    double keptAtMax = 1;   // fraction of measurements that test kept
    double uncroppedT = 0;  // |t| over all measurements
    double median = 0;      // of the warm-up's times
    double mean[2] = {0, 0};
};

// ---- One case ----------------------------------------------------------------

struct Case {
    Function function;
    std::uint32_t length; // block length in bytes
};

class Runner {
public:
    Runner(Target target, std::uint64_t measurements, std::uint64_t warmup, std::uint64_t seed, bool sameClass,
           bool fixedRandom)
        : target_(target), measurements_(measurements), warmup_(warmup), seed_(seed), sameClass_(sameClass ? 1 : 0),
          fixedRandom_(fixedRandom)
    {
    }

    Result Run(const Case &c)
    {
        const std::uint32_t length = c.length;
        const std::uint32_t inLen = c.function == Function::Encode ? length : LUMIQAR_ENCODED_LEN(length);
        const std::uint32_t outCap = c.function == Function::Encode ? LUMIQAR_ENCODED_LEN(length) : length;
        // Slots at one alignment; a batch of them fits in the core's second
        // level cache, so that neither class comes from farther away.
        const std::size_t stride = (std::size_t{inLen} + 63) / 64 * 64;
        const std::size_t batch = std::clamp<std::size_t>((256u << 10) / stride, 64, 8192);

        std::vector<unsigned char> storage(batch * stride + 64);
        unsigned char *slots = Align(storage.data());
        std::vector<unsigned char> outStorage(std::size_t{outCap} + 64);
        unsigned char *out = Align(outStorage.data());
        std::vector<unsigned char> block(length), fixed(length, 0);
        // The random-looking fixed block: drawn from a seed of its own, so the
        // same whatever --seed.
        if (fixedRandom_)
            Random(kFixedSeed ^ length).Fill(fixed.data(), length);
        std::vector<int> classes(batch);
        std::vector<std::uint64_t> ticks(batch);

        Random classRng(seed_ ^ (std::uint64_t{length} << 1) ^ static_cast<std::uint64_t>(c.function));
        Random dataRng(classRng.Next());
        const Convert convert = c.function == Function::Encode ? target_.encode : target_.decode;
        const std::uint32_t wantLen = c.function == Function::Encode ? outCap : length;

        std::vector<double> warm;
        warm.reserve(static_cast<std::size_t>(warmup_));
        double thresholds[kCrops] = {};
        TTest tests[kCrops + 1]; // [0]: every measurement; [1 + i]: at or below thresholds[i]
        Result result;

        const std::uint64_t total = warmup_ + measurements_;
        std::uint64_t done = 0;
        while (done < total) {
            const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(batch, total - done));
            // Prepare every input of the batch first.
            for (std::size_t i = 0; i < n; ++i) {
                // The same steps for both classes, so that they leave the
                // machine in the same state whatever the class: a random
                // block, the fixed one selected over it by a mask, then its
                // copy or its encoding into the slot.
                classes[i] = static_cast<int>(classRng.Next() >> 63);
                dataRng.Fill(block.data(), length);
                const auto keep = static_cast<unsigned char>(0u - static_cast<unsigned>(classes[i] | sameClass_));
                for (std::uint32_t j = 0; j < length; ++j)
                    block[j] = static_cast<unsigned char>(fixed[j] ^ ((block[j] ^ fixed[j]) & keep));
                unsigned char *slot = slots + i * stride;
                if (c.function == Function::Encode)
                    std::memcpy(slot, block.data(), length);
                else
                    EncodeText(slot, block.data(), length);
            }
            // Then time them, each call alone.
            for (std::size_t i = 0; i < n; ++i) {
                std::uint32_t outLen = 0;
                const unsigned char *slot = slots + i * stride;
                const std::uint64_t start = TimerStart();
                const std::int32_t status = convert(out, &outLen, slot, inLen);
                const std::uint64_t stop = TimerStop();
                ticks[i] = stop - start;
                if (status != StatusOk || outLen != wantLen) {
                    std::fprintf(stderr, "%s %u: the call failed (status %d, length %u)\n", Name(c.function),
                                 length, status, outLen);
                    std::exit(1);
                }
            }
            // Then count them.
            for (std::size_t i = 0; i < n; ++i, ++done) {
                const double x = static_cast<double>(ticks[i]);
                if (done < warmup_) {
                    warm.push_back(x);
                    if (done + 1 == warmup_)
                        SetThresholds(warm, thresholds, result);
                    continue;
                }
                tests[0].Add(classes[i], x);
                for (int k = 0; k < kCrops; ++k)
                    if (x <= thresholds[k])
                        tests[1 + k].Add(classes[i], x);
            }
        }

        result.counted = measurements_;
        result.uncroppedT = std::fabs(tests[0].T());
        result.mean[0] = tests[0].cls[0].mean;
        result.mean[1] = tests[0].cls[1].mean;
        for (int k = 0; k <= kCrops; ++k) {
            if (!tests[k].Enough())
                continue;
            const double t = tests[k].T();
            if (std::fabs(t) > std::fabs(result.maxT)) {
                result.maxT = t;
                result.keptAtMax = (tests[k].cls[0].n + tests[k].cls[1].n) / static_cast<double>(measurements_);
            }
        }
        return result;
    }

private:
    static unsigned char *Align(unsigned char *p)
    {
        const auto a = reinterpret_cast<std::uintptr_t>(p);
        return p + ((64 - a % 64) % 64);
    }

    static void SetThresholds(std::vector<double> &warm, double *thresholds, Result &result)
    {
        std::sort(warm.begin(), warm.end());
        const auto at = [&](double q) {
            const auto i = static_cast<std::size_t>(q * static_cast<double>(warm.size() - 1));
            return warm[i];
        };
        for (int k = 0; k < kCrops; ++k)
            thresholds[k] = at(1 - std::pow(0.5, 10.0 * (k + 1) / kCrops));
        result.median = at(0.5);
    }

    static constexpr std::uint64_t kFixedSeed = 0x6C756D6971617246u;

    Target target_;
    std::uint64_t measurements_, warmup_, seed_;
    int sameClass_;    // 1: random blocks in both classes (a check of the test)
    bool fixedRandom_; // the fixed block random-looking, not zero bytes
};

// ---- Command line --------------------------------------------------------------

[[noreturn]] void Usage()
{
    std::fprintf(stderr, "usage: ct_timing [--kernel auto|ROW] [--measurements N] [--lengths L,L,...]\n"
                         "                 [--functions encode,decode] [--seed S] [--warmup N]\n"
                         "                 [--fixed zero|random] [--random-both]\n"
                         "       ct_timing --list\n");
    std::exit(2);
}

std::uint64_t Number(const char *s)
{
    errno = 0;
    char *end = nullptr;
    const unsigned long long v = std::strtoull(s, &end, 10);
    if (errno != 0 || end == s || *end != '\0')
        Usage();
    return v;
}

std::vector<std::string> Split(const char *s)
{
    std::vector<std::string> parts;
    std::string part;
    for (const char *p = s;; ++p) {
        if (*p == ',' || *p == '\0') {
            if (!part.empty())
                parts.push_back(part);
            part.clear();
            if (*p == '\0')
                break;
        } else {
            part += *p;
        }
    }
    return parts;
}

} // namespace

int main(int argc, char **argv)
{
    std::uint64_t measurements = 1000000, seed = 1, warmup = 0;
    bool sameClass = false, fixedRandom = false;
    std::vector<std::uint32_t> lengths = {2, 16, 48, 1200};
    std::vector<Function> functions = {Function::Encode, Function::Decode};
    std::string kernel = "auto";
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--random-both") {
            sameClass = true;
            continue;
        }
        if (arg == "--list") {
            List();
            return 0;
        }
        if (i + 1 >= argc)
            Usage();
        const char *value = argv[++i];
        if (arg == "--kernel") {
            kernel = value;
        } else if (arg == "--measurements") {
            measurements = Number(value);
        } else if (arg == "--warmup") {
            warmup = Number(value);
        } else if (arg == "--fixed") {
            if (std::strcmp(value, "zero") != 0 && std::strcmp(value, "random") != 0)
                Usage();
            fixedRandom = std::strcmp(value, "random") == 0;
        } else if (arg == "--seed") {
            seed = Number(value);
        } else if (arg == "--lengths") {
            lengths.clear();
            for (const std::string &s : Split(value)) {
                const std::uint64_t n = Number(s.c_str());
                if (n == 0 || n > (1u << 20))
                    Usage();
                lengths.push_back(static_cast<std::uint32_t>(n));
            }
        } else if (arg == "--functions") {
            functions.clear();
            for (const std::string &s : Split(value)) {
                if (s == "encode")
                    functions.push_back(Function::Encode);
                else if (s == "decode")
                    functions.push_back(Function::Decode);
                else
                    Usage();
            }
        } else {
            Usage();
        }
    }
    if (measurements < 10000 || lengths.empty() || functions.empty())
        Usage();
    // Enough uncounted measurements to warm up and to set the thresholds.
    if (warmup == 0)
        warmup = std::clamp<std::uint64_t>(measurements / 100, 10000, 100000);

    Runner runner(Choose(kernel), measurements, warmup, seed, sameClass, fixedRandom);
    std::printf("function\tbytes\tinput\tmeasurements\tmax_t\tkept\tt_all\tmedian_ticks\tmean_fixed\tmean_random\n");
    std::fflush(stdout);
    for (const Function f : functions) {
        for (const std::uint32_t length : lengths) {
            const Result r = runner.Run({f, length});
            const std::uint32_t inLen = f == Function::Encode ? length : LUMIQAR_ENCODED_LEN(length);
            std::printf("%s\t%u\t%u\t%" PRIu64 "\t%.2f\t%.3f\t%.2f\t%.0f\t%.1f\t%.1f\n", Name(f), length, inLen,
                        r.counted, r.maxT, r.keptAtMax, r.uncroppedT, r.median, r.mean[0], r.mean[1]);
            std::fflush(stdout);
        }
    }
    return 0;
}
