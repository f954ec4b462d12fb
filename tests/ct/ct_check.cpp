// SPDX-License-Identifier: MIT
// Constant-time checks: the secret input of every call is marked undefined
// (uninitialised), so that the tool reports each branch and each memory
// address computed from it. Built for one of two tools:
//
//   under valgrind (the ct preset):
//     ct_check memcheck [--expect-caught]
//     ct_check callgrind
//   built with MemorySanitizer (the msan preset, clang -fsanitize=memory):
//     ct_check msan encode|decode|invalid [--expect-caught]
//
// The cases: encoding blocks of every length up to 64 and a long one;
// decoding valid text of every final-group shape, short and long; decoding
// invalid text, a bad character in the first, a middle, the last full and
// the final group, or a pad where none may stand. Encoding may cause no
// report at all. Decoding may branch on a group's or block's validity and on
// the final group's pad count; the codec declares just those values public
// (Declassify, in the validation build), so decoding, valid or not, must
// cause no report either. The status and the output length must come back
// defined; the output is marked defined before it is compared with the
// reference. Each case prints whether, or how often, it was reported; the
// exit status is 0 when no case was, or, with --expect-caught (for a leaky
// codec), when every nonempty case was.
//
// memcheck counts the reports of each call. MemorySanitizer stops a program
// at its first report, so there each case runs in a child process of its
// own, whose end tells whether it was reported.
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
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#if defined(__has_feature)
#if __has_feature(memory_sanitizer)
#define CT_CHECK_MSAN 1
#endif
#endif

#if defined(CT_CHECK_MSAN)
#include <fcntl.h>
#include <sanitizer/common_interface_defs.h>
#include <sanitizer/msan_interface.h>
#include <sys/wait.h>
#include <unistd.h>
#else
#include <valgrind/callgrind.h>
#include <valgrind/memcheck.h>
#endif

#include "lumiqar.h"
#include "reference.h"
#if !defined(LEAKY_TABLE) && !defined(LEAKY_BRANCH)
#include "kernel_rows.h"
#endif

