// SPDX-License-Identifier: MIT
// The SSE2 kernel: 16 characters per step in a 128-bit register, for every
// x86 processor the library supports (SSE2 is the baseline of 64-bit x86 and
// of every supported 32-bit Windows). Characters are mapped and tested lane
// by lane with comparisons, masks and additions; bytes are moved into place
// with loads and stores at fixed offsets, shifts, masks, unpacks and constant
// word shuffles. SSE2 has no byte shuffle, and no table is ever indexed by
// the data.
//
// The functions carry their own target attribute, so that the file builds
// the same with or without -msse2 (32-bit targets default to no SSE2).
//
// This is constant-time: the only branches are on the number of groups and,
// when decoding, on whether a block is valid.
#include "kernel.h"

#if defined(LUMIQAR_HAS_SSE2_KERNEL)
#include <emmintrin.h>

#include <cstdint>
#include <cstring>

#include "clear_xmm.h"
#include "ct.h"

#define LUMIQAR_SSE2 __attribute__((target("sse2")))

namespace lumiqar {
namespace {

constexpr std::uint32_t kBlockGroups = 4;

// Where a block starts: blocks follow one another, except that the last one
// ends with the run (it may overlap the one before it; the shared groups are
// converted twice to the same result).
inline std::uint32_t BlockStart(std::uint32_t next, std::uint32_t groups)
{
    return next + kBlockGroups <= groups ? next : groups - kBlockGroups;
}

// a > b, signed, lane by lane, as one pcmpgtb: written out, because the
// optimiser turns a comparison with a constant into its complement and a
// second comparison to undo it.
//
// The MemorySanitizer validation build (ct.h) takes the intrinsic of the same
// instruction instead: the tool would report the assembly given secret lanes
// and take its result for public, while it follows the comparison.
LUMIQAR_SSE2 inline __m128i GreaterThan(__m128i a, __m128i b)
{
#if defined(LUMIQAR_CT_VALIDATION_MSAN)
    return _mm_cmpgt_epi8(a, b);
#else
    __asm__("pcmpgtb %1, %0" : "+x"(a) : "xm"(b));
    return a;
#endif
}

// --- Encoding -------------------------------------------------------------

// Four bytes at p in the low lane of a register.
LUMIQAR_SSE2 inline __m128i Load4(const unsigned char *p)
{
    int x;
    std::memcpy(&x, p, 4);
    return _mm_cvtsi32_si128(x);
}

// Four 32-bit lanes, one per group, from one four-byte load each: lane g
// holds the four bytes at in - 1 + 3 * g, its group's bytes b0 b1 b2 in its
// upper three bytes. first is lane 0; each of the others is read from the
// byte before its group, the last byte of the group before.
LUMIQAR_SSE2 inline __m128i GatherGroups(__m128i first, const unsigned char *in)
{
    const __m128i low = _mm_unpacklo_epi32(first, Load4(in + 2));
    const __m128i high = _mm_unpacklo_epi32(Load4(in + 5), Load4(in + 8));
    return _mm_unpacklo_epi64(low, high);
}

// The groups of a block that has a byte of the run before it: reads the
// 13 bytes from in - 1.
LUMIQAR_SSE2 inline __m128i LoadGroupsAfter(const unsigned char *in)
{
    return GatherGroups(Load4(in - 1), in);
}

// The groups of the first block of the run: reads exactly its 12 bytes, lane
// 0 shifted into place.
LUMIQAR_SSE2 inline __m128i LoadFirstGroups(const unsigned char *in)
{
    return GatherGroups(_mm_slli_epi32(Load4(in), 8), in);
}

// Per 32-bit lane x | b0 << 8 | b1 << 16 | b2 << 24 (x any byte), the four
// sextets in character order, one per byte. The 16-bit multiplications shift
// the two halves of a lane by different amounts at once.
LUMIQAR_SSE2 inline __m128i CutSextets(__m128i v)
{
    // s0 = b0 >> 2 and the low two bits of s2 (b2 >> 6): nothing else is
    // left in the high halves of the products.
    const __m128i right = FollowWithin16(_mm_mulhi_epu16(v, _mm_set1_epi32(0x00040040)), v);
    // The low two bits of b0 to the top of s1, the low four of b1 to the
    // top of s2.
    const __m128i left = _mm_and_si128(_mm_mullo_epi16(v, _mm_set1_epi32(0x00040010)), _mm_set1_epi32(0x003C3000));
    // s3 = b2 & 63 is in place already; the top four bits of b1 to the
    // bottom of s1.
    const __m128i s3 = _mm_and_si128(v, _mm_set1_epi32(0x3F000000));
    const __m128i s1 = _mm_and_si128(_mm_srli_epi32(v, 12), _mm_set1_epi32(0x00000F00));
    return _mm_or_si128(_mm_or_si128(right, left), _mm_or_si128(s3, s1));
}

// Sextets to characters, lane by lane, by the chain of the alphabet: below
// 26 add 65; below 52 add 71; below 62 subtract 4; 62 is "+" (43), 63 is
// "/" (47). Every link is a comparison mask and an addition.
LUMIQAR_SSE2 inline __m128i SextetsToChars(__m128i s)
{
    __m128i c = _mm_add_epi8(s, _mm_set1_epi8(65));
    c = _mm_add_epi8(c, _mm_and_si128(_mm_cmpgt_epi8(s, _mm_set1_epi8(25)), _mm_set1_epi8(6)));
    c = _mm_add_epi8(c, _mm_and_si128(_mm_cmpgt_epi8(s, _mm_set1_epi8(51)), _mm_set1_epi8(-75)));
    c = _mm_add_epi8(c, _mm_and_si128(_mm_cmpgt_epi8(s, _mm_set1_epi8(61)), _mm_set1_epi8(-15)));
    c = _mm_add_epi8(c, _mm_and_si128(_mm_cmpgt_epi8(s, _mm_set1_epi8(62)), _mm_set1_epi8(3)));
    return c;
}

// Four groups, loaded as above, to 16 characters at out.
LUMIQAR_SSE2 inline void EncodeGroups(unsigned char *out, __m128i groups)
{
    _mm_storeu_si128(reinterpret_cast<__m128i *>(out), SextetsToChars(CutSextets(groups)));
}

// --- Decoding -------------------------------------------------------------

// Mask: c lies outside [lo, lo + n), lane by lane. The addition moves the
// range to the bottom of the signed bytes, so one comparison tests it.
LUMIQAR_SSE2 inline __m128i OutsideRange(__m128i c, int lo, int n)
{
    const __m128i moved = _mm_add_epi8(c, _mm_set1_epi8(static_cast<char>(128 - lo)));
    return GreaterThan(moved, _mm_set1_epi8(static_cast<char>(-128 + n - 1)));
}

// The addend of a class of characters where the mask says c is outside it,
// 0 elsewhere.
LUMIQAR_SSE2 inline __m128i AddendInside(__m128i outside, int addend)
{
    return _mm_andnot_si128(outside, _mm_set1_epi8(static_cast<char>(addend)));
}

// The addend where the mask is set, 0 elsewhere.
LUMIQAR_SSE2 inline __m128i AddendWhere(__m128i mask, int addend)
{
    return _mm_and_si128(mask, _mm_set1_epi8(static_cast<char>(addend)));
}

// Characters to sextets, lane by lane: each class of the alphabet has its
// own addend, "A" to "Z" -65, "a" to "z" -71, "0" to "9" 4, "+" 19 and "/"
// 16. The classes do not overlap and no addend is 0, so the addends combine
// with or, and a lane whose addend is 0 holds a character outside the
// alphabet. bad gets the mask of those lanes. This is constant-time.
LUMIQAR_SSE2 inline __m128i CharsToSextets(__m128i c, __m128i &bad)
{
    const __m128i letters = _mm_or_si128(AddendInside(OutsideRange(c, 'A', 26), -'A'),
                                         AddendInside(OutsideRange(c, 'a', 26), 26 - 'a'));
    const __m128i digits = AddendInside(OutsideRange(c, '0', 10), 52 - '0');
    const __m128i symbols = _mm_or_si128(AddendWhere(_mm_cmpeq_epi8(c, _mm_set1_epi8('+')), 62 - '+'),
                                         AddendWhere(_mm_cmpeq_epi8(c, _mm_set1_epi8('/')), 63 - '/'));
    const __m128i addend = _mm_or_si128(_mm_or_si128(letters, digits), symbols);
    bad = _mm_cmpeq_epi8(addend, _mm_setzero_si128());
    return _mm_add_epi8(c, addend);
}

// Per 32-bit lane, four sextets (s0 in the low byte) to the group's three
// bytes, most significant first, in the lane's upper three bytes.
LUMIQAR_SSE2 inline __m128i JoinSextets(__m128i s)
{
    // 16-bit halves: s0 << 6 | s1 and s2 << 6 | s3.
    const __m128i pairs =
        _mm_or_si128(_mm_slli_epi16(_mm_and_si128(s, _mm_set1_epi16(0x003F)), 6), _mm_srli_epi16(s, 8));
    // (s0 << 18) | (s1 << 12) | (s2 << 6) | s3, low byte first.
    const __m128i value = _mm_madd_epi16(pairs, _mm_set1_epi32(0x00011000));
    // Reverse the bytes of each lane: swap its halves, then the bytes of each.
    const __m128i swapped = _mm_shufflehi_epi16(_mm_shufflelo_epi16(value, 0xB1), 0xB1);
    return _mm_or_si128(_mm_slli_epi16(swapped, 8), _mm_srli_epi16(swapped, 8));
}

// The upper three bytes of each 32-bit lane, the two lanes of each 64-bit
// half packed into its low six bytes; its top two bytes are 0.
LUMIQAR_SSE2 inline __m128i PackBytes(__m128i v)
{
    return _mm_or_si128(_mm_and_si128(_mm_srli_epi64(v, 8), _mm_set1_epi64x(0x0000000000FFFFFF)),
                        _mm_and_si128(_mm_srli_epi64(v, 16), _mm_set1_epi64x(0x0000FFFFFF000000)));
}

// Four groups: 16 characters at in to their 12 bytes, six at the start of
// each half of *bytes; the result tells whether all the characters are good.
LUMIQAR_SSE2 inline bool ConvertBlock(const unsigned char *in, __m128i &bytes)
{
    __m128i bad;
    const __m128i s = CharsToSextets(_mm_loadu_si128(reinterpret_cast<const __m128i *>(in)), bad);
    bytes = PackBytes(JoinSextets(s));
    return DeclassifyAny(static_cast<std::uint32_t>(_mm_movemask_epi8(bad))) == 0;
}

// Two blocks, eight groups: 32 characters at in to the bytes of the first
// block in *first and of the second in *second, as ConvertBlock. One decision
// for the pair: the result tells whether all 32 characters are good.
LUMIQAR_SSE2 inline bool ConvertPair(const unsigned char *in, __m128i &first, __m128i &second)
{
    __m128i bad0, bad1;
    const __m128i s0 = CharsToSextets(_mm_loadu_si128(reinterpret_cast<const __m128i *>(in)), bad0);
    const __m128i s1 = CharsToSextets(_mm_loadu_si128(reinterpret_cast<const __m128i *>(in + 16)), bad1);
    first = PackBytes(JoinSextets(s0));
    second = PackBytes(JoinSextets(s1));
    return DeclassifyAny(static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_or_si128(bad0, bad1)))) == 0;
}

