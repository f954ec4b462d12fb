// SPDX-License-Identifier: MIT
// Constant-time checks, run under valgrind.
//
//   ct_check memcheck [--expect-caught]
//   ct_check callgrind
//
// memcheck: the secret input of every call is marked undefined, so memcheck
// reports each branch and each memory address computed from it. Encoding any
// block must cause no report at all. Decoding valid text may branch on a
// group's validity and on the final group's pad count; the codec declares
// just those values public (Declassify, in the validation build), so decoding
// must cause no report either. The status and the output length must come
// back defined; the output is marked defined before it is compared with the
// reference. Each case prints its report count; the exit status is 0 when all
// counts are 0, or, with --expect-caught (for a leaky codec), when every
// nonempty case was reported.
//
// callgrind: one call per valid input of a fixed length and pad pattern, for
// several random contents, each followed by a dump of the statistics named
// after its case. Run with --collect-atstart=no: collection is switched on
// around each call alone, so that each dump holds the instructions of that
// call (whichever kernel the library bound it to); run_callgrind.cmake
// compares them. A first call of each function, not counted, binds its
// symbol, so that no dump holds the dynamic linker's work.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <valgrind/callgrind.h>
#include <valgrind/memcheck.h>

#include "lumiqar.h"
#include "reference.h"

namespace {

constexpr int kContents = 5; // random contents per callgrind case

struct Tally {
    int cases = 0;
    int reported = 0;   // cases with at least one report
    int nonempty = 0;   // cases with secret input
    int caught = 0;     // nonempty cases with at least one report
    bool wrong = false; // a result differs from the reference