namespace {

// The codec under check: each kernel the processor runs, through its row of
// the kernel table (exactly what an exported function runs over it), or
// the leaky codec's exported functions.
using Function = std::int32_t(LUMIQAR_CALL *)(void *, std::uint32_t *, const void *, std::uint32_t);
struct Codec {
    std::string name;
    Function encode;
    Function decode;
};

std::vector<Codec> Codecs()
{
#if defined(LEAKY_TABLE) || defined(LEAKY_BRANCH)
    return {{"leaky", EncodePEMBlock, DecodePEMBlock}};
#else
    std::vector<Codec> codecs;
    for (const lumiqar::KernelRow *row : testing_support::KernelRows(true))
        codecs.push_back({row->name, row->encode, row->decode});
    return codecs;
#endif
}

Codec codec; // the one being checked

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

// One call of the codec: a block to encode or a text to decode, the secret.
struct Case {
    std::string name;
    bool encode;
    std::vector<std::uint8_t> input;
};

std::vector<Case> EncodeCases(std::mt19937 &rng)
{
    std::vector<Case> cases;
    for (std::size_t n = 0; n <= 65; ++n) {
        const std::size_t size = n <= 64 ? n : 10000;
        cases.push_back({"encode " + std::to_string(size), true, RandomBytes(rng, size)});
    }
    return cases;
}

Case TextCase(std::string name, const std::string &text)
{
    return {std::move(name), false, std::vector<std::uint8_t>(text.begin(), text.end())};
}

std::vector<Case> DecodeCases(std::mt19937 &rng)
{
    std::vector<Case> cases;
    for (const char *pattern : kPadPatterns)
        for (std::size_t groups : {1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u, 9u, 10u, 11u, 12u, 13u, 14u, 15u, 16u, 17u, 2500u})
            cases.push_back(TextCase("decode " + std::to_string(groups) + "x4 " + pattern,
                                     RandomText(rng, groups, pattern)));
    return cases;
}

// Bytes that are no alphabet character, each taken in turn by the cases.
const unsigned char kStrangers[] = {'\n', '\r', ' ', '\t', 0, '-', '_', '.', '@', '[', '`', '{', 0x80, 0xFF};

// Invalid text: valid text of several lengths (the kernels' blocks are 4 to
// 16 groups, their steps up to 23) spoilt in one place. A stranger in the
// first group, in the second character of a middle group, in the last
// character of the last full group or of the final group; a pad where none
// may stand: the first or second place of the final group, the last two
// places of a middle group, the last place of the first.
std::vector<Case> InvalidCases(std::mt19937 &rng)
{
    struct Spoil {
        const char *where;
        std::size_t (*at)(std::size_t groups); // the place spoilt
        bool pad;
        bool full; // in a full group: only where there is one
    };
    static const Spoil kSpoils[] = {
        {"first", [](std::size_t) -> std::size_t { return 0; }, false, false},
        {"middle", [](std::size_t g) { return 4 * ((g - 1) / 2) + 1; }, false, false},
        {"last-full", [](std::size_t g) { return 4 * g - 5; }, false, true},
        {"final", [](std::size_t g) { return 4 * g - 1; }, false, false},
        {"pad-final-first", [](std::size_t g) { return 4 * g - 4; }, true, false},
        {"pad-final-second", [](std::size_t g) { return 4 * g - 3; }, true, false},
        {"pad-middle", [](std::size_t g) { return 4 * ((g - 1) / 2) + 2; }, true, true},
        {"pad-first", [](std::size_t) -> std::size_t { return 3; }, true, true},
    };
    std::vector<Case> cases;
    std::size_t stranger = 0, shape = 0;
    for (std::size_t groups : {1u, 2u, 5u, 9u, 17u, 24u, 40u, 2500u}) {
        for (const Spoil &s : kSpoils) {
            if (s.full && groups == 1)
                continue;
            const std::size_t at = s.at(groups);
            std::string text = RandomText(rng, groups, kPadPatterns[shape++ % 4]);
            if (s.pad) {
                text[at] = '=';
                if (at % 4 == 2)
                    text[at + 1] = '='; // "xx==" in a full group
            } else {
                text[at] = static_cast<char>(kStrangers[stranger++ % sizeof kStrangers]);
            }
            if (reference::Decode(text).ok) {
                std::fprintf(stderr, "ct_check: an invalid case is valid: %s\n", text.c_str());
                std::abort();
            }
            cases.push_back(TextCase("invalid " + std::to_string(groups) + "x4 " + s.where, text));
        }
    }
    return cases;
}

// Whether the public results of a call, made defined, are the reference's.
bool RightResults(const Case &c, std::int32_t status, std::uint32_t outLen, const std::vector<unsigned char> &out)
{
    if (c.encode) {
        const std::string want = reference::Encode(c.input);
        return status == StatusOk && outLen == want.size() &&
               std::string(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(want.size())) == want;
    }
    const reference::Decoded want = reference::Decode(std::string(c.input.begin(), c.input.end()));
    const std::size_t written = want.ok ? outLen : want.bytes.size();
    return (status == StatusOk) == want.ok && (want.ok ? outLen == want.bytes.size() : outLen == 0xDEADBEEFu) &&
           std::vector<std::uint8_t>(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(written)) == want.bytes;
}

// The output buffer of a case: room for the result and one byte more.
std::vector<unsigned char> OutputFor(const Case &c)
{
    return std::vector<unsigned char>(
        (c.encode ? LUMIQAR_ENCODED_LEN(c.input.size()) : LUMIQAR_DECODED_MAX(c.input.size())) + 1);
}

// The call itself.
std::int32_t Call(const Case &c, std::vector<unsigned char> &out, std::uint32_t &outLen)
{
    const auto n = static_cast<std::uint32_t>(c.input.size());
    return c.encode ? codec.encode(out.data(), &outLen, c.input.data(), n)
                    : codec.decode(out.data(), &outLen, c.input.data(), n);
}

struct Tally {
    int cases = 0;
    int reported = 0;   // cases with at least one report
    int nonempty = 0;   // cases with secret input
    int caught = 0;     // nonempty cases with at least one report
    int blind = 0;      // cases with a validity decision the tool saw as public
    bool wrong = false; // a result differs from the reference, or a run failed

    void Add(const Case &c, bool reports, const char *what)
    {
        std::printf("%-32s %s\n", c.name.c_str(), what);
        std::fflush(stdout);
        const bool empty = c.input.empty();
        ++cases;
        reported += reports;
        nonempty += !empty;
        caught += !empty && reports;
    }

    // The summary line and the exit status.
    int Verdict(const char *tool, bool expectCaught) const
    {
        std::printf("%d cases, %d with reports; %d of %d nonempty cases caught", cases, reported, caught, nonempty);
        std::printf(blind != 0 ? "; blind to a decision in %d\n" : "\n", blind);
        if (wrong) {
            std::printf("FAIL: a result differs from the reference codec, or a case did not run\n");
            return 1;
        }
        if (expectCaught) {
            if (caught != nonempty) {
                std::printf("FAIL: %s missed the leaky codec in %d cases\n", tool, nonempty - caught);
                return 1;
            }
            return 0;
        }
        if (reported != 0) {
            std::printf("FAIL: secret data reached a branch or an address (%s reports above)\n", tool);
            return 1;
        }
        return 0;
    }
};

#if defined(CT_CHECK_MSAN)

// What a case's child process tells by its exit status.
constexpr int kRight = 0, kWrong = 3, kLost = 4, kBlind = 5, kReported = 42;

// MemorySanitizer's end of a program after a report.
void ReportedDeath() { _exit(kReported); }

// Whether the library's validation build met a validity decision that the
// tool saw as public (DeclassifyAny, ct.h), in this child.
bool blindDecision = false;

} // namespace