// Four bytes from the low lane of v to p.
LUMIQAR_SSE2 inline void Store4(unsigned char *p, __m128i v)
{
    const int x = _mm_cvtsi128_si32(v);
    std::memcpy(p, &x, 4);
}

// The 12 bytes of a converted block to out, exactly those: the first half's
// eight bytes (the last two of them 0), then the second half's six as two
// overlapping four-byte stores over them.
LUMIQAR_SSE2 inline void StoreBlock(unsigned char *out, __m128i bytes)
{
    _mm_storel_epi64(reinterpret_cast<__m128i *>(out), bytes);
    const __m128i high = _mm_srli_si128(bytes, 8);
    Store4(out + 6, high);
    Store4(out + 8, _mm_srli_si128(high, 2));
}

} // namespace

// The first block reads exactly its own bytes; every later one also the byte
// before it, which is in the run.
LUMIQAR_SSE2 std::uint32_t EncodeGroupsSse2(unsigned char *out, const unsigned char *in, std::uint32_t groups)
{
    if (groups < kBlockGroups)
        return 0;
    EncodeGroups(out, LoadFirstGroups(in));
    for (std::uint32_t done = kBlockGroups; done < groups;) {
        const std::uint32_t at = BlockStart(done, groups);
        EncodeGroups(out + 4 * at, LoadGroupsAfter(in + 3 * at));
        done = at + kBlockGroups;
    }
    ClearXmmRegisters();
    return groups;
}

