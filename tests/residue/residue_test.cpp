// SPDX-License-Identifier: MIT
// The residue test: after a call returns, nothing derived from the block may
// remain in the stack below the caller or in any register but the status.
//
// Each call is made through the probe (probe.h) from a stack region filled
// with a known byte; right after it returns every general, x87/MMX and vector
// register (on aarch64 x0-x30 and v0-v31 whole, on s390x r0-r15 and the
// floating-point f0-f15) is read and the region copied. Both are searched for
// the block in every form the codec makes of it (forms below), as 4-byte
// windows carrying at least 24 bits of the block.
//
// Chance matches: a 4-byte window of 24 bits matches a given 4 bytes of
// memory with probability at most 2^-24 when the block is random, and a run
// makes millions of such comparisons. So every call is made twice, on two
// independent random blocks of the same shape, and a finding counts only when
// both calls show the same form, at the same offset in the block, at the same
// place: a real leftover is made by the code at a place fixed by the length
// and path, so it shows in both; a chance match needs two independent events
// of probability 2^-24 each, 2^-48 for the pair. The program computes the
// expected number of chance matches over its whole run and prints it: the
// places searched (about 33,800 a call: every byte of the stack region and
// of each register where a window fits) times the windows of the block's
// forms (14 forms, one window per byte of each, fewer where the bits are
// short), times 2^-48, summed over the calls: about 0.001.
//
// Exit status: 0 when nothing is found, 1 when something is (each finding is
// listed), 2 when a call did not give the status it should.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "lumiqar.h"
#include "kernel_rows.h"
#include "probe.h"
#include "strict.h"

#if defined(_WIN32)
#include <windows.h>
#endif
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#include <cpuid.h>
#define RESIDUE_CPUID 1
#endif

