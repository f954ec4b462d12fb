// SPDX-License-Identifier: MIT
// The SSSE3 kernel: 16 characters per step in a 128-bit register, for
// processors that have the byte shuffle (pshufb). The shuffle does two jobs
// here: it moves bytes into place under a constant control, and it looks up
// one of 16 constants held in a register under a control made from the data
// (a character's nibble, a sextet's range). The lookups select among values
// in registers, never among places in memory, so no table in memory is ever
// indexed by the data.
//
// The functions carry their own target attribute: the rest of the library is
// built for the baseline, and this code runs only where the processor has
// SSSE3 (chosen at load or at each call, or forced by the build).
//
// This is constant-time: the only branches are on the number of groups and,
// when decoding, on whether a block is valid.
#include "kernel.h"

#if defined(LUMIQAR_HAS_SSSE3_KERNEL)
#include <tmmintrin.h>

#include <cstddef>
#include <cstdint>

#include "clear_xmm.h"
#include "ct.h"

#define LUMIQAR_SSSE3 __attribute__((target("ssse3")))

namespace lumiqar {
namespace {

constexpr std::uint32_t kBlockGroups = 4;
constexpr std::size_t kBlockChars = 16, kBlockBytes = 12;

// --- Encoding -------------------------------------------------------------

// The constants of the encoding steps.
struct EncodeConstants {
    __m128i inner;    // the arrangement of an inner block's bytes (InnerGroups)
    __m128i outer;    // the arrangement of an outer block's bytes (OuterGroups)
    __m128i cut[4];   // the masks and multipliers of CutSextets
    __m128i capitals; // 26, the number of capitals
    __m128i spare;    // 22, taken off next, saturating (SextetsToChars)
    __m128i letters;  // "A"
    __m128i offsets;  // by class: what turns a sextet plus "A" into its character
};

LUMIQAR_SSSE3 inline EncodeConstants MakeEncodeConstants()
{
    return {_mm_setr_epi8(5, 4, 6, 5, 8, 7, 9, 8, 11, 10, 12, 11, 14, 13, 15, 14),
            _mm_setr_epi8(1, 0, 2, 1, 4, 3, 5, 4, 11, 10, 12, 11, 14, 13, 15, 14),
            {_mm_set1_epi32(0x0FC0FC00), _mm_set1_epi32(0x04000040), _mm_set1_epi32(0x003F03F0),
             _mm_set1_epi32(0x01000010)},
            _mm_set1_epi8(26),
            _mm_set1_epi8(22),
            _mm_set1_epi8('A'),
            _mm_setr_epi8('a' - 26 - 'A', 'a' - 26 - 'A', 'a' - 26 - 'A', 'a' - 26 - 'A', '0' - 52 - 'A',
                          '0' - 52 - 'A', '0' - 52 - 'A', '0' - 52 - 'A', '0' - 52 - 'A', '0' - 52 - 'A',
                          '0' - 52 - 'A', '0' - 52 - 'A', '0' - 52 - 'A', '0' - 52 - 'A', '+' - 62 - 'A',
                          '/' - 63 - 'A')};
}

// Per 32-bit lane, the group's bytes b0 b1 b2 arranged as b1 b0 b2 b1 (low
// byte first) to its four sextets in character order, one per byte. As
// 16-bit halves the lane is b0:b1 and b1:b2 (high byte first): the sextets
// are bits 15-10 and 9-4 of the first, 11-6 and 5-0 of the second. One
// multiplication takes the high sextets down, the other the low sextets up, both
// halves at once.
LUMIQAR_SSSE3 inline __m128i CutSextets(__m128i x, const EncodeConstants &k)
{
    const __m128i down = FollowWithin16(_mm_mulhi_epu16(_mm_and_si128(x, k.cut[0]), k.cut[1]), x);
    const __m128i up = _mm_mullo_epi16(_mm_and_si128(x, k.cut[2]), k.cut[3]);
    return _mm_or_si128(down, up);
}

// Sextets to characters, lane by lane: each sextet plus "A", plus the
// offset of its class, looked up by class in a register. The class is the
// sextet less 26, wrapping, then less 22, saturating: a capital (0 to 25)
// wraps to 230 and up and stays at 208 or more, its high bit set, which
// looks up 0; the small letters (26 to 51) come to 0-3, the digits to 4-13,
// "+" to 14 and "/" to 15. This is constant-time.
LUMIQAR_SSSE3 inline __m128i SextetsToChars(__m128i s, const EncodeConstants &k)
{
    const __m128i cls = _mm_subs_epu8(_mm_sub_epi8(s, k.capitals), k.spare);
    return _mm_add_epi8(_mm_add_epi8(s, k.letters), _mm_shuffle_epi8(k.offsets, cls));
}

// The 16 characters of four groups, arranged as CutSextets takes them, to out.
LUMIQAR_SSSE3 inline void StoreChars(unsigned char *out, __m128i groups, const EncodeConstants &k)
{
    _mm_storeu_si128(reinterpret_cast<__m128i *>(out), SextetsToChars(CutSextets(groups, k), k));
}

// The four groups of the 12 bytes at in, for a block with at least 4 bytes
// of the run before it: one load from in - 4, the bytes at 4-15.
LUMIQAR_SSSE3 inline __m128i InnerGroups(const unsigned char *in, const EncodeConstants &k)
{
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i *>(in - 4));
    return _mm_shuffle_epi8(x, k.inner);
}

// The four groups of the 12 bytes at in, for any block: reads exactly those
// bytes, 8 at in and 8 at in + 4 (bytes 0-7, then 4-11).
LUMIQAR_SSSE3 inline __m128i OuterGroups(const unsigned char *in, const EncodeConstants &k)
{
    const __m128i a = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(in));
    const __m128i b = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(in + 4));
    return _mm_shuffle_epi8(_mm_unpacklo_epi64(a, b), k.outer);
}