// Called by the library's validation build at such a decision.
extern "C" void LumiqarCtBlindDecision()
{
    if (!blindDecision)
        __sanitizer_print_stack_trace();
    blindDecision = true;
}

namespace {

// The bytes at the start of a case's output that carry the secret: every
// character but the pads, every byte decoded.
std::size_t SecretOutput(const Case &c)
{
    const std::size_t n = c.input.size();
    if (c.encode)
        return n == 0 ? 0 : LUMIQAR_ENCODED_LEN(n) - (3 - n % 3) % 3;
    return reference::Decode(std::string(c.input.begin(), c.input.end())).bytes.size();
}

// The child: the secret marked uninitialised (with its origin here), the
// call, the public results checked defined (a report otherwise), then made
// defined and compared with the reference. And every byte of the output that
// carries the secret must still be uninitialised: where one is not, the tool
// has lost the secret on its way, and would be blind to what follows.
[[noreturn]] void RunChild(Case &c, bool quiet)
{
    if (quiet) {
        // No report printed (nor its stack looked up): the end tells.
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, 2);
        __msan_set_expect_umr(1);
    }
    __msan_set_death_callback(ReportedDeath);
    const std::size_t secret = SecretOutput(c);
    std::vector<unsigned char> out = OutputFor(c);
    std::uint32_t outLen = 0xDEADBEEFu;
    __msan_allocated_memory(c.input.data(), c.input.size());
    const std::int32_t status = Call(c, out, outLen);
    __msan_check_mem_is_initialized(&status, sizeof status);
    __msan_check_mem_is_initialized(&outLen, sizeof outLen);
    std::size_t lost = 0;
    for (std::size_t i = 0; i < secret; ++i)
        lost += __msan_test_shadow(&out[i], 1) != 0;
    __msan_unpoison(c.input.data(), c.input.size());
    __msan_unpoison(out.data(), out.size());
    if (lost != 0)
        std::fprintf(stderr, "%s: %zu of %zu secret output bytes came back defined\n", c.name.c_str(), lost, secret);
    _exit(!RightResults(c, status, outLen, out) ? kWrong : lost != 0 ? kLost : blindDecision ? kBlind : kRight);
}

int Msan(const std::string &family, bool expectCaught)
{
    std::mt19937 rng(2024);
    std::vector<Case> cases;
    if (family == "encode")
        cases = EncodeCases(rng);
    else if (family == "decode")
        cases = DecodeCases(rng);
    else if (family == "invalid")
        cases = InvalidCases(rng);
    else {
        std::fprintf(stderr, "ct_check msan: no family '%s' (encode, decode, invalid)\n", family.c_str());
        return 2;
    }
    // The tool follows additions bit by bit, without their carries, and the
    // group routines test characters by the carries of additions: the
    // decision on a bad group comes to it public. On invalid text that is
    // allowed (and counted); on valid text no decision may be.
    const bool blindAllowed = family == "invalid";
    Tally tally;
    bool shown = false; // a leaky codec's first report is shown, the others not
    const std::vector<Codec> codecs = Codecs();
    std::vector<Case> all;
    for (const Codec &each : codecs)
        for (Case c : cases) {
            c.name = each.name + "/" + c.name;
            all.push_back(c);
        }
    std::size_t index = 0;
    for (Case &c : all) {
        codec = codecs[index++ / cases.size()];
        std::fflush(nullptr);
        const pid_t child = fork();
        if (child == 0)
            RunChild(c, expectCaught && shown);
        int status = 0;
        if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status)) {
            tally.wrong = true;
            tally.Add(c, false, "did not run to its end");
            continue;
        }
        const int code = WEXITSTATUS(status);
        if (code == kReported) {
            shown = true;
            tally.Add(c, true, "reported");
        } else if (code == kBlind) {
            ++tally.blind;
            tally.wrong |= !blindAllowed;
            tally.Add(c, false, "clean, but the tool was blind to a validity decision");
        } else {
            tally.wrong |= code != kRight;
            tally.Add(c, false,
                      code == kRight  ? "clean"
                      : code == kLost ? "clean, but the tool lost the secret on its way"
                                      : "clean, but its results are wrong");
        }
    }
    return tally.Verdict("MemorySanitizer", expectCaught);
}

