// SPDX-License-Identifier: MIT
// Encoding and decoding throughput of the library against OpenSSL's
// EVP_EncodeBlock/EVP_DecodeBlock, libsodium's sodium_bin2base64 and
// sodium_base642bin (original alphabet, with pads) and memcpy of the same
// bytes, at four block sizes. Throughput counts the raw bytes in both
// directions: the bytes encoded, or the bytes the text decodes to.
//
// Each benchmark is named <direction>/<implementation>/<raw bytes>; the
// library's carries the kernel it was built with.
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

#include "lumiqar.h"

namespace {

const std::size_t kSizes[] = {48, 1200, 64 * 1024, 1024 * 1024};

struct Sample {
    std::vector<unsigned char> raw;
    std::vector<unsigned char> text;
};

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

void Fail(benchmark::State &state, const char *what)
{
    state.SkipWithError(what);
}

void EncodeLumiqar(benchmark::State &state, const Sample *s)
{
    std::vector<unsigned char> out(s->text.size());
    const auto n = static_cast<std::uint32_t>(s->raw.size());
    for (auto _ : state) {
        std::uint32_t len = 0;
        EncodePEMBlock(out.data(), &len, s->raw.data(), n);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    if (out != s->text)
        Fail(state, "wrong output");
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(s->raw.size()));
}

void DecodeLumiqar(benchmark::State &state, const Sample *s)
{
    std::vector<unsigned char> out(s->raw.size() + 2);
    const auto n = static_cast<std::uint32_t>(s->text.size());
    std::int32_t status = StatusOk;
    for (auto _ : state) {
        std::uint32_t len = 0;
        status |= DecodePEMBlock(out.data(), &len, s->text.data(), n);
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
    if (result < 0 || !std::equal(s->raw.begin(), s->raw.end(), out.begin()))
        Fail(state, "wrong output");
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(s->raw.size()));
}

void EncodeSodium(benchmark::State &state, const Sample *s)
{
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
        result = sodium_base642bin(out.data(), out.size(), text, s->text.size(), nullptr, &len, nullptr,
                                   sodium_base64_VARIANT_ORIGINAL);
        benchmark::DoNotOptimize(result);
        benchmark::ClobberMemory();
    }
    if (result != 0 || len != s->raw.size() || !std::equal(s->raw.begin(), s->raw.end(), out.begin()))
        Fail(state, "wrong output");
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(s->raw.size()));
}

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
    if (sodium_init() < 0) {
        std::fprintf(stderr, "sodium_init failed\n");
        return 1;
    }
    static std::vector<Sample> samples;
    for (const std::size_t n : kSizes)
        samples.push_back(MakeSample(n));
    const std::string lib = std::string("lumiqar-") + LUMIQAR_BENCH_KERNEL;
    using Fn = void (*)(benchmark::State &, const Sample *);
    const struct {
        const char *direction;
        std::string who;
        Fn fn;
    } cases[] = {
        {"encode", lib, EncodeLumiqar},    {"encode", "openssl", EncodeOpenSsl}, {"encode", "sodium", EncodeSodium},
        {"decode", lib, DecodeLumiqar},    {"decode", "openssl", DecodeOpenSsl}, {"decode", "sodium", DecodeSodium},
        {"copy", "memcpy", CopyMemcpy},
    };
    for (const Sample &s : samples)
        for (const auto &c : cases)
            benchmark::RegisterBenchmark((std::string(c.direction) + "/" + c.who + "/" + std::to_string(s.raw.size())).c_str(),
                                         c.fn, &s);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