// --- Decoding -------------------------------------------------------------

// The constants of the decoding steps.
struct DecodeConstants {
    __m128i nibble;    // 15 in every byte
    __m128i lowGood;   // by low nibble: the classes of high nibble it makes characters with
    __m128i highClass; // by high nibble: its class, one bit, or 0
    __m128i offsets;   // by high nibble: character to sextet ("/" to 66)
    __m128i top;       // 63, the highest sextet
    __m128i pairWeights, quadWeights, pack;
};

// The classes of high nibbles, one bit each, and the low nibbles that make
// characters of the alphabet with them: 2 ("+" and "/") with B and F; 3
// (digits) with 0-9; 4 and 6 (capitals and small letters up to "O" and "o")
// with 1-F; 5 and 7 (on to "Z" and "z") with 0-A. The other high nibbles
// have no class: they make no character of the alphabet.
constexpr int kSymbols = 0x01, kDigits = 0x02, kLettersFrom1 = 0x04, kLettersToA = 0x08;

// The classes a low nibble makes characters with.
constexpr int LowGood(int lo)
{
    return (lo == 0xB || lo == 0xF ? kSymbols : 0) | (lo <= 9 ? kDigits : 0) | (lo >= 1 ? kLettersFrom1 : 0) |
           (lo <= 0xA ? kLettersToA : 0);
}

LUMIQAR_SSSE3 inline DecodeConstants MakeDecodeConstants()
{
    return {_mm_set1_epi8(0x0F),
            _mm_setr_epi8(LowGood(0), LowGood(1), LowGood(2), LowGood(3), LowGood(4), LowGood(5), LowGood(6),
                          LowGood(7), LowGood(8), LowGood(9), LowGood(10), LowGood(11), LowGood(12), LowGood(13),
                          LowGood(14), LowGood(15)),
            _mm_setr_epi8(0, 0, kSymbols, kDigits, kLettersFrom1, kLettersToA, kLettersFrom1, kLettersToA, 0, 0, 0, 0,
                          0, 0, 0, 0),
            _mm_setr_epi8(0, 0, 62 - '+', 52 - '0', -'A', -'A', 26 - 'a', 26 - 'a', 0, 0, 0, 0, 0, 0, 0, 0),
            _mm_set1_epi8(63),
            _mm_set1_epi32(0x01400140),
            _mm_set1_epi32(0x00011000),
            _mm_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1)};
}