#else

// Calls the codec with the secret marked undefined, checks that the public
// results are defined, and returns the number of memcheck reports the call
// caused; the results, made defined, are compared with the reference.
unsigned CountReports(Case &c, bool &wrong)
{
    std::vector<unsigned char> out = OutputFor(c);
    std::uint32_t outLen = 0xDEADBEEFu;
    const unsigned before = VALGRIND_COUNT_ERRORS;
    VALGRIND_MAKE_MEM_UNDEFINED(c.input.data(), c.input.size());
    std::int32_t status = Call(c, out, outLen);
    (void)VALGRIND_CHECK_VALUE_IS_DEFINED(status);
    (void)VALGRIND_CHECK_VALUE_IS_DEFINED(outLen);
    const unsigned reports = VALGRIND_COUNT_ERRORS - before;
    VALGRIND_MAKE_MEM_DEFINED(c.input.data(), c.input.size());
    VALGRIND_MAKE_MEM_DEFINED(&status, sizeof status);
    VALGRIND_MAKE_MEM_DEFINED(&outLen, sizeof outLen);
    VALGRIND_MAKE_MEM_DEFINED(out.data(), out.size());
    wrong |= !RightResults(c, status, outLen, out);
    return reports;
}

int Memcheck(bool expectCaught)
{
    std::mt19937 rng(2024);
    Tally tally;
    for (const Codec &each : Codecs()) {
        codec = each;
        for (auto family : {EncodeCases, DecodeCases, InvalidCases})
            for (Case &c : family(rng)) {
                c.name = codec.name + "/" + c.name;
                const unsigned reports = CountReports(c, tally.wrong);
                tally.Add(c, reports != 0, (std::to_string(reports) + " reports").c_str());
            }
    }
    return tally.Verdict("memcheck", expectCaught);
}

constexpr int kContents = 5; // random contents per callgrind case

// One call per content; the dump's name is the case, the content's number
// after a "#".
int Callgrind()
{
    for (const Codec &each : Codecs()) {
        codec = each;
        std::mt19937 rng(7);
        {
            unsigned char scratch[4];
            std::uint32_t len = 0;
            codec.encode(scratch, &len, "x", 1);
            codec.decode(scratch, &len, "eA==", 4);
        }
        for (const std::size_t n : {1u, 2u, 3u, 4u, 5u, 6u, 47u, 48u, 49u, 3000u}) {
            for (int trial = 0; trial < kContents; ++trial) {
                const std::vector<std::uint8_t> block = RandomBytes(rng, n);
                std::vector<unsigned char> out(LUMIQAR_ENCODED_LEN(n));
                std::uint32_t outLen = 0;
                const std::string name = codec.name + "-encode-" + std::to_string(n) + "#" + std::to_string(trial);
                CALLGRIND_TOGGLE_COLLECT;
                codec.encode(out.data(), &outLen, block.data(), static_cast<std::uint32_t>(n));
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
                        codec.name + "-decode-" + std::to_string(groups) + "x4-" + pattern + "#" + std::to_string(trial);
                    CALLGRIND_TOGGLE_COLLECT;
                    const std::int32_t status =
                        codec.decode(out.data(), &outLen, text.data(), static_cast<std::uint32_t>(text.size()));
                    CALLGRIND_TOGGLE_COLLECT;
                    CALLGRIND_DUMP_STATS_AT(name.c_str());
                    if (status != StatusOk) {
                        std::printf("FAIL: valid text rejected: %s\n", text.c_str());
                        return 1;
                    }
                }
            }
        }
    }
    return 0;
}

#endif

} // namespace

int main(int argc, char **argv)
{
    const std::string mode = argc > 1 ? argv[1] : "";
    const bool expectCaught = argc > 1 && std::strcmp(argv[argc - 1], "--expect-caught") == 0;
#if defined(CT_CHECK_MSAN)
    if (mode == "msan" && argc > 2)
        return Msan(argv[2], expectCaught);
    std::fprintf(stderr, "usage: ct_check msan encode|decode|invalid [--expect-caught]\n");
    return 2;
#else
    if (!RUNNING_ON_VALGRIND) {
        std::fprintf(stderr, "ct_check: run me under valgrind (memcheck or callgrind)\n");
        return 2;
    }
    if (mode == "memcheck")
        return Memcheck(expectCaught);
    if (mode == "callgrind")
        return Callgrind();
    std::fprintf(stderr, "usage: ct_check memcheck [--expect-caught] | callgrind\n");
    return 2;
#endif
}
