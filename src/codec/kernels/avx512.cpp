// SPDX-License-Identifier: MIT
// The AVX-512 kernel: 16 groups per step in a 512-bit register, with the byte
// permutes of VBMI across the whole register. Encoding arranges each group's
// bytes with one permute, cuts its sextets with one multishift and maps them
// to characters with a second permute, which looks up the 64 characters held
// in a register. Decoding maps characters to sextets with a two-register
// permute over the 128 values below 128, held in two registers, which also
// marks the characters that are not of the alphabet; two multiply-adds join
// each group's sextets, and a permute packs the bytes. The permutes' control
// comes from the data, but it only selects among constants in registers: no
// table in memory is ever indexed by the data.
//
// A run that does not fill a block is loaded and stored with masked moves
// whose masks come from its length alone, so that every run is done here and
// nothing is read or written past it.
//
// The functions carry their own target attribute: the rest of the library is
// built for the baseline, and this code runs only where the processor has
// AVX512F, AVX512BW and AVX512VBMI (chosen at load, or forced by the build).
// A test-only build (LUMIQAR_AVX512_SIMDE) compiles the same code against
// portable implementations of the instructions instead, so that its logic is
// tested where the processor lacks them.
//
// This is constant-time: the only branches are on the number of groups and,
// when decoding, on whether a block is valid.
#include "kernel.h"

#if defined(LUMIQAR_HAS_AVX512_KERNEL)
#include <cstdint>

#include "ct.h"

#if defined(LUMIQAR_AVX512_SIMDE)
#include <cstring>
#define SIMDE_ENABLE_NATIVE_ALIASES
#include <simde/x86/avx512.h>
// SIMDe 0.7.4's alias of this one takes the arguments of its masked form.
#undef _mm512_madd_epi16
#define _mm512_madd_epi16 simde_mm512_madd_epi16
#define LUMIQAR_AVX512
#else
#include <immintrin.h>
#define LUMIQAR_AVX512 __attribute__((target("avx512f,avx512bw,avx512vbmi")))
// GCC 12's byte permutes pass an undefined register as the merge source of
// their unmasked forms, which its own uninitialised-use warning then reports
// wherever they are inlined.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#endif