// Per 32-bit lane, four sextets (s0 in the low byte) to the group's three
// bytes, most significant first, in the register's bytes 0-11 (bytes 12-15
// are 0): each pair joined into 12 bits (s0 * 64 + s1, the sextets unsigned
// and below 64), the pairs into 24 (first * 4096 + second), then the bytes
// picked out.
LUMIQAR_SSSE3 inline __m128i JoinSextets(__m128i s, const DecodeConstants &k)
{
    const __m128i value = _mm_madd_epi16(_mm_maddubs_epi16(s, k.pairWeights), k.quadWeights);
    return _mm_shuffle_epi8(value, k.pack);
}

// The 16 characters at in to the 12 bytes of their groups, as JoinSextets
// leaves them, and the verdict on the characters: a lane of *verdict is 0
// exactly where its character is not in the alphabet.
//
// The verdict is the class of the high nibble and-ed with the classes the
// low nibble makes characters with, two lookups in registers. The low
// nibble's lookup takes the character itself as its control, which selects 0
// for a byte above 127 (high bit set). Each sextet is its character plus an
// offset looked up by the high nibble, which tells the classes apart except
// "+" and "/" (both 2): the offset of "+" takes "/" to 66, and the lesser of
// that and 63 is its sextet, while every other good character's sum is 63 or
// less already. The high nibbles are below 16, so every lookup selects an
// entry. Where a character is not good its sextet is of no account. This is
// constant-time.
LUMIQAR_SSSE3 inline __m128i DecodeChars(const unsigned char *in, const DecodeConstants &k, __m128i &verdict)
{
    const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i *>(in));
    const __m128i hi = _mm_and_si128(_mm_srli_epi32(c, 4), k.nibble);
    verdict = _mm_and_si128(_mm_shuffle_epi8(k.lowGood, c), _mm_shuffle_epi8(k.highClass, hi));
    const __m128i sum = _mm_add_epi8(c, _mm_shuffle_epi8(k.offsets, hi));
    return JoinSextets(_mm_min_epu8(sum, k.top), k);
}

// Whether no lane of a verdict is 0, every character good. The one decision
// of a step.
LUMIQAR_SSSE3 inline bool AllGood(__m128i verdict)
{
    const __m128i bad = _mm_cmpeq_epi8(verdict, _mm_setzero_si128());
    return DeclassifyAny(static_cast<std::uint32_t>(_mm_movemask_epi8(bad))) == 0;
}

// Four groups: 16 characters at in to their 12 bytes, at the start of
// *bytes; the result tells whether all the characters are good.
LUMIQAR_SSSE3 inline bool ConvertBlock(const unsigned char *in, const DecodeConstants &k, __m128i &bytes)
{
    __m128i verdict;
    bytes = DecodeChars(in, k, verdict);
    return AllGood(verdict);
}

#if defined(__x86_64__)
// Steps of several blocks, for 64-bit x86 only (DecodeGroupsSsse3).

// The verdict on the characters of several blocks, lane by lane: 0 where a
// character of either is not good.
LUMIQAR_SSSE3 inline __m128i BothGood(__m128i a, __m128i b) { return _mm_min_epu8(a, b); }

// Two blocks, eight groups, as ConvertBlock, with one decision for the pair:
// the result tells whether all 32 characters are good. Each block is
// converted to its bytes before the next is begun, so that few values are
// live at once.
LUMIQAR_SSSE3 inline bool ConvertPair(const unsigned char *in, const DecodeConstants &k, __m128i &b0, __m128i &b1)
{
    __m128i verdict, v;
    b0 = DecodeChars(in, k, verdict);
    b1 = DecodeChars(in + 16, k, v);
    return AllGood(BothGood(verdict, v));
}