namespace {

using residue::ProbeCall;

constexpr std::size_t kRegion = 32 * 1024; // the stack searched below the call
constexpr unsigned char kFill = 0xA5;
const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Which vector registers the processor has and the system saves (x86 only;
// XCR0 says what it saves): 2 for zmm0-zmm31 and k0-k7 (AVX-512 F, with BW
// for the 64-bit mask registers), 1 for the ymm registers (AVX), else 0.
int VectorLevel()
{
#if defined(RESIDUE_CPUID)
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (__get_cpuid(1, &a, &b, &c, &d) == 0 || (c & bit_OSXSAVE) == 0 || (c & bit_AVX) == 0)
        return 0;
    unsigned lo = 0, hi = 0;
    __asm__("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
    if ((lo & 6u) != 6u)
        return 0;
    // XCR0 bits 5-7: the mask registers, the upper halves of zmm0-zmm15 and
    // zmm16-zmm31.
    if ((lo & 0xE0u) == 0xE0u && __get_cpuid_count(7, 0, &a, &b, &c, &d) != 0 && (b & bit_AVX512F) != 0 &&
        (b & bit_AVX512BW) != 0)
        return 2;
    return 1;
#else
    return 0;
#endif
}

// One form of the block: its bytes, and how many bits of the block each
// carries (a pad, a bad character, a repeated byte carry none).
struct Form {
    std::string name;
    std::vector<unsigned char> bytes;
    std::vector<unsigned char> bits;
};

// The block as the test knows it: its bytes, its text, and which character of
// the text was made bad (or none).
struct Block {
    std::vector<unsigned char> bytes; // the bytes the text carries
    std::string text;                 // the encoding, with the bad character if any
    long bad = -1;                    // index of the bad character in text, or -1
};

std::string EncodeText(const std::vector<unsigned char> &b)
{
    std::string t;
    for (std::size_t i = 0; i < b.size(); i += 3) {
        const std::size_t n = std::min<std::size_t>(3, b.size() - i);
        std::uint32_t v = std::uint32_t{b[i]} << 16;
        if (n > 1)
            v |= std::uint32_t{b[i + 1]} << 8;
        if (n > 2)
            v |= b[i + 2];
        t += kAlphabet[(v >> 18) & 63];
        t += kAlphabet[(v >> 12) & 63];
        t += n > 1 ? kAlphabet[(v >> 6) & 63] : '=';
        t += n > 2 ? kAlphabet[v & 63] : '=';
    }
    return t;
}

int SextetOf(char c)
{
    const char *p = std::strchr(kAlphabet, c);
    return c != 0 && p != nullptr ? static_cast<int>(p - kAlphabet) : -1;
}

// Every form the codec makes of a block, and each reversed (a word loaded or
// stored big-endian, as the portable kernel does, shows its bytes reversed).
std::vector<Form> FormsOf(const Block &blk)
{
    const std::size_t groups = blk.text.size() / 4;
    const std::size_t n = blk.bytes.size();
    // Bits per byte of the block, 0 past the end and in a group with a bad
    // character (whose bytes the codec never completes).
    std::vector<unsigned char> byteBits(3 * groups, 0);
    for (std::size_t i = 0; i < n; ++i)
        byteBits[i] = 8;
    if (blk.bad >= 0)
        for (std::size_t i = 0; i < 3; ++i)
            byteBits[3 * (static_cast<std::size_t>(blk.bad) / 4) + i] = 0;
    std::vector<unsigned char> padded(3 * groups, 0);
    std::copy(blk.bytes.begin(), blk.bytes.end(), padded.begin());

    Form bytes{"bytes", padded, byteBits};
    Form chars{"characters", {}, {}}, sextets{"sextets", {}, {}}, plus65{"sextets + 65", {}, {}};
    for (std::size_t i = 0; i < blk.text.size(); ++i) {
        const int s = SextetOf(blk.text[i]);
        // A character's bits: 6, fewer in the last group's last data
        // character, none for a pad or a bad character.
        unsigned char b = s < 0 || static_cast<long>(i) == blk.bad ? 0 : 6;
        if (i / 4 == groups - 1 && n % 3 != 0) {
            const std::size_t lane = i % 4;
            const unsigned char last[2][4] = {{6, 2, 0, 0}, {6, 6, 4, 0}};
            b = std::min(b, last[n % 3 - 1][lane]);
        }
        chars.bytes.push_back(static_cast<unsigned char>(blk.text[i]));
        chars.bits.push_back(b);
        const unsigned char sv = static_cast<unsigned char>(s < 0 ? 0 : s);
        sextets.bytes.push_back(sv);
        sextets.bits.push_back(b);
        plus65.bytes.push_back(static_cast<unsigned char>(sv + 65));
        plus65.bits.push_back(b);
    }
    // Per group, the bytes arranged b1 b0 b2 b1 (the vector encoders' first
    // shuffle), the group's value as a little-endian word b2 b1 b0 0 (the
    // group routines and the vector decoders' last step before the bytes),
    // and the sextet pairs as 16-bit words s0 s1, s2 s3 (the vector decoders'
    // first joining step).
    Form arranged{"bytes b1 b0 b2 b1", {}, {}}, value{"group value", {}, {}}, pairs{"sextet pairs", {}, {}};
    for (std::size_t g = 0; g < groups; ++g) {
        const unsigned char *p = &padded[3 * g];
        const unsigned char *q = &byteBits[3 * g];
        arranged.bytes.insert(arranged.bytes.end(), {p[1], p[0], p[2], p[1]});
        arranged.bits.insert(arranged.bits.end(), {q[1], q[0], q[2], 0});
        value.bytes.insert(value.bytes.end(), {p[2], p[1], p[0], 0});
        value.bits.insert(value.bits.end(), {q[2], q[1], q[0], 0});
        for (std::size_t h = 0; h < 2; ++h) {
            const std::size_t i = 4 * g + 2 * h;
            const unsigned w = (unsigned{sextets.bytes[i]} << 6) | sextets.bytes[i + 1];
            const unsigned hi = sextets.bits[i], lo = sextets.bits[i + 1];
            pairs.bytes.push_back(static_cast<unsigned char>(w));
            pairs.bytes.push_back(static_cast<unsigned char>(w >> 8));
            pairs.bits.push_back(static_cast<unsigned char>(lo + std::min(2u, hi)));
            pairs.bits.push_back(static_cast<unsigned char>(hi > 2 ? hi - 2 : 0));
        }
    }
    std::vector<Form> forms{bytes, chars, sextets, plus65, arranged, value, pairs};
    const std::size_t plain = forms.size();
    for (std::size_t f = 0; f < plain; ++f) {
        Form r{forms[f].name + ", reversed", forms[f].bytes, forms[f].bits};
        std::reverse(r.bytes.begin(), r.bytes.end());
        std::reverse(r.bits.begin(), r.bits.end());
        forms.push_back(r);
    }
    return forms;
}

// Every window of 4 bytes carrying at least 24 bits, by value.
struct Window {
    std::uint32_t key;
    std::uint16_t form;
    std::uint32_t offset;
    bool operator<(const Window &o) const { return key < o.key; }
};

std::uint32_t Key(const unsigned char *p)
{
    return std::uint32_t{p[0]} | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[2]} << 16) |
           (std::uint32_t{p[3]} << 24);
}

std::vector<Window> WindowsOf(const std::vector<Form> &forms)
{
    std::vector<Window> w;
    for (std::size_t f = 0; f < forms.size(); ++f) {
        const Form &fm = forms[f];
        for (std::size_t i = 0; i + 4 <= fm.bytes.size(); ++i) {
            const unsigned bits = unsigned{fm.bits[i]} + fm.bits[i + 1] + fm.bits[i + 2] + fm.bits[i + 3];
            if (bits >= 24)
                w.push_back({Key(&fm.bytes[i]), static_cast<std::uint16_t>(f), static_cast<std::uint32_t>(i)});
        }
    }
    std::sort(w.begin(), w.end());
    return w;
}

// A place searched: the stack region, or one register.
struct Area {
    std::string name;
    const unsigned char *data;
    std::size_t size;
};

struct Finding {
    std::size_t area;
    std::size_t at;
    std::uint16_t form;
    std::uint32_t offset;
    bool operator<(const Finding &o) const
    {
        if (area != o.area)
            return area < o.area;
        if (at != o.at)
            return at < o.at;
        if (form != o.form)
            return form < o.form;
        return offset < o.offset;
    }
    bool operator==(const Finding &o) const
    {
        return area == o.area && at == o.at && form == o.form && offset == o.offset;
    }
};

std::vector<Area> AreasOf(const ProbeCall &call, const std::vector<unsigned char> &region, int vectors)
{
    std::vector<Area> areas{{"stack", region.data(), region.size()}};
#if defined(__aarch64__) || defined(__s390x__)
    (void)vectors;
#if defined(__aarch64__)
    const std::string gprName = "x", vectorName = "v";
#else
    const std::string gprName = "r", vectorName = "f";
#endif
    for (int r = 0; r < residue::kGprs; ++r)
        areas.push_back({r == 31 ? std::string("sp") : gprName + std::to_string(r),
                         reinterpret_cast<const unsigned char *>(&call.gpr[r]), sizeof(std::uintptr_t)});
    for (int r = 0; r < residue::kVectors; ++r)
        areas.push_back({vectorName + std::to_string(r), call.vec + residue::kVectorSize * r,
                         static_cast<std::size_t>(residue::kVectorSize)});
#else
    static const char *const kNames[16] = {"ax", "cx", "dx", "bx", "sp", "bp", "si", "di",
                                           "r8", "r9", "r10", "r11", "r12", "r13", "r14", "r15"};
    for (int r = 0; r < residue::kGprs; ++r)
        areas.push_back({kNames[r], reinterpret_cast<const unsigned char *>(&call.gpr[r]), sizeof(std::uintptr_t)});
    for (int r = 0; r < 8; ++r)
        areas.push_back({"st" + std::to_string(r), call.fx + 32 + 16 * r, 10});
    if (vectors == 2) {
        for (int r = 0; r < residue::kZmms; ++r)
            areas.push_back({"zmm" + std::to_string(r), call.zmm + 64 * r, 64});
        for (int r = 0; r < 8; ++r)
            areas.push_back({"k" + std::to_string(r), call.k + 8 * r, 8});
    } else {
        for (int r = 0; r < residue::kVectors; ++r) {
            if (vectors == 1)
                areas.push_back({"ymm" + std::to_string(r), call.vec + 32 * r, 32});
            else
                areas.push_back({"xmm" + std::to_string(r), call.fx + 160 + 16 * r, 16});
        }
    }
#endif
    return areas;
}

const char *VectorKind(int vectors)
{
#if defined(__aarch64__)
    (void)vectors;
    return "v";
#elif defined(__s390x__)
    (void)vectors;
    return "f";
#else
    return vectors == 2 ? "zmm and k" : vectors == 1 ? "ymm" : "xmm";
#endif
}

using Export = std::int32_t(LUMIQAR_CALL *)(void *, std::uint32_t *, const void *, std::uint32_t);

struct Totals {
    int calls = 0;
    int dirty = 0;       // by the shape search
    int strictDirty = 0; // by the strict check
    double chance = 0;   // expected chance matches so far
};

// What a run knows of the processor and the build: the vector registers
// read, and what the strict check allows.
struct Setting {
    int vectors;
    residue::StrictAllowance allow;
};

// One call on blk through the probe; the findings, sorted.
// The strict check's findings go to strict.
std::vector<Finding> Probe(Export fn, bool encode, const Block &blk, const Setting &set, std::int32_t want,
                           Totals &totals, std::vector<std::string> &names, std::vector<std::string> &formNames,
                           std::vector<std::string> &strict)
{
    const std::vector<Form> forms = FormsOf(blk);
    const std::vector<Window> windows = WindowsOf(forms);
    formNames.clear();
    for (const Form &f : forms)
        formNames.push_back(f.name);

    std::vector<unsigned char> input = encode ? blk.bytes : std::vector<unsigned char>(blk.text.begin(), blk.text.end());
    std::vector<unsigned char> output(4 * blk.text.size() + 64, 0);
    std::uint32_t outLen = 0;
    std::vector<unsigned char> region(kRegion);
    static ProbeCall call; // too large for comfort on the stack
    std::memset(&call, 0, sizeof call);
    call.function = reinterpret_cast<std::uintptr_t>(fn);
    call.args[0] = reinterpret_cast<std::uintptr_t>(output.data());
    call.args[1] = reinterpret_cast<std::uintptr_t>(&outLen);
    call.args[2] = reinterpret_cast<std::uintptr_t>(input.data());
    call.args[3] = input.size();
    call.fill = kFill;
    call.regionLen = kRegion;
    call.regionCopy = reinterpret_cast<std::uintptr_t>(region.data());
    call.vectors = static_cast<std::uintptr_t>(set.vectors);
    residue::LumiqarResidueProbe(&call);
    const std::int32_t status = static_cast<std::int32_t>(call.gpr[residue::kStatusGpr]);
    if (status != want) {
        std::printf("FAILED: %s of %zu gave status %d, not %d\n", encode ? "encoding" : "decoding",
                    input.size(), status, want);
        std::exit(2);
    }

    strict = residue::StrictFindings(call, region.data(), region.size(), set.vectors, status, outLen,
                                     {output.data(), output.size(), &outLen, input.data(), input.size()}, set.allow);

    const std::vector<Area> areas = AreasOf(call, region, set.vectors);
    names.clear();
    std::vector<Finding> found;
    std::size_t places = 0;
    for (std::size_t a = 0; a < areas.size(); ++a) {
        names.push_back(areas[a].name);
        for (std::size_t at = 0; at + 4 <= areas[a].size; ++at) {
            ++places;
            const Window probe{Key(areas[a].data + at), 0, 0};
            for (auto it = std::lower_bound(windows.begin(), windows.end(), probe);
                 it != windows.end() && it->key == probe.key; ++it)
                found.push_back({a, at, it->form, it->offset});
        }
    }
    // Two calls per case, each pair of (place, window) matching by chance in
    // both with probability at most 2^-24 * 2^-24.
    totals.chance += static_cast<double>(places) * static_cast<double>(windows.size()) / 281474976710656.0 / 2;
    std::sort(found.begin(), found.end());
    return found;
}

// Two calls on independent blocks of one shape; prints and counts what both
// left in the same place.
void Case(Export fn, bool encode, std::size_t n, long badGroup, int badLane, std::mt19937 &rng, const Setting &set,
          Totals &totals)
{
    std::vector<Finding> both;
    std::vector<std::string> names, formNames, strict, strictFirst;
    for (int round = 0; round < 2; ++round) {
        Block blk;
        blk.bytes.resize(n);
        for (auto &b : blk.bytes)
            b = static_cast<unsigned char>(rng());
        blk.text = EncodeText(blk.bytes);
        std::int32_t want = StatusOk;
        if (badGroup >= 0) {
            blk.bad = 4 * badGroup + badLane;
            blk.text[static_cast<std::size_t>(blk.bad)] = '*';
            want = StatusBadEncoding;
        }
        std::vector<Finding> f = Probe(fn, encode, blk, set, want, totals, names, formNames, strict);
        if (strictFirst.empty())
            strictFirst = strict;
        if (round == 0) {
            both = std::move(f);
        } else {
            std::vector<Finding> common;
            std::set_intersection(both.begin(), both.end(), f.begin(), f.end(), std::back_inserter(common));
            both = std::move(common);
        }
    }
    totals.calls += 2;
    char what[96];
    std::snprintf(what, sizeof what, "%s of %zu %s", encode ? "encoding" : "decoding",
                  encode ? n : 4 * ((n + 2) / 3), encode ? "bytes" : "characters");
    std::string label = what;
    if (badGroup >= 0)
        label += " (bad character in group " + std::to_string(badGroup) + ")";
    if (!strictFirst.empty()) {
        ++totals.strictDirty;
        std::printf("strict check: %s is not clean:\n", label.c_str());
        for (const std::string &line : strictFirst)
            std::printf("  %s\n", line.c_str());
    }
    if (both.empty())
        return;
    ++totals.dirty;
    std::printf("%s leaves:\n", label.c_str());
    // One line per run of findings of one form, in one area, at consecutive
    // places and offsets.
    for (std::size_t i = 0; i < both.size();) {
        std::size_t j = i + 1;
        while (j < both.size() && both[j].area == both[i].area && both[j].form == both[i].form &&
               both[j].at - both[i].at == j - i && both[j].offset - both[i].offset == j - i)
            ++j;
        const Finding &f = both[i];
        if (names[f.area] == "stack")
            std::printf("  stack %ld bytes below the call: %zu bytes of %s (from offset %u)\n",
                        static_cast<long>(f.at) - static_cast<long>(kRegion), j - i + 3,
                        formNames[f.form].c_str(), f.offset);
        else
            std::printf("  %s byte %zu: %zu bytes of %s (from offset %u)\n", names[f.area].c_str(), f.at, j - i + 3,
                        formNames[f.form].c_str(), f.offset);
        i = j;
    }
}

// Commits the stack pages the probe fills (Windows grows a stack one guard
// page at a time, in order).
#if defined(__GNUC__)
__attribute__((noinline))
#endif
void TouchStack()
{
    volatile unsigned char deep[kRegion + 64 * 1024];
    for (std::size_t i = sizeof deep; i-- > 0;)
        deep[i] = 0;
}

void Run(Export encode, Export decode, const Setting &set, Totals &totals)
{
    std::mt19937 rng(20261222);
    // Encoding: every length to 130 bytes (every tail shape; 1 to 5 AVX2
    // blocks, 1 to 10 SSE2 blocks, pairs and the overlapping last block),
    // then longer runs of every tail shape.
    std::vector<std::size_t> lengths;
    for (std::size_t n = 0; n <= 130; ++n)
        lengths.push_back(n);
    for (std::size_t n = 143; n <= 1300; n += 37)
        for (std::size_t t = 0; t < 3; ++t)
            lengths.push_back(n + t);
    for (std::size_t n : {std::size_t{1200}, std::size_t{4095}, std::size_t{4096}, std::size_t{4097}})
        lengths.push_back(n);
    for (std::size_t n : lengths)
        Case(encode, true, n, -1, 0, rng, set, totals);
    // Decoding: the same block lengths, valid; then with a bad character in
    // the first group, a middle one, the last full one (in a kernel's last,
    // overlapping block) and the final group, in turn in each lane.
    for (std::size_t n : lengths) {
        Case(decode, false, n, -1, 0, rng, set, totals);
        const long groups = static_cast<long>((n + 2) / 3);
        std::vector<long> bad;
        for (long g : {0L, groups / 2, groups - 2, groups - 1})
            if (g >= 0 && g < groups && std::find(bad.begin(), bad.end(), g) == bad.end())
                bad.push_back(g);
        for (long g : bad)
            Case(decode, false, n, g, static_cast<int>((n + static_cast<std::size_t>(g)) % 4), rng, set,
                 totals);
    }
}

} // namespace

