// SPDX-License-Identifier: MIT
// A long differential run: many random calls of both functions, on every
// kernel this processor runs (each row of the test-only library's kernel
// table) and on the exported functions as the library chose them, each
// compared with the reference codec (reference.h) on everything a call
// leaves: the status, the output length and every byte of the output buffer,
// which is filled with a canary beforehand and compared whole, past the
// written length too.
//
//   lumiqar_differential [CALLS [SEED]]    (default 100000 calls, seed 1)
//
// CALLS is the number of calls each codec gets: every case (a block to
// encode, then its text, spoilt or not, to decode) is run on each codec in
// turn, so a run takes about CALLS calls' time per codec.
//
// Blocks have random lengths, most short or near a multiple of a kernel's
// block (4 to 32 groups), some up to 4 KiB, and sit at random offsets from
// their buffers' alignment. Every block is encoded; its text is decoded as it
// is, or after one or more faults: a character outside the alphabet, a "="
// out of place, a wrong length, or the unused bits of the last group set
// (which must be ignored). Prints the calls made and the time taken, and each
// codec's count; on a mismatch, what it was and on which codec (seed and call
// number reproduce it), and fails.
#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "kernel_rows.h"
#include "lumiqar.h"
#include "reference.h"

namespace {

constexpr std::uint32_t kLenCanary = 0xC0FFEE11u;
// Canary bytes past the largest output a call may write, and the most the
// buffers are moved from their alignment.
constexpr std::size_t kTail = 48;
constexpr std::size_t kMaxOffset = 63;

class Random {
public:
    explicit Random(std::uint64_t seed) : engine_(seed) {}
    // Uniform in [0, n), n > 0.
    std::size_t Below(std::size_t n) { return static_cast<std::size_t>(engine_() % n); }
    // Uniform in [lo, hi].
    std::size_t Between(std::size_t lo, std::size_t hi) { return lo + Below(hi - lo + 1); }
    unsigned char Byte() { return static_cast<unsigned char>(engine_()); }
    bool OneIn(std::size_t n) { return Below(n) == 0; }

private:
    std::mt19937_64 engine_;
};

// A block length: short, near a multiple of a kernel's block, or anything up
// to 4 KiB.
std::size_t BlockLength(Random &rng)
{
    const std::size_t kind = rng.Below(10);
    if (kind < 4)
        return rng.Between(0, 48);
    if (kind < 8) {
        const std::size_t blockGroups = std::size_t{4} << rng.Below(4); // 4, 8, 16, 32
        const std::size_t groups = blockGroups * rng.Between(1, 6);
        const std::size_t bytes = 3 * groups + rng.Between(0, 12);
        return bytes < 6 ? bytes : bytes - 6; // -6 to +6 around the multiple
    }
    return rng.Between(0, 4096);
}

std::vector<std::uint8_t> RandomBlock(Random &rng, std::size_t n)
{
    std::vector<std::uint8_t> block(n);
    // Now and then a block of one repeated byte (all zeros, all ones, ...).
    if (rng.OneIn(16)) {
        const unsigned char b = rng.Byte();
        for (auto &x : block)
            x = b;
        return block;
    }
    for (auto &x : block)
        x = rng.Byte();
    return block;
}

bool IsAlphabet(unsigned char c) { return reference::SextetOf(c) >= 0; }

// One fault put into the text, named for the report.
const char *Corrupt(Random &rng, std::string &text)
{
    const std::size_t kind = rng.Below(5);
    if (text.empty() || kind == 0) {
        // A wrong length: characters added or dropped, 1 to 3.
        const std::size_t k = rng.Between(1, 3);
        if (text.size() >= k && rng.OneIn(2)) {
            text.resize(text.size() - k);
        } else {
            for (std::size_t i = 0; i < k; ++i)
                text += reference::kAlphabet[rng.Below(64)];
        }
        return "wrong length";
    }
    const std::size_t at = rng.Below(text.size());
    if (kind == 1) {
        // A byte outside the alphabet (pads aside): one of those readers
        // meet in PEM text, or any.
        static const char kStrangers[] = "\n\r \t-_.:\\~*";
        unsigned char c = 0;
        if (rng.OneIn(2)) {
            c = static_cast<unsigned char>(kStrangers[rng.Below(sizeof kStrangers - 1)]);
        } else {
            do
                c = rng.Byte();
            while (IsAlphabet(c) || c == '=');
        }
        text[at] = static_cast<char>(c);
        return "bad character";
    }
    if (kind == 2) {
        // A "=" anywhere, most often near the end.
        const std::size_t near = text.size() < 8 ? text.size() : 8;
        const std::size_t where = rng.OneIn(2) ? text.size() - 1 - rng.Below(near) : at;
        text[where] = '=';
        return "misplaced pad";
    }
    if (kind == 3) {
        // The unused bits of the last data character set, and after "xx="
        // any character in the last place: the text stays valid.
        // (A text an earlier fault has cut short or spoilt there is left.)
        if (text.size() < 4)
            return "pad bits";
        const std::size_t last = text.size() - 4;
        const auto sextet = [&](std::size_t k) { return reference::SextetOf(static_cast<unsigned char>(text[last + k])); };
        if (text[last + 2] == '=' && sextet(1) >= 0) {
            text[last + 1] = reference::kAlphabet[static_cast<std::size_t>(sextet(1)) | rng.Between(1, 15)];
            if (rng.OneIn(2))
                text[last + 3] = reference::kAlphabet[rng.Below(64)];
        } else if (text[last + 3] == '=' && sextet(2) >= 0) {
            text[last + 2] = reference::kAlphabet[static_cast<std::size_t>(sextet(2)) | rng.Between(1, 3)];
        }
        return "pad bits";
    }
    // Any byte at all: often still a valid character.
    text[at] = static_cast<char>(rng.Byte());
    return "any byte";
}

// Compares a call's buffer and length with what the reference says it must
// leave: `want` at the start, the canary after it, and the length (or the
// canary for a failure).
bool Matches(const std::vector<unsigned char> &buffer, std::size_t at, const std::vector<unsigned char> &want,
             unsigned char canary, std::int32_t status, std::int32_t wantStatus, std::uint32_t len,
             std::uint32_t wantLen)
{
    if (status != wantStatus || len != wantLen)
        return false;
    for (std::size_t i = 0; i < buffer.size(); ++i) {
        const bool inside = i >= at && i - at < want.size();
        if (buffer[i] != (inside ? want[i - at] : canary))
            return false;
    }
    return true;
}

// How many decodings of each kind were made, and how many the reference
// refused.
struct Tally {
    const char *what;
    std::uint64_t calls = 0, refused = 0;
};

void Count(std::vector<Tally> &tallies, const char *what, bool refused)
{
    auto t = std::find_if(tallies.begin(), tallies.end(), [&](const Tally &x) { return std::strcmp(x.what, what) == 0; });
    if (t == tallies.end())
        t = tallies.insert(tallies.end(), Tally{what});
    ++t->calls;
    t->refused += refused ? 1 : 0;
}

// A codec under test: a row of the kernel table, or the exported functions.
struct Codec {
    const char *name;
    lumiqar::Converter encode, decode;
    std::uint64_t calls = 0;
    std::size_t mismatches = 0;
};

std::vector<Codec> Codecs()
{
    std::vector<Codec> codecs;
    for (const lumiqar::KernelRow *row : testing_support::KernelRows(true))
        codecs.push_back({row->name, row->encode, row->decode});
    codecs.push_back({"exports", EncodePEMBlock, DecodePEMBlock});
    return codecs;
}

void Report(std::uint64_t seed, std::uint64_t call, const Codec &codec, const char *what, std::size_t inputLen)
{
    std::fprintf(stderr, "MISMATCH: seed %llu, call %llu, %s: %s, input of %lu bytes\n",
                 static_cast<unsigned long long>(seed), static_cast<unsigned long long>(call), codec.name, what,
                 static_cast<unsigned long>(inputLen));
}

} // namespace

