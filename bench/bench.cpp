// SPDX-License-Identifier: MIT
// Encoding and decoding throughput of the library against OpenSSL's
// EVP_EncodeBlock/EVP_DecodeBlock, libsodium's sodium_bin2base64 and
// sodium_base642bin (original alphabet, with pads) and memcpy of the same
// bytes, at four block sizes. Throughput counts the raw bytes in both
// directions: the bytes encoded, or the bytes the text decodes to.
//
// Each benchmark is named <direction>/<implementation>/<raw bytes>. The
// library is measured on every kernel this processor runs, each a row of the
// test-only library's kernel table (encode/avx2/1200, ...), and through its
// exported functions, whichever kernel they run (encode/default/1200).
#include <benchmark/benchmark.h>

#include <openssl/evp.h>
#include <sodium.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "kernel_rows.h"
#include "lumiqar.h"

namespace {

// The first two sizes divide by 3, so their text has no pads. The last two leave a remainder of 1
// (65536 = 3 * 21845 + 1) and end in two, so decoding is measured with and without pads.
const std::size_t kSizes[] = {48, 1200, 64 * 1024, 1024 * 1024};

// One block in both forms: text is what every encoder must produce from raw, and the input of
// every decoder. The benchmarks share it through const pointers and write only to buffers of their
// own.
struct Sample {
    std::vector<unsigned char> raw;
    std::vector<unsigned char> text;
};

// Seeding with the size gives the same bytes in every run. The text comes from the library's own
// export, so the checks on OpenSSL and libsodium also compare the library with them.
Sample MakeSample(std::size_t n)
{
    Sample s;
    std::mt19937 rng(static_cast<std::uint32_t>(n));
    s.raw.resize(n);
    for (auto &b : s.raw)
        b = static_cast<unsigned char>(rng());
    s.text.resize(LUMIQAR_ENCODED_LEN(n));
    std::uint32_t len = 0;
    EncodePEMBlock(s.text.data(), &len, s.raw.data(), static_cast<std::uint32_t>(n));
    return s;
}

// Marks the run as failed but does not leave the calling benchmark, which goes on to set its byte
// count.
void Fail(benchmark::State &state, const char *what)
{
    state.SkipWithError(what);
}

// Kernel rows and exported functions go through this same loop and the same indirect call, so
// their figures differ only by the converter passed in.
void EncodeLumiqar(benchmark::State &state, const Sample *s, lumiqar::Converter encode)
{
    std::vector<unsigned char> out(s->text.size());
    const auto n = static_cast<std::uint32_t>(s->raw.size());
    for (auto _ : state) {
        std::uint32_t len = 0;
        encode(out.data(), &len, s->raw.data(), n);
        // The pointer escapes here and the clobber below makes the compiler treat the buffer as
        // read, so it cannot drop the writes of a call whose output the next call overwrites.
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    // Checked after the loop, outside the measured time, so it sees the output of the last
    // iteration.
    if (out != s->text)
        Fail(state, "wrong output");
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(s->raw.size()));
}

void DecodeLumiqar(benchmark::State &state, const Sample *s, lumiqar::Converter decode)
{
    // Two spare bytes make room for whole groups: 65536 raw bytes become 87384 characters, whose
    // 21846 groups span 65538 bytes.
    std::vector<unsigned char> out(s->raw.size() + 2);
    const auto n = static_cast<std::uint32_t>(s->text.size());
    std::int32_t status = StatusOk;
    for (auto _ : state) {
        std::uint32_t len = 0;
        // Or-ing keeps the bits of every call's status, so a failure in an early iteration still
        // shows after the loop.
        status |= decode(out.data(), &len, s->text.data(), n);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    if (status != StatusOk || !std::equal(s->raw.begin(), s->raw.end(), out.begin()))
        Fail(state, "wrong output");
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(s->raw.size()));
}

void EncodeOpenSsl(benchmark::State &state, const Sample *s)
{
    std::vector<unsigned char> out(s->text.size() + 1); // and its terminator
    const int n = static_cast<int>(s->raw.size());
    for (auto _ : state) {
        benchmark::DoNotOptimize(EVP_EncodeBlock(out.data(), s->raw.data(), n));
        benchmark::ClobberMemory();
    }
    // Compares the length of the text only, which leaves out the terminator.
    if (!std::equal(s->text.begin(), s->text.end(), out.begin()))
        Fail(state, "wrong output");
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(s->raw.size()));
}