    void Add(const std::string &name, bool empty, unsigned reports)
    {
        std::printf("%-28s %u reports\n", name.c_str(), reports);
        ++cases;
        reported += reports != 0;
        nonempty += !empty;
        caught += !empty && reports != 0;
    }
};

std::vector<std::uint8_t> RandomBytes(std::mt19937 &rng, std::size_t n)
{
    std::vector<std::uint8_t> v(n);
    for (auto &b : v)
        b = static_cast<std::uint8_t>(rng());
    return v;
}

// The final group's shapes: "xxxx", "xxx=", "xx==" and "xx=x".
const char *const kPadPatterns[] = {"xxxx", "xxx=", "xx==", "xx=x"};

// Valid text of `groups` groups, random characters, the final group shaped
// by `pattern`.
std::string RandomText(std::mt19937 &rng, std::size_t groups, const char *pattern)
{
    std::string text(4 * groups, 'A');
    for (char &c : text)
        c = reference::kAlphabet[rng() % 64];
    for (std::size_t k = 0; k < 4; ++k)
        if (pattern[k] == '=')
            text[text.size() - 4 + k] = '=';
    return text;
}

// Calls f with the secret marked undefined, checks that the public results
// are defined, and returns the number of memcheck reports the call caused.
template <typename F>
unsigned CountReports(void *secret, std::size_t n, std::int32_t &status, std::uint32_t &outLen, F f)
{
    const unsigned before = VALGRIND_COUNT_ERRORS;
    VALGRIND_MAKE_MEM_UNDEFINED(secret, n);
    status = f();
    (void)VALGRIND_CHECK_VALUE_IS_DEFINED(status);
    (void)VALGRIND_CHECK_VALUE_IS_DEFINED(outLen);
    const unsigned reports = VALGRIND_COUNT_ERRORS - before;
    VALGRIND_MAKE_MEM_DEFINED(secret, n);
    VALGRIND_MAKE_MEM_DEFINED(&status, sizeof status);
    VALGRIND_MAKE_MEM_DEFINED(&outLen, sizeof outLen);
    return reports;
}

void MemcheckEncode(Tally &tally, std::mt19937 &rng, std::size_t n)
{
    std::vector<std::uint8_t> block = RandomBytes(rng, n);
    std::vector<unsigned char> out(LUMIQAR_ENCODED_LEN(n) + 1);
    std::int32_t status = -1;
    std::uint32_t outLen = 0;
    const unsigned reports = CountReports(block.data(), n, status, outLen, [&] {
        return EncodePEMBlock(out.data(), &outLen, block.data(), static_cast<std::uint32_t>(n));
    });
    VALGRIND_MAKE_MEM_DEFINED(out.data(), out.size());
    const std::string want = reference::Encode(block);
    tally.wrong |= status != StatusOk || outLen != want.size() || std::string(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(want.size())) != want;
    tally.Add("encode " + std::to_string(n), n == 0, reports);
}

void MemcheckDecode(Tally &tally, std::mt19937 &rng, std::size_t groups, const char *pattern)
{
    std::string text = RandomText(rng, groups, pattern);
    std::vector<unsigned char> out(LUMIQAR_DECODED_MAX(text.size()) + 1);
    std::int32_t status = -1;
    std::uint32_t outLen = 0;
    const unsigned reports = CountReports(text.data(), text.size(), status, outLen, [&] {
        return DecodePEMBlock(out.data(), &outLen, text.data(), static_cast<std::uint32_t>(text.size()));
    });
    VALGRIND_MAKE_MEM_DEFINED(out.data(), out.size());
    const reference::Decoded want = reference::Decode(text);
    tally.wrong |= status != StatusOk || outLen != want.bytes.size() ||
                   std::vector<std::uint8_t>(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(outLen)) != want.bytes;
    tally.Add("decode " + std::to_string(groups) + "x4 " + pattern, false, reports);
}

int Memcheck(bool expectCaught)
{
    std::mt19937 rng(2024);
    Tally tally;
    for (std::size_t n = 0; n <= 64; ++n)
        MemcheckEncode(tally, rng, n);
    MemcheckEncode(tally, rng, 10000);
    for (const char *pattern : kPadPatterns) {
        for (std::size_t groups = 1; groups <= 17; ++groups)
            MemcheckDecode(tally, rng, groups, pattern);
        MemcheckDecode(tally, rng, 2500, pattern);
    }
    std::printf("%d cases, %d with reports; %d of %d nonempty cases caught\n", tally.cases, tally.reported,
                tally.caught, tally.nonempty);
    if (tally.wrong) {
        std::printf("FAIL: a result differs from the reference codec\n");
        return 1;
    }
    if (expectCaught) {
        if (tally.caught != tally.nonempty) {
            std::printf("FAIL: memcheck missed the leaky codec in %d cases\n", tally.nonempty - tally.caught);
            return 1;
        }
        return 0;
    }
    if (tally.reported != 0) {
        std::printf("FAIL: secret data reached a branch or an address (memcheck reports above)\n");
        return 1;
    }
    return 0;
}

// One call per content; the dump's name is the case, the content's number
// after a "#".
int Callgrind()
{
    std::mt19937 rng(7);
    {
        unsigned char scratch[4];
        std::uint32_t len = 0;
        EncodePEMBlock(scratch, &len, "x", 1);
        DecodePEMBlock(scratch, &len, "eA==", 4);
    }
    for (const std::size_t n : {1u, 2u, 3u, 4u, 5u, 6u, 47u, 48u, 49u, 3000u}) {
        for (int trial = 0; trial < kContents; ++trial) {
            const std::vector<std::uint8_t> block = RandomBytes(rng, n);
            std::vector<unsigned char> out(LUMIQAR_ENCODED_LEN(n));
            std::uint32_t outLen = 0;
            const std::string name = "encode-" + std::to_string(n) + "#" + std::to_string(trial);
            CALLGRIND_TOGGLE_COLLECT;
            EncodePEMBlock(out.data(), &outLen, block.data(), static_cast<std::uint32_t>(n));
            CALLGRIND_TOGGLE_COLLECT;
            CALLGRIND_DUMP_STATS_AT(name.c_str());
        }
    }
    for (const char *pattern : kPadPatterns) {
        for (const std::size_t groups : {1u, 2u, 16u, 1000u}) {
            for (int trial = 0; trial < kContents; ++trial) {
                const std::string text = RandomText(rng, groups, pattern);
                std::vector<unsigned char> out(LUMIQAR_DECODED_MAX(text.size()));
                std::uint32_t outLen = 0;
                const std::string name =
                    "decode-" + std::to_string(groups) + "x4-" + pattern + "#" + std::to_string(trial);
                CALLGRIND_TOGGLE_COLLECT;
                const std::int32_t status =
                    DecodePEMBlock(out.data(), &outLen, text.data(), static_cast<std::uint32_t>(text.size()));
                CALLGRIND_TOGGLE_COLLECT;
                CALLGRIND_DUMP_STATS_AT(name.c_str());
                if (status != StatusOk) {
                    std::printf("FAIL: valid text rejected: %s\n", text.c_str());
                    return 1;
                }
            }
        }
    }
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    if (!RUNNING_ON_VALGRIND) {
        std::fprintf(stderr, "ct_check: run me under valgrind (memcheck or callgrind)\n");
        return 2;
    }
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "memcheck")
        return Memcheck(argc > 2 && std::strcmp(argv[2], "--expect-caught") == 0);
    if (mode == "callgrind")
        return Callgrind();
    std::fprintf(stderr, "usage: ct_check memcheck [--expect-caught] | callgrind\n");
    return 2;
}