// Four blocks, sixteen groups, as ConvertPair, with one decision for all:
// the result tells whether all 64 characters are good.
LUMIQAR_SSSE3 inline bool ConvertQuad(const unsigned char *in, const DecodeConstants &k, __m128i &b0, __m128i &b1,
                                      __m128i &b2, __m128i &b3)
{
    __m128i verdict, v;
    b0 = DecodeChars(in, k, verdict);
    b1 = DecodeChars(in + 16, k, v);
    verdict = BothGood(verdict, v);
    b2 = DecodeChars(in + 32, k, v);
    verdict = BothGood(verdict, v);
    b3 = DecodeChars(in + 48, k, v);
    return AllGood(BothGood(verdict, v));
}
#endif

// The 12 bytes of a converted block to out, and 4 more after them: only for
// a block whose next 4 bytes a later block of the same step stores over.
LUMIQAR_SSSE3 inline void StoreBlockOver(unsigned char *out, __m128i bytes)
{
    _mm_storeu_si128(reinterpret_cast<__m128i *>(out), bytes);
}

// The 12 bytes of a converted block to out, exactly those.
LUMIQAR_SSSE3 inline void StoreBlock(unsigned char *out, __m128i bytes)
{
    _mm_storel_epi64(reinterpret_cast<__m128i *>(out), bytes);
    _mm_storeu_si32(out + 8, _mm_srli_si128(bytes, 8));
}

// v, kept in a vector register: the optimiser may not move it through a
// general one instead.
LUMIQAR_SSSE3 inline __m128i InVector(__m128i v)
{
    LUMIQAR_BARRIER("+x", v); // followed by MemorySanitizer too (ct.h)
    return v;
}

// The 12 bytes of a block converted earlier, waiting at from, to out: through
// a vector register, which ClearXmmRegisters zeroes, rather than a general one.
LUMIQAR_SSSE3 inline void CopyBlock(unsigned char *out, const unsigned char *from)
{
    StoreBlock(out, InVector(_mm_loadu_si128(reinterpret_cast<const __m128i *>(from))));
}

} // namespace

// A run too short for a block is left to the group routines before anything
// else: no constant is made and no vector register touched, so none needs
// clearing.

// The first block reads exactly its own bytes, and so does the last of a run
// shorter than two blocks; every other block also reads the 4 bytes before
// it, which are in the run.
LUMIQAR_SSSE3 std::uint32_t EncodeGroupsSsse3(unsigned char *out, const unsigned char *in, std::uint32_t groups)
{
    if (groups < kBlockGroups)
        return 0;
    const EncodeConstants k = MakeEncodeConstants();
    StoreChars(out, OuterGroups(in, k), k);
    if (groups < 2 * kBlockGroups) {
        // The last block ends with the run; it overlaps the first, and the
        // groups they share are converted twice to the same result.
        const std::uint32_t at = groups - kBlockGroups;
        if (at != 0)
            StoreChars(out + 4 * at, OuterGroups(in + 3 * at, k), k);
    } else {
        // Eight blocks to a pass while eight fit, then one at a time, then
        // the last, ending with the run, when the run is not a whole number
        // of blocks (it overlaps the one before it, as above).
        constexpr std::size_t kPass = 8;
        const unsigned char *from = in + kBlockBytes;
        unsigned char *to = out + kBlockChars;
        std::size_t left = groups / kBlockGroups - 1; // whole blocks after the first
        for (; left >= kPass; left -= kPass, from += kPass * kBlockBytes, to += kPass * kBlockChars) {
#pragma GCC unroll 8
            for (std::size_t i = 0; i < kPass; ++i)
                StoreChars(to + i * kBlockChars, InnerGroups(from + i * kBlockBytes, k), k);
        }
        for (; left != 0; --left, from += kBlockBytes, to += kBlockChars)
            StoreChars(to, InnerGroups(from, k), k);
        if (groups % kBlockGroups != 0)
            StoreChars(out + std::size_t{4} * groups - kBlockChars,
                       InnerGroups(in + std::size_t{3} * groups - kBlockBytes, k), k);
    }
    ClearXmmRegisters();
    return groups;
}