void DecodeOpenSsl(benchmark::State &state, const Sample *s)
{
    // EVP_DecodeBlock writes three bytes per group, pads included.
    std::vector<unsigned char> out(s->text.size() / 4 * 3);
    const int n = static_cast<int>(s->text.size());
    int result = 0;
    for (auto _ : state) {
        result = EVP_DecodeBlock(out.data(), s->text.data(), n);
        benchmark::DoNotOptimize(result);
        benchmark::ClobberMemory();
    }
    // The result counts the pads as bytes (65538 for 65536 raw bytes), so only its sign is tested,
    // and the comparison stops at the end of raw.
    if (result < 0 || !std::equal(s->raw.begin(), s->raw.end(), out.begin()))
        Fail(state, "wrong output");
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(s->raw.size()));
}

void EncodeSodium(benchmark::State &state, const Sample *s)
{
    // This length already includes the terminating NUL that sodium_bin2base64 writes.
    std::vector<char> out(sodium_base64_ENCODED_LEN(s->raw.size(), sodium_base64_VARIANT_ORIGINAL));
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            sodium_bin2base64(out.data(), out.size(), s->raw.data(), s->raw.size(), sodium_base64_VARIANT_ORIGINAL));
        benchmark::ClobberMemory();
    }
    if (!std::equal(s->text.begin(), s->text.end(), out.begin()))
        Fail(state, "wrong output");
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(s->raw.size()));
}

void DecodeSodium(benchmark::State &state, const Sample *s)
{
    std::vector<unsigned char> out(s->raw.size());
    const char *text = reinterpret_cast<const char *>(s->text.data());
    int result = 0;
    std::size_t len = 0;
    for (auto _ : state) {
        // The first nullptr means no characters are skipped; the second, for the end position,
        // makes the call fail unless it consumes the whole text.
        result = sodium_base642bin(out.data(), out.size(), text, s->text.size(), nullptr, &len, nullptr,
                                   sodium_base64_VARIANT_ORIGINAL);
        benchmark::DoNotOptimize(result);
        benchmark::ClobberMemory();
    }
    if (result != 0 || len != s->raw.size() || !std::equal(s->raw.begin(), s->raw.end(), out.begin()))
        Fail(state, "wrong output");
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(s->raw.size()));
}

// The baseline: moves the raw bytes without converting them.
void CopyMemcpy(benchmark::State &state, const Sample *s)
{
    std::vector<unsigned char> out(s->raw.size());
    for (auto _ : state) {
        std::memcpy(out.data(), s->raw.data(), s->raw.size());
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(s->raw.size()));
}

} // namespace

int main(int argc, char **argv)
{
    // A return of 1 means already initialised, so only a negative value is a failure.
    if (sodium_init() < 0) {
        std::fprintf(stderr, "sodium_init failed\n");
        return 1;
    }
    // Filled completely before any benchmark is registered: each keeps a pointer to an element,
    // which a later push_back could leave dangling by moving the storage.
    static std::vector<Sample> samples;
    for (const std::size_t n : kSizes)
        samples.push_back(MakeSample(n));
    // The library: each row this processor runs, then the exports.
    struct Codec {
        std::string who;
        lumiqar::Converter encode, decode;
    };
    std::vector<Codec> codecs;
    for (const lumiqar::KernelRow *row : testing_support::KernelRows(true))
        codecs.push_back({row->name, row->encode, row->decode});
    codecs.push_back({"default", EncodePEMBlock, DecodePEMBlock});
    using Fn = void (*)(benchmark::State &, const Sample *);
    // These need no converter argument, so one signature and one loop serve them all.
    const struct {
        const char *direction;
        const char *who;
        Fn fn;
    } peers[] = {
        {"encode", "openssl", EncodeOpenSsl}, {"encode", "sodium", EncodeSodium},
        {"decode", "openssl", DecodeOpenSsl}, {"decode", "sodium", DecodeSodium},
        {"copy", "memcpy", CopyMemcpy},
    };
    const auto name = [](const char *direction, const std::string &who, const Sample &s) {
        return std::string(direction) + "/" + who + "/" + std::to_string(s.raw.size());
    };
    // Must iterate by reference, as the address of s is handed to benchmarks that run after this
    // loop.
    for (const Sample &s : samples) {
        for (const Codec &c : codecs) {
            benchmark::RegisterBenchmark(name("encode", c.who, s).c_str(), EncodeLumiqar, &s, c.encode);
            benchmark::RegisterBenchmark(name("decode", c.who, s).c_str(), DecodeLumiqar, &s, c.decode);
        }
        for (const auto &p : peers)
            benchmark::RegisterBenchmark(name(p.direction, p.who, s).c_str(), p.fn, &s);
    }
    // Removes the flags it knows from argv, so whatever remains is reported as unrecognised and
    // ends the program before anything is measured.
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