int main(int argc, char **argv)
{
    const std::uint64_t calls = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 100000;
    const std::uint64_t seed = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 1;
    Random rng(seed);
    std::vector<Codec> codecs = Codecs();
    std::uint64_t made = 0, rejected = 0; // made: the calls each codec got
    std::size_t mismatches = 0;
    std::vector<Tally> tallies;
    // Counts a call of a codec, and reports it if it did not match.
    const auto count = [&](Codec &codec, bool matched, const char *what, std::size_t inputLen) {
        ++codec.calls;
        if (!matched) {
            Report(seed, made, codec, what, inputLen);
            ++codec.mismatches;
            ++mismatches;
        }
    };
    const auto start = std::chrono::steady_clock::now();

    std::vector<unsigned char> input, output;
    while (made < calls && mismatches < 10) {
        const std::vector<std::uint8_t> block = RandomBlock(rng, BlockLength(rng));
        const std::string text = reference::Encode(block);
        const unsigned char canary = rng.Byte();

        // Encoding.
        {
            const std::size_t inAt = rng.Below(kMaxOffset + 1), outAt = rng.Below(kMaxOffset + 1);
            input.assign(inAt + block.size(), rng.Byte());
            std::copy(block.begin(), block.end(), input.begin() + static_cast<std::ptrdiff_t>(inAt));
            const std::vector<unsigned char> want(text.begin(), text.end());
            for (Codec &codec : codecs) {
                output.assign(outAt + text.size() + kTail, canary);
                std::uint32_t len = kLenCanary;
                const std::int32_t status = codec.encode(output.data() + outAt, &len, input.data() + inAt,
                                                         static_cast<std::uint32_t>(block.size()));
                count(codec, Matches(output, outAt, want, canary, status, StatusOk, len, static_cast<std::uint32_t>(want.size())),
                      "encode", block.size());
            }
            ++made;
        }

        // Decoding: the text as it is, or with one to three faults.
        std::string bad = text;
        const char *what = "valid text";
        if (!rng.OneIn(3)) {
            const std::size_t faults = rng.OneIn(4) ? rng.Between(2, 3) : 1;
            for (std::size_t i = 0; i < faults; ++i)
                what = Corrupt(rng, bad);
            if (faults > 1)
                what = "several faults";
        }
        {
            const reference::Decoded r = reference::Decode(bad);
            const std::size_t inAt = rng.Below(kMaxOffset + 1), outAt = rng.Below(kMaxOffset + 1);
            input.assign(inAt + bad.size(), rng.Byte());
            std::copy(bad.begin(), bad.end(), input.begin() + static_cast<std::ptrdiff_t>(inAt));
            const std::size_t room = LUMIQAR_DECODED_MAX(bad.size());
            const std::vector<unsigned char> want(r.bytes.begin(), r.bytes.end());
            const std::uint32_t wantLen = r.ok ? static_cast<std::uint32_t>(want.size()) : kLenCanary;
            for (Codec &codec : codecs) {
                output.assign(outAt + room + kTail, canary);
                std::uint32_t len = kLenCanary;
                const std::int32_t status = codec.decode(output.data() + outAt, &len, input.data() + inAt,
                                                         static_cast<std::uint32_t>(bad.size()));
                count(codec, Matches(output, outAt, want, canary, status, r.ok ? StatusOk : StatusBadEncoding, len, wantLen),
                      what, bad.size());
            }
            rejected += r.ok ? 0 : 1;
            Count(tallies, what, !r.ok);
            ++made;
        }
    }

    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("%llu calls on each of %lu codecs (%llu decodings refused) in %.1f s, seed %llu: %s\n",
                static_cast<unsigned long long>(made), static_cast<unsigned long>(codecs.size()),
                static_cast<unsigned long long>(rejected), seconds, static_cast<unsigned long long>(seed),
                mismatches == 0 ? "all as the reference" : "MISMATCHES");
    for (const Codec &codec : codecs)
        std::printf("  %-10s %llu calls, %lu mismatches\n", codec.name, static_cast<unsigned long long>(codec.calls),
                    static_cast<unsigned long>(codec.mismatches));
    std::printf("decodings, refused of them:");
    for (const Tally &t : tallies)
        std::printf(" %s %llu, %llu;", t.what, static_cast<unsigned long long>(t.calls),
                    static_cast<unsigned long long>(t.refused));
    std::printf("\n");
    return mismatches == 0 ? EXIT_SUCCESS : EXIT_FAILURE;
}