// Steps of four blocks with one decision each, then of two, then of one (on
// 32-bit x86 of one only, as said below), so that a good block before a bad
// one is still stored: after a bad step the smaller steps go over its blocks
// again, up to the bad one. Then the last
// block, ending with the run, when the run is not a whole number of blocks;
// it overlaps the block before it. Within a step every block but the last
// stores 4 bytes past its own, which the next block of the step stores over;
// the last stores exactly its own, so nothing is written past the bytes of
// the blocks found good.
//
// Decoding in place, the output lies over the text, and a block must not
// read text that an earlier block's bytes have overwritten. A step reads all
// its text before it stores anything, and its bytes end before the next
// step's text. The bytes of the whole blocks end at 3 * whole, the text of
// the last block starts at 4 * lastAt; when the first lies past the second
// (short runs only), the last block is converted first and stored last, once
// every block before it has proved valid, its bytes waiting in memory of
// their own, cleared at the end. Otherwise it is converted after the others,
// and then only if they are all good. Either way a bad group earlier stops
// the run first.
LUMIQAR_SSSE3 std::uint32_t DecodeGroupsSsse3(unsigned char *out, const unsigned char *in, std::uint32_t groups)
{
    if (groups < kBlockGroups)
        return 0;
    const DecodeConstants k = MakeDecodeConstants();
    const std::uint32_t whole = groups - groups % kBlockGroups;
    const std::uint32_t lastAt = groups - kBlockGroups;
    const bool early = whole != groups && 3 * whole > 4 * lastAt;
    unsigned char last[16]; // a block's 12 bytes, and room to load them as one vector
    __m128i b0;
    bool lastValid = false;
    if (early) {
        lastValid = ConvertBlock(in + 4 * lastAt, k, b0);
        StoreBlockOver(last, b0);
    }
    const unsigned char *from = in;
    unsigned char *to = out;
    std::size_t left = whole / kBlockGroups; // blocks not yet converted
#if defined(__x86_64__)
    __m128i b1, b2, b3;
    for (; left >= 4 && ConvertQuad(from, k, b0, b1, b2, b3);
         left -= 4, from += 4 * kBlockChars, to += 4 * kBlockBytes) {
        StoreBlockOver(to, b0);
        StoreBlockOver(to + kBlockBytes, b1);
        StoreBlockOver(to + 2 * kBlockBytes, b2);
        StoreBlock(to + 3 * kBlockBytes, b3);
    }
    if (left >= 2 && ConvertPair(from, k, b0, b1)) {
        StoreBlockOver(to, b0);
        StoreBlock(to + kBlockBytes, b1);
        left -= 2;
        from += 2 * kBlockChars;
        to += 2 * kBlockBytes;
    }
#endif
    // With eight vector registers (32-bit x86) the bytes of several blocks
    // and the working values of the next do not fit at once: there all the
    // steps are single, so that nothing of the data is spilled to the stack.
    for (; left != 0 && ConvertBlock(from, k, b0); --left, from += kBlockChars, to += kBlockBytes)
        StoreBlock(to, b0);
    std::uint32_t done = whole - kBlockGroups * static_cast<std::uint32_t>(left);
    if (done == whole && whole != groups) {
        if (early) {
            if (lastValid) {
                CopyBlock(out + 3 * lastAt, last);
                done = groups;
            }
        } else if (ConvertBlock(in + 4 * lastAt, k, b0)) {
            StoreBlock(out + 3 * lastAt, b0);
            done = groups;
        }
    }
    if (early)
        SecureClear(last, sizeof last);
    ClearXmmRegisters();
    return done;
}

} // namespace lumiqar

#endif