int main()
{
    const Setting set{VectorLevel(), residue::StrictAllowanceFor(reinterpret_cast<const void *>(EncodePEMBlock))};
    TouchStack();
    // Every kernel this processor runs, through its row's shells: exactly
    // what an exported function runs over it; then the exported functions
    // themselves, which choose a row (in the DLLs, at each call).
    struct Codec {
        std::string name;
        Export encode, decode;
    };
    std::vector<Codec> codecs;
    for (const lumiqar::KernelRow *k : testing_support::KernelRows(true))
        codecs.push_back({std::string("kernel ") + k->name, k->encode, k->decode});
    codecs.push_back({"the exports", EncodePEMBlock, DecodePEMBlock});
    Totals totals;
    for (const Codec &c : codecs) {
        Totals row;
        Run(c.encode, c.decode, set, row);
        std::printf("%s: shape search %d, strict check %d of %d calls left something behind\n", c.name.c_str(),
                    row.dirty, row.strictDirty, row.calls / 2);
        totals.dirty += row.dirty;
        totals.strictDirty += row.strictDirty;
        totals.calls += row.calls;
        totals.chance += row.chance;
    }
    std::printf("shape search: %d of %d calls (each made twice, on independent blocks) left something behind "
                "(expected chance matches over the run: %.2g); strict check: %d of %d not clean (%s registers, "
                "%zu KiB of stack)\n",
                totals.dirty, totals.calls / 2, totals.chance, totals.strictDirty, totals.calls / 2,
                VectorKind(set.vectors), kRegion / 1024);
    return totals.dirty == 0 && totals.strictDirty == 0 ? 0 : 1;
}