namespace lumiqar {
namespace {

// The groups of a block: 48 bytes, 64 characters.
constexpr std::uint32_t kBlock = 16;

// The lanes of the first n bytes (n from 0 to 64), as a mask.
inline std::uint64_t FirstLanes(std::uint32_t n) { return n == 0 ? 0 : ~std::uint64_t{0} >> (64 - n); }

// 64 bytes as a register constant.
LUMIQAR_AVX512 inline __m512i Constant(const unsigned char (&bytes)[64]) { return _mm512_loadu_si512(bytes); }

// The first n bytes at p (n from 1 to 64), the other lanes of fill: a masked
// load, which reads nothing past them.
LUMIQAR_AVX512 inline __m512i LoadFirst(const unsigned char *p, std::uint32_t n, __m512i fill)
{
#if defined(LUMIQAR_AVX512_SIMDE)
    alignas(64) unsigned char lanes[64];
    _mm512_storeu_si512(lanes, fill);
    std::memcpy(lanes, p, n);
    const __m512i v = _mm512_loadu_si512(lanes);
    SecureClear(lanes, sizeof lanes);
    return v;
#else
    return _mm512_mask_loadu_epi8(fill, _cvtu64_mask64(FirstLanes(n)), p);
#endif
}

// The first n bytes of v (n from 1 to 64) to p, and nothing past them.
LUMIQAR_AVX512 inline void StoreFirst(unsigned char *p, __m512i v, std::uint32_t n)
{
#if defined(LUMIQAR_AVX512_SIMDE)
    alignas(64) unsigned char lanes[64];
    _mm512_storeu_si512(lanes, v);
    std::memcpy(p, lanes, n);
    SecureClear(lanes, sizeof lanes);
#else
    _mm512_mask_storeu_epi8(p, _cvtu64_mask64(FirstLanes(n)), v);
#endif
}

LUMIQAR_AVX512 inline __m512i Load64(const unsigned char *p) { return _mm512_loadu_si512(p); }
LUMIQAR_AVX512 inline void Store64(unsigned char *p, __m512i v) { _mm512_storeu_si512(p, v); }

// --- Encoding -------------------------------------------------------------

struct EncodeConstants {
    __m512i arrange; // kArrange, the first permute of EncodeBlock
    __m512i cuts;    // the bit offsets of its multishift
    __m512i chars;   // the 64 characters, by sextet
};

// Group i's bytes b0 b1 b2 (at 3i) to 32-bit lane i as b1 b0 b2 b1.
alignas(64) constexpr unsigned char kArrange[64] = {
    1,  0,  2,  1,  4,  3,  5,  4,  7,  6,  8,  7,  10, 9,  11, 10, 13, 12, 14, 13, 16, 15,
    17, 16, 19, 18, 20, 19, 22, 21, 23, 22, 25, 24, 26, 25, 28, 27, 29, 28, 31, 30, 32, 31,
    34, 33, 35, 34, 37, 36, 38, 37, 40, 39, 41, 40, 43, 42, 44, 43, 46, 45, 47, 46};

alignas(64) constexpr unsigned char kChars[64] = {
    'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H', 'I', 'J', 'K', 'L', 'M', 'N', 'O', 'P', 'Q', 'R', 'S', 'T', 'U', 'V',
    'W', 'X', 'Y', 'Z', 'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i', 'j', 'k', 'l', 'm', 'n', 'o', 'p', 'q', 'r',
    's', 't', 'u', 'v', 'w', 'x', 'y', 'z', '0', '1', '2', '3', '4', '5', '6', '7', '8', '9', '+', '/'};

LUMIQAR_AVX512 inline EncodeConstants MakeEncodeConstants()
{
    // Of the lane b1 b0 b2 b1 read as a 32-bit number, bits 0-15 are b0:b1
    // and bits 16-31 b1:b2, first byte highest: the first sextet is at bit
    // 10, the second at 4, the third at 22 and the fourth at 16; and 32 on
    // in the second lane of each 64 bits.
    return {Constant(kArrange), _mm512_set1_epi64(0x3036242A1016040ALL), Constant(kChars)};
}

// Sixteen groups' bytes (the first 48 of x) to their 64 characters. The
// multishift leaves two bits of the group above each sextet, which the
// permute ignores: it looks at the low six bits of its control alone.
//
// MemorySanitizer passes the shadow of the first permute and of the
// multishift through in place, byte by byte, where the bytes move: in its
// validation build FollowPermute and FollowWithin<64> (ct.h) mark what the
// tool would lose. The second permute, a lookup whose control is the secret,
// the tool follows as it is.
LUMIQAR_AVX512 inline __m512i EncodeBlock(__m512i x, const EncodeConstants &k)
{
    const __m512i arranged = FollowPermute(_mm512_permutexvar_epi8(k.arrange, x), x, kArrange);
    const __m512i sextets = FollowWithin<64>(_mm512_multishift_epi64_epi8(k.cuts, arranged), arranged);
    return _mm512_permutexvar_epi8(sextets, k.chars);
}

// A step of n whole blocks: n * 48 bytes at in, read as 64 bytes each (the
// run going on for at least 16 bytes past them), to n * 64 characters at
// out.
template <unsigned kBlocks>
LUMIQAR_AVX512 inline void EncodeWhole(unsigned char *out, const unsigned char *in, const EncodeConstants &k)
{
    __m512i x[kBlocks];
    for (unsigned i = 0; i < kBlocks; ++i)
        x[i] = Load64(in + 48 * i);
    for (unsigned i = 0; i < kBlocks; ++i)
        Store64(out + 64 * i, EncodeBlock(x[i], k));
}

// --- Decoding -------------------------------------------------------------

struct DecodeConstants {
    __m512i low, high; // the sextets of the characters 0-63 and 64-127, 0x80 where none
    __m512i pack;      // the permute of the bytes, 3 per group, to the front
};

constexpr unsigned char kNone = 0x80;

// Characters 0-63: "+" (43), "/" (47) and the digits (48-57).
alignas(64) constexpr unsigned char kLowSextets[64] = {
    kNone, kNone, kNone, kNone, kNone, kNone, kNone, kNone, kNone, kNone, kNone, kNone, kNone,
    kNone, kNone, kNone, kNone, kNone, kNone, kNone, kNone, kNone, kNone, kNone, kNone, kNone,
    kNone, kNone, kNone, kNone, kNone, kNone, kNone, kNone, kNone, kNone, kNone, kNone, kNone,
    kNone, kNone, kNone, kNone, 62,    kNone, kNone, kNone, 63,    52,    53,    54,    55,
    56,    57,    58,    59,    60,    61,    kNone, kNone, kNone, kNone, kNone, kNone};

// Characters 64-127: the capitals (65-90) and the small letters (97-122).
alignas(64) constexpr unsigned char kHighSextets[64] = {
    kNone, 0,     1,     2,     3,     4,     5,     6,     7,     8,     9,     10,    11,
    12,    13,    14,    15,    16,    17,    18,    19,    20,    21,    22,    23,    24,
    25,    kNone, kNone, kNone, kNone, kNone, kNone, 26,    27,    28,    29,    30,    31,
    32,    33,    34,    35,    36,    37,    38,    39,    40,    41,    42,    43,    44,
    45,    46,    47,    48,    49,    50,    51,    kNone, kNone, kNone, kNone, kNone};

// Byte 3i + j of the output from byte 2 - j of 32-bit lane i, the group's
// value lowest byte first.
alignas(64) constexpr unsigned char kPack[64] = {
    2,  1,  0,  6,  5,  4,  10, 9,  8,  14, 13, 12, 18, 17, 16, 22, 21, 20, 26, 25, 24, 30,
    29, 28, 34, 33, 32, 38, 37, 36, 42, 41, 40, 46, 45, 44, 50, 49, 48, 54, 53, 52, 58, 57,
    56, 62, 61, 60, 0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0};

LUMIQAR_AVX512 inline DecodeConstants MakeDecodeConstants()
{
    return {Constant(kLowSextets), Constant(kHighSextets), Constant(kPack)};
}

// A block's characters to their sextets; in *mark, a byte per character
// whose top bit is set exactly when it is not one of the alphabet's: the
// permute looks at the low seven bits alone, so a character from 128 up has
// its own top bit to mark it, and one below 128 that is not of the alphabet
// looks up 0x80. A bad character gets some value, never stored.
LUMIQAR_AVX512 inline __m512i CharsToSextets(__m512i c, const DecodeConstants &k, __m512i &mark)
{
    const __m512i s = _mm512_permutex2var_epi8(k.low, c, k.high);
    mark = _mm512_or_si512(c, s);
    return s;
}

// Whether any byte of mark has its top bit set: the one decision on a
// block's validity, taken as a single bit. The lanes' bits stay in a mask
// register; a test of it (kortest) gives the bit.
//
// In the MemorySanitizer validation build the bit goes through
// DeclassifyAny, from the two halves of the lanes' mask joined, so that the
// check program is told when it arrives defined (the tool blind to it).
LUMIQAR_AVX512 inline bool Bad(__m512i mark)
{
#if defined(LUMIQAR_CT_VALIDATION_MSAN)
    const std::uint64_t lanes = _cvtmask64_u64(_mm512_movepi8_mask(mark));
    return DeclassifyAny(static_cast<std::uint32_t>(lanes) | static_cast<std::uint32_t>(lanes >> 32)) != 0;
#else
#if defined(LUMIQAR_AVX512_SIMDE)
    const std::uint32_t good = _mm512_movepi8_mask(mark) == 0;
#else
    const __mmask64 bad = _mm512_movepi8_mask(mark);
    const std::uint32_t good = _kortestz_mask64_u8(bad, bad);
#endif
    return Declassify(good) == 0;
#endif
}

// Per 32-bit lane of a block's sextets, s0 s1 s2 s3 to the group's value
// (s0 << 18) | (s1 << 12) | (s2 << 6) | s3, lowest byte first.
//
// MemorySanitizer reports the 512-bit multiply-adds whenever their input is
// undefined, although they are constant time: in its validation build they
// are given the sextets made defined (HideFromTool), and each 32-bit value
// is then marked undefined where any bit of its lane's sextets is
// (FollowWithin<32>). Elsewhere both compile to nothing.
LUMIQAR_AVX512 inline __m512i SextetsToValues(__m512i s)
{
    __m512i input = s;
    HideFromTool(input);
    const __m512i pairs = _mm512_maddubs_epi16(input, _mm512_set1_epi32(0x01400140));
    return FollowWithin<32>(_mm512_madd_epi16(pairs, _mm512_set1_epi32(0x00011000)), s);
}

// A block's sextets to its 48 bytes, at the front of the register: the three
// bytes of each group's value, most significant first, packed. (The tool
// follows the permute in place, as in EncodeBlock: FollowPermute.)
LUMIQAR_AVX512 inline __m512i SextetsToBytes(__m512i s, const DecodeConstants &k)
{
    const __m512i values = SextetsToValues(s);
    return FollowPermute(_mm512_permutexvar_epi8(k.pack, values), values, kPack);
}

// The 192 bytes of four blocks as three registers of 64: register m from the
// values of blocks m and m + 1 (a two-register permute; 64 and up in its
// control picks the second), so that they are stored with three whole
// stores, which never cross more cache lines than the bytes they hold.
struct JoinFour {
    unsigned char control[3][64];
};

constexpr JoinFour MakeJoinFour()
{
    JoinFour t{};
    for (unsigned m = 0; m < 3; ++m) {
        for (unsigned i = 0; i < 64; ++i) {
            const unsigned byte = 64 * m + i, group = byte / 3;
            const unsigned block = group / kBlock, from = 4 * (group % kBlock) + 2 - byte % 3;
            t.control[m][i] = static_cast<unsigned char>(64 * (block - m) + from);
        }
    }
    return t;
}

alignas(64) constexpr JoinFour kJoinFour = MakeJoinFour();

// A step of n whole blocks, n * 64 characters at in to n * 48 bytes at out,
// with one decision: every block is read and tested before anything is
// stored, and nothing is stored when any is bad. Four blocks are stored as
// three whole registers (JoinFour); else each block but the last is stored
// as 64 bytes, of which the last 16 lie where the next block's bytes go
// next. Returns whether the step was good.
template <unsigned kBlocks>
LUMIQAR_AVX512 inline bool DecodeWhole(unsigned char *out, const unsigned char *in, const DecodeConstants &k)
{
    __m512i s[kBlocks], mark[kBlocks];
    for (unsigned i = 0; i < kBlocks; ++i)
        s[i] = CharsToSextets(Load64(in + 64 * i), k, mark[i]);
    __m512i any = mark[0];
    for (unsigned i = 1; i < kBlocks; ++i)
        any = _mm512_or_si512(any, mark[i]);
    if (Bad(any))
        return false;
    if constexpr (kBlocks == 4) {
        __m512i v[kBlocks];
        for (unsigned i = 0; i < kBlocks; ++i)
            v[i] = SextetsToValues(s[i]);
        for (unsigned m = 0; m < 3; ++m)
            Store64(out + 64 * m, _mm512_permutex2var_epi8(v[m], Constant(kJoinFour.control[m]), v[m + 1]));
    } else {
        for (unsigned i = 0; i + 1 < kBlocks; ++i)
            Store64(out + 48 * i, SextetsToBytes(s[i], k));
        StoreFirst(out + 48 * (kBlocks - 1), SextetsToBytes(s[kBlocks - 1], k), 48);
    }
    return true;
}

// Decodes the last 1 to 32 groups of a run as one step: a block of up to 16,
// and a second one of the rest, both read (masked where they are short)
// before anything is stored, with one decision for both; when it is bad, the
// first alone. The masked-off lanes hold "A", which is good. Returns the
// groups decoded.
LUMIQAR_AVX512 inline std::uint32_t DecodeLast(unsigned char *out, const unsigned char *in, std::uint32_t rest,
                                               const DecodeConstants &k)
{
    const std::uint32_t first = rest < kBlock ? rest : kBlock;
    const std::uint32_t second = rest - first;
    const __m512i fill = _mm512_set1_epi8('A');
    __m512i mark0, mark1 = _mm512_setzero_si512();
    __m512i s1 = fill;
    const __m512i s0 = CharsToSextets(LoadFirst(in, 4 * first, fill), k, mark0);
    if (second != 0)
        s1 = CharsToSextets(LoadFirst(in + 64, 4 * second, fill), k, mark1);
    if (!Bad(_mm512_or_si512(mark0, mark1))) {
        StoreFirst(out, SextetsToBytes(s0, k), 3 * first);
        if (second != 0)
            StoreFirst(out + 48, SextetsToBytes(s1, k), 3 * second);
        return rest;
    }
    if (Bad(mark0))
        return 0;
    StoreFirst(out, SextetsToBytes(s0, k), 3 * first);
    return first;
}

// Zeroes every vector register the kernel can have used and every mask
// register: nothing of the data stays behind. On x86-64 the build keeps the
// compiler to zmm0-15 (LUMIQAR_AVX512_ZMM0_15); without that, zmm16-31 are
// zeroed too. A VEX or EVEX zeroing of an xmm register zeroes the whole zmm
// register, and costs next to nothing; vzeroall, which does the same for
// zmm0-15 only (not zmm16-31, nor the mask registers), costs many times more
// on some processors. The compiler is told of every register, so that where a
// convention has the caller keep some (xmm6-15 on 64-bit Windows) it saves
// and restores those as for any other use.
#define LUMIQAR_ZERO(r) "vpxord %%xmm" #r ", %%xmm" #r ", %%xmm" #r "\n\t"
#define LUMIQAR_ZERO_8(a, b, c, d, e, f, g, h) \
    LUMIQAR_ZERO(a) LUMIQAR_ZERO(b) LUMIQAR_ZERO(c) LUMIQAR_ZERO(d) LUMIQAR_ZERO(e) LUMIQAR_ZERO(f) LUMIQAR_ZERO(g) LUMIQAR_ZERO(h)
#define LUMIQAR_XMM_8(a, b, c, d, e, f, g, h) \
    "xmm" #a, "xmm" #b, "xmm" #c, "xmm" #d, "xmm" #e, "xmm" #f, "xmm" #g, "xmm" #h
LUMIQAR_AVX512 inline void ClearVectors()
{
#if !defined(LUMIQAR_AVX512_SIMDE)
    __asm__ __volatile__(LUMIQAR_ZERO_8(0, 1, 2, 3, 4, 5, 6, 7) : : : LUMIQAR_XMM_8(0, 1, 2, 3, 4, 5, 6, 7));
#if defined(__x86_64__)
    __asm__ __volatile__(LUMIQAR_ZERO_8(8, 9, 10, 11, 12, 13, 14, 15) : : : LUMIQAR_XMM_8(8, 9, 10, 11, 12, 13, 14, 15));
#if !defined(LUMIQAR_AVX512_ZMM0_15)
    __asm__ __volatile__(LUMIQAR_ZERO_8(16, 17, 18, 19, 20, 21, 22, 23) LUMIQAR_ZERO_8(24, 25, 26, 27, 28, 29, 30, 31)
                         :
                         :
                         : LUMIQAR_XMM_8(16, 17, 18, 19, 20, 21, 22, 23), LUMIQAR_XMM_8(24, 25, 26, 27, 28, 29, 30, 31));
#endif
#endif
    __asm__ __volatile__("kxorq %%k0, %%k0, %%k0\n\tkxorq %%k1, %%k1, %%k1\n\tkxorq %%k2, %%k2, %%k2\n\t"
                         "kxorq %%k3, %%k3, %%k3\n\tkxorq %%k4, %%k4, %%k4\n\tkxorq %%k5, %%k5, %%k5\n\t"
                         "kxorq %%k6, %%k6, %%k6\n\tkxorq %%k7, %%k7, %%k7\n\tvzeroupper"
                         :
                         :
                         : "k0", "k1", "k2", "k3", "k4", "k5", "k6", "k7");
#endif
}
#undef LUMIQAR_XMM_8
#undef LUMIQAR_ZERO_8
#undef LUMIQAR_ZERO

} // namespace

LUMIQAR_AVX512 std::uint32_t EncodeGroupsAvx512(unsigned char *out, const unsigned char *in, std::uint32_t groups)
{
    if (groups == 0)
        return 0;
    const EncodeConstants k = MakeEncodeConstants();
    std::uint32_t rest = groups;
    // Steps of four blocks, then of one, each block read whole, 64 bytes of
    // which the last 16 are the next block's, while the run goes on for
    // those; then the rest, one or two blocks read as far as the run goes.
    for (; rest >= 4 * kBlock + 6; rest -= 4 * kBlock, in += 4 * 48, out += 4 * 64)
        EncodeWhole<4>(out, in, k);
    for (; rest >= kBlock + 6; rest -= kBlock, in += 48, out += 64)
        EncodeWhole<1>(out, in, k);
    for (std::uint32_t n; rest != 0; rest -= n, in += 3 * n, out += 4 * n) {
        n = rest < kBlock ? rest : kBlock;
        StoreFirst(out, EncodeBlock(LoadFirst(in, 3 * n, _mm512_setzero_si512()), k), 4 * n);
    }
    ClearVectors();
    return groups;
}

// Steps of four blocks, then pairs, with one decision each while more than
// two blocks are left; a bad step is taken again in steps of fewer blocks,
// down to one, so that the good blocks before a bad one are still stored.
// Then the last 1 to 32 groups as one step (DecodeLast).
//
// Decoding in place, the output lies over the text (or starts before it),
// and a block must not read text that an earlier step's bytes have
// overwritten. Those end at 3 * done, the text of the step starts at
// 4 * done, and every block of a step is read before anything is stored.
LUMIQAR_AVX512 std::uint32_t DecodeGroupsAvx512(unsigned char *out, const unsigned char *in, std::uint32_t groups)
{
    if (groups == 0)
        return 0;
    const DecodeConstants k = MakeDecodeConstants();
    std::uint32_t rest = groups;
    for (; rest > 4 * kBlock && DecodeWhole<4>(out, in, k); rest -= 4 * kBlock, in += 4 * 64, out += 4 * 48) {
    }
    for (; rest > 2 * kBlock; rest -= 2 * kBlock, in += 2 * 64, out += 2 * 48) {
        if (!DecodeWhole<2>(out, in, k)) {
            const std::uint32_t done = groups - rest + (DecodeWhole<1>(out, in, k) ? kBlock : 0);
            ClearVectors();
            return done;
        }
    }
    const std::uint32_t done = groups - rest + DecodeLast(out, in, rest, k);
    ClearVectors();
    return done;
}

} // namespace lumiqar

#endif