// The last block of a run that is not a whole number of blocks overlaps the
// one before it. It is converted first and stored last, once every block
// before it has proved valid: so no block reads text that an earlier block's
// bytes have overwritten when the output lies over the text (decoding in
// place), and a bad group earlier still stops the run first. Its bytes wait
// in memory of their own, cleared at the end.
LUMIQAR_SSE2 std::uint32_t DecodeGroupsSse2(unsigned char *out, const unsigned char *in, std::uint32_t groups)
{
    if (groups < kBlockGroups)
        return 0;
    const std::uint32_t whole = groups - groups % kBlockGroups;
    const std::uint32_t lastAt = groups - kBlockGroups;
    unsigned char last[3 * kBlockGroups];
    __m128i bytes;
    bool lastValid = false;
    if (whole != groups) {
        lastValid = ConvertBlock(in + 4 * lastAt, bytes);
        StoreBlock(last, bytes);
    }
    std::uint32_t done = 0;
    __m128i second;
    for (; done + 2 * kBlockGroups <= whole && ConvertPair(in + 4 * done, bytes, second); done += 2 * kBlockGroups) {
        StoreBlock(out + 3 * done, bytes);
        StoreBlock(out + 3 * done + 3 * kBlockGroups, second);
    }
    if (done + kBlockGroups <= whole && ConvertBlock(in + 4 * done, bytes)) {
        StoreBlock(out + 3 * done, bytes);
        done += kBlockGroups;
    }
    if (done == whole && lastValid) {
        std::memcpy(out + 3 * lastAt, last, sizeof last);
        done = groups;
    }
    SecureClear(last, sizeof last);
    ClearXmmRegisters();
    return done;
}

} // namespace lumiqar

#endif
