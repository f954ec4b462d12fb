// SPDX-License-Identifier: MIT
// The AVX2 kernel: 32 characters per step in a 256-bit register. Characters
// are mapped and tested lane by lane with a few arithmetic steps and byte
// shuffles that look up constants held in registers: the shuffle's control
// comes from the data, but it only selects among the 16 bytes of a register
// lane, so no table in memory is ever indexed by the data. Runs shorter than
// a 256-bit block take 128-bit blocks of the same instructions.
//
// The functions carry their own target attribute: the rest of the library is
// built for the baseline, and this code runs only where the processor has
// AVX2 (chosen at load, or forced by the build).
//
// This is constant-time: the only branches are on the number of groups and,
// when decoding, on whether a block is valid.
#include "kernel.h"

#if defined(LUMIQAR_HAS_AVX2_KERNEL)
#include <immintrin.h>

#include <cstdint>

#include "ct.h"

#define LUMIQAR_AVX2 __attribute__((target("avx2")))

namespace lumiqar {
namespace {

// Where a block of `size` groups starts: blocks follow one another, except
// that the last one ends with the run (it may overlap the one before it; the
// shared groups are converted twice to the same result).
inline std::uint32_t BlockStart(std::uint32_t next, std::uint32_t size, std::uint32_t groups)
{
    return next + size <= groups ? next : groups - size;
}

// A constant in every byte lane. The constants are left to the optimiser,
// which makes each of them once per call or, under register pressure, loads
// it from the program's constants where it is used: never from an address
// that depends on the data.
LUMIQAR_AVX2 inline __m256i Splat(int v) { return _mm256_set1_epi8(static_cast<char>(v)); }

// A constant in every 32-bit lane, as Splat.
LUMIQAR_AVX2 inline __m256i Splat32(std::uint32_t v) { return _mm256_set1_epi32(static_cast<int>(v)); }

// --- Encoding -------------------------------------------------------------

// The constants of the encoding steps.
struct EncodeConstants {
    __m256i cut[4];  // the multipliers, lanes and mask of CutSextets
    __m256i digits;  // 51: what is left of a sextet above it is its place from "0" on
    __m256i letters; // 25: the last capital
    __m256i offsets; // per row of SextetsToChars, what its sextets are added to
};

// The same 16 bytes in both 128-bit lanes, as one shuffle looks them up.
LUMIQAR_AVX2 inline __m256i Rows(char r0, char r1, char r2, char r3, char r4, char r5, char r6, char r7, char r8,
                                 char r9, char r10, char r11, char r12, char r13, char r14, char r15)
{
    return _mm256_setr_epi8(r0, r1, r2, r3, r4, r5, r6, r7, r8, r9, r10, r11, r12, r13, r14, r15, //
                            r0, r1, r2, r3, r4, r5, r6, r7, r8, r9, r10, r11, r12, r13, r14, r15);
}

LUMIQAR_AVX2 inline EncodeConstants MakeEncodeConstants()
{
    constexpr char digit = '0' - 52;
    return {{Splat32(0x04000040), Splat32(0x01000010), Splat32(0xFF00FF00), Splat(0x3F)},
            Splat(51),
            Splat(25),
            Rows('A', 'a' - 26, digit, digit, digit, digit, digit, digit, digit, digit, digit, digit, '+' - 62,
                 '/' - 63, 0, 0)};
}

// Per 32-bit lane, the group's bytes b0 b1 b2 arranged as b1 b0 b2 b1, from
// which the four sextets are cut with two multiplications by powers of two,
// one taking the high halves of the 16-bit products, one the low halves: of
// b0:b1, shifted right by 10 the first sextet lands in byte 0 and shifted
// left by 4 the second in byte 1; of b1:b2, shifted right by 6 the third
// lands in byte 2 and shifted left by 8 the fourth in byte 3. A blend takes
// bytes 0 and 2 from the first product, 1 and 3 from the second, and a mask
// clears the two bits above each sextet, which hold other bits of the group.
LUMIQAR_AVX2 inline __m256i CutSextets(__m256i x, const EncodeConstants &k)
{
    const __m256i high = _mm256_mulhi_epu16(x, k.cut[0]);
    const __m256i low = _mm256_mullo_epi16(x, k.cut[1]);
    return _mm256_and_si256(_mm256_blendv_epi8(high, low, k.cut[2]), k.cut[3]);
}

// Sextets to characters, lane by lane: each sextet plus the offset of its
// row, looked up with one shuffle. The row is what is left of the sextet
// above 51 (0 up to 51, 1 to 10 for the digits, 11 for 62, 12 for 63),
// subtracting with saturation, plus 1 from 26 up (a comparison's -1
// subtracted): 0 for the capitals, 1 for the small letters, 2 to 11 for the
// digits, 12 for "+" and 13 for "/". The comparison is signed, the sextets
// below 64. This is constant-time.
LUMIQAR_AVX2 inline __m256i SextetsToChars(__m256i s, const EncodeConstants &k)
{
    const __m256i row = _mm256_sub_epi8(_mm256_subs_epu8(s, k.digits), _mm256_cmpgt_epi8(s, k.letters));
    return _mm256_add_epi8(s, _mm256_shuffle_epi8(k.offsets, row));
}

// The 32 characters of eight groups' sextets to out.
LUMIQAR_AVX2 inline void StoreChars8(unsigned char *out, __m256i sextets, const EncodeConstants &k)
{
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(out), SextetsToChars(sextets, k));
}

// Eight groups: 24 bytes at in to 32 characters at out. Reads exactly those
// bytes: the low half comes from in (bytes 0-11 used), the high half from
// in + 8 (bytes 12-23, at 4-15).
LUMIQAR_AVX2 inline void EncodeBlock8(unsigned char *out, const unsigned char *in, const EncodeConstants &k)
{
    const __m128i lo = _mm_loadu_si128(reinterpret_cast<const __m128i *>(in));
    const __m128i hi = _mm_loadu_si128(reinterpret_cast<const __m128i *>(in + 8));
    const __m256i x = _mm256_inserti128_si256(_mm256_castsi128_si256(lo), hi, 1);
    const __m256i spread = _mm256_shuffle_epi8(x, _mm256_setr_epi8(1, 0, 2, 1, 4, 3, 5, 4, 7, 6, 8, 7, 10, 9, 11, 10, //
                                                                   5, 4, 6, 5, 8, 7, 9, 8, 11, 10, 12, 11, 14, 13, 15, 14));
    StoreChars8(out, CutSextets(spread, k), k);
}

// The sextets of eight groups as EncodeBlock8 cuts them, from one load of 32
// bytes from in - 4 (bytes 0-11 at 4-15 of the low half, 12-23 at 0-11 of the
// high half). Reads 4 bytes on either side of the block: only for a block
// with at least that much of the run before and after it.
LUMIQAR_AVX2 inline __m256i InnerSextets8(const unsigned char *in, const EncodeConstants &k)
{
    const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(in - 4));
    return CutSextets(_mm256_shuffle_epi8(x, _mm256_setr_epi8(5, 4, 6, 5, 8, 7, 9, 8, 11, 10, 12, 11, 14, 13, 15, 14, //
                                                              1, 0, 2, 1, 4, 3, 5, 4, 7, 6, 8, 7, 10, 9, 11, 10)),
                      k);
}

// Four groups: 12 bytes at in to 16 characters at out, in the low halves of
// the same steps. Reads exactly those bytes (8 at in, 8 at in + 4).
LUMIQAR_AVX2 inline void EncodeBlock4(unsigned char *out, const unsigned char *in, const EncodeConstants &k)
{
    const __m128i a = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(in));
    const __m128i b = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(in + 4));
    const __m128i x = _mm_unpacklo_epi64(a, b); // bytes 0-7, then 4-11
    const __m128i spread =
        _mm_shuffle_epi8(x, _mm_setr_epi8(1, 0, 2, 1, 4, 3, 5, 4, 11, 10, 12, 11, 14, 13, 15, 14));
    const __m256i c = SextetsToChars(CutSextets(_mm256_castsi128_si256(spread), k), k);
    _mm_storeu_si128(reinterpret_cast<__m128i *>(out), _mm256_castsi256_si128(c));
}

// --- Decoding -------------------------------------------------------------

// The constants of the tests, the mapping, the joining of sextets and the
// arrangement of the bytes for the stores.
struct DecodeConstants {
    __m256i nibble;                  // 0x0F
    __m256i lowClasses, highClasses; // the validity lookups of CharsToSextets
    __m256i offsets;                 // per row of CharsToSextets, what its characters are added to
    __m256i pairWeights, quadWeights;
    __m256i packLanes, packBlock, packMasked; // the arrangements of the bytes (PackBytes)
};

LUMIQAR_AVX2 inline DecodeConstants MakeDecodeConstants()
{
    // The class of a character by its high nibble, one bit each but for 2,
    // which has two: 0x10 for "+" and 0x08 for "/" (2), 0x20 for the digits
    // (3), 0x04 for 4 and 6 ("A" to "O", "a" to "o"; "@" and "`" are not of
    // the alphabet), 0x40 for 5 and 7 ("P" to "Z", "p" to "z"); no class for
    // the nibbles with no alphabet character (0, 1, 8 to 15). By its low
    // nibble, the classes in which it is a character of the alphabet: "+" is
    // 0x2B and "/" 0x2F, so the two signs part there.
    constexpr char plus = 0x10, slash = 0x08, digits = 0x20, first = 0x04, second = 0x40;
    constexpr char all = digits | first | second;
    return {Splat(0x0F),
            Rows(digits | second, all, all, all, all, all, all, all, all, all, first | second, plus | first, first,
                 first, first, slash | first),
            Rows(0, 0, plus | slash, digits, first, second, first, second, 0, 0, 0, 0, 0, 0, 0, 0),
            Rows(0, 63 - '/', 62 - '+', 52 - '0', -'A', -'A', 26 - 'a', 26 - 'a', 0, 0, 63 - '/', 0, 0, 0, 0, 0),
            Splat32(0x01400140),
            Splat32(0x00011000),
            Rows(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1),
            _mm256_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1, //
                             5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1, 2, 1, 0, 6),
            _mm256_setr_epi8(-1, -1, -1, -1, 2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, //
                             2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1)};
}

// Characters to sextets, lane by lane, and in *good a byte per character that
// is zero exactly when the character is not one of the alphabet's.
//
// The test looks up the character's low nibble and its high nibble, each in
// a register of class bits (MakeDecodeConstants); a character is good when
// the two share a bit, and then they share exactly one, its class. A byte
// above 127 looks up zero (a shuffle gives zero for a control byte with its
// high bit set), so it is never good. The sextet is the character plus the
// offset of its row, looked up with a shuffle too. The row is the high nibble
// with the class bit set in it. That leaves the nibble as it is, 0x04 being
// set in 4 and 6 already and 0x10, 0x20 and 0x40 among the bits a shuffle
// ignores, except for "/", whose 0x08 takes it from row 2, that of "+", to
// row 10. This needs no constant "/" and one step fewer than a comparison
// with it, which with eight vector registers keeps a pair of blocks from
// spilling and with sixteen leaves room for four.
//
// The offsets serve "/" at row 1 too. A bad character gets some value, never
// looked at. This is constant-time.
LUMIQAR_AVX2 inline __m256i CharsToSextets(__m256i c, const DecodeConstants &k, __m256i &good)
{
    const __m256i high = _mm256_and_si256(_mm256_srli_epi32(c, 4), k.nibble);
    good = _mm256_and_si256(_mm256_shuffle_epi8(k.lowClasses, c), _mm256_shuffle_epi8(k.highClasses, high));
    const __m256i row = _mm256_or_si256(high, good);
    return _mm256_add_epi8(c, _mm256_shuffle_epi8(k.offsets, row));
}

// Whether no lane of good is zero: the one decision on a step's validity,
// taken on a single bit (the zero flag of a test of the lanes that are zero,
// set into a general register) and declassified as that bit alone.
//
// MemorySanitizer does not follow the test (vptest): it reports it whenever
// its input is undefined, although it is constant time. In its validation
// build the same bit is taken from the movemask of the same lanes instead,
// which the tool follows, through DeclassifyAny, which declassifies that one
// bit and tells the check program when it arrives defined.
LUMIQAR_AVX2 inline bool AllGood(__m256i good)
{
    const __m256i bad = _mm256_cmpeq_epi8(good, _mm256_setzero_si256());
#if defined(LUMIQAR_CT_VALIDATION_MSAN)
    return DeclassifyAny(static_cast<std::uint32_t>(_mm256_movemask_epi8(bad))) == 0;
#else
    return Declassify(static_cast<std::uint32_t>(_mm256_testz_si256(bad, bad))) != 0;
#endif
}

// The same for a block of four groups, from the low half of good.
LUMIQAR_AVX2 inline bool AllGood4(__m256i good)
{
    const __m128i bad = _mm_cmpeq_epi8(_mm256_castsi256_si128(good), _mm_setzero_si128());
#if defined(LUMIQAR_CT_VALIDATION_MSAN)
    return DeclassifyAny(static_cast<std::uint32_t>(_mm_movemask_epi8(bad))) == 0;
#else
    return Declassify(static_cast<std::uint32_t>(_mm_testz_si128(bad, bad))) != 0;
#endif
}

// What CharsToSextets says of two blocks together: good where both are.
LUMIQAR_AVX2 inline __m256i BothGood(__m256i a, __m256i b) { return _mm256_min_epu8(a, b); }

// Per 32-bit lane, four sextets to the 24-bit value of the group, first
// sextet highest: s0 s1 s2 s3 -> (s0 << 18) | (s1 << 12) | (s2 << 6) | s3.
LUMIQAR_AVX2 inline __m256i JoinSextets(__m256i s, const DecodeConstants &k)
{
    return _mm256_madd_epi16(_mm256_maddubs_epi16(s, k.pairWeights), k.quadWeights);
}

// The three bytes of each 32-bit lane's value, most significant first, as
// pack arranges them: packLanes puts the twelve of each half at its bytes
// 0-11; packBlock puts the low half's there, and of the high half's twelve
// the first four at its bytes 12-15 and the other eight at 0-7, so that
// StoreBlock8 joins the halves without a permutation across them; packMasked
// puts the low half's at its bytes 4-15 and the high half's at 0-11, so that
// the 24 lie together from byte 4 on, as StoreMasked8 stores them.
LUMIQAR_AVX2 inline __m256i PackBytes(__m256i v, __m256i pack) { return _mm256_shuffle_epi8(v, pack); }

// Eight groups: 32 characters at in to their 24 bytes, as pack arranges
// them, and in *good what CharsToSextets says of the characters.
LUMIQAR_AVX2 inline __m256i ConvertBlock8(const unsigned char *in, const DecodeConstants &k, __m256i pack,
                                          __m256i &good)
{
    const __m256i s = CharsToSextets(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(in)), k, good);
    return PackBytes(JoinSextets(s, k), pack);
}

// The 24 bytes of a converted eight-group block, arranged by packBlock, to
// out, exactly those: the first 16 joined from both halves with a blend of
// 32-bit lanes (no permutation across lanes), then the last 8.
LUMIQAR_AVX2 inline void StoreBlock8(unsigned char *out, __m256i bytes)
{
    const __m128i high = _mm256_extracti128_si256(bytes, 1);
    _mm_storeu_si128(reinterpret_cast<__m128i *>(out), _mm_blend_epi32(_mm256_castsi256_si128(bytes), high, 0x8));
    _mm_storel_epi64(reinterpret_cast<__m128i *>(out + 16), high);
}

// The 24 bytes of a converted eight-group block, arranged by packLanes, to
// out, as its two halves, 16 bytes each, 12 bytes apart: the low half's 4
// bytes of no meaning after its 12 are written over at once by the high
// half's, and the 4 after the high half's, which lie in the next block's
// bytes, by the next block of the same step, stored after it.
LUMIQAR_AVX2 inline void StoreLanes8(unsigned char *out, __m256i bytes)
{
    _mm_storeu_si128(reinterpret_cast<__m128i *>(out), _mm256_castsi256_si128(bytes));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(out + 12), _mm256_extracti128_si256(bytes, 1));
}

// The 24 bytes of a converted eight-group block, arranged by packMasked, to
// out, exactly those, with one store of the 32-bit lanes 1 to 6 of the
// register from out - 4: the mask, a constant, leaves out the 4 bytes before
// out and the 4 after the block, which are neither read nor written (a
// masked-out lane never faults). One store and no extraction of the high
// half, where two stores and an extraction take a little longer.
LUMIQAR_AVX2 inline void StoreMasked8(unsigned char *out, __m256i bytes)
{
    _mm256_maskstore_epi32(reinterpret_cast<int *>(out - 4), _mm256_setr_epi32(0, -1, -1, -1, -1, -1, -1, 0), bytes);
}

// Four groups: 16 characters at in to their 12 bytes in the low half, as
// ConvertBlock8. The high half converts the same characters again (one load
// to both halves), so that *good says of it what it says of the low half.
LUMIQAR_AVX2 inline __m256i ConvertBlock4(const unsigned char *in, const DecodeConstants &k, __m256i &good)
{
    const __m256i c = _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i *>(in)));
    return PackBytes(JoinSextets(CharsToSextets(c, k, good), k), k.packLanes);
}

// The 12 bytes of a converted four-group block to out, exactly those.
LUMIQAR_AVX2 inline void StoreBlock4(unsigned char *out, __m256i bytes)
{
    const __m128i b = _mm256_castsi256_si128(bytes);
    _mm_storel_epi64(reinterpret_cast<__m128i *>(out), b);
    const int last = _mm_cvtsi128_si32(_mm_srli_si128(b, 8));
    __builtin_memcpy(out + 8, &last, 4);
}

// Decodes a run of at least 8 groups in steps of blocks of 8 with one
// decision each: on x86-64 four blocks to a step while at least 40 groups are
// left, then (first on 32-bit x86, whose eight vector registers hold two
// blocks without spilling) pairs while at least 24 are left; then the last 8
// to 23 groups as one step of up to three blocks: a block of 8, a second one
// when 16 or more are left, and a last one ending with the run when they do
// not end there (it overlaps the block before it; the shared groups get the
// same bytes twice). Every block of a step is converted before any of it is
// stored. A step that is not valid stores nothing: the kernel returns the
// groups before it, and the group routines find the bad group within it.
// Deciding once for many characters keeps the test off most of the way.
//
// Decoding in place, the output lies over the text, and a block must not
// read text that an earlier step's bytes have overwritten. Those end at
// 3 * done, the text of the step starts at 4 * done, and the text of the
// last block, 8 groups before the end of the run, lies no lower than that.
// Within a step every block is read before anything is stored.
LUMIQAR_AVX2 inline std::uint32_t DecodeRun8(unsigned char *out, const unsigned char *in, std::uint32_t groups,
                                             const DecodeConstants &k)
{
    std::uint32_t rest = groups;
    __m256i good0, good1;
#if defined(__x86_64__)
    for (; rest >= 40; rest -= 32, in += 128, out += 96) {
        __m256i good2, good3;
        const __m256i b0 = ConvertBlock8(in, k, k.packMasked, good0);
        const __m256i b1 = ConvertBlock8(in + 32, k, k.packMasked, good1);
        const __m256i b2 = ConvertBlock8(in + 64, k, k.packMasked, good2);
        const __m256i b3 = ConvertBlock8(in + 96, k, k.packMasked, good3);
        if (!AllGood(BothGood(BothGood(good0, good1), BothGood(good2, good3))))
            return groups - rest;
        StoreMasked8(out, b0);
        StoreMasked8(out + 24, b1);
        StoreMasked8(out + 48, b2);
        StoreMasked8(out + 72, b3);
    }
#endif
    for (; rest >= 24; rest -= 16, in += 64, out += 48) {
        const __m256i first = ConvertBlock8(in, k, k.packLanes, good0);
        const __m256i second = ConvertBlock8(in + 32, k, k.packBlock, good1);
        if (!AllGood(BothGood(good0, good1)))
            return groups - rest;
        StoreLanes8(out, first);
        StoreBlock8(out + 24, second);
    }
    const std::uint32_t done = groups - rest;
    const bool two = rest >= 16;
    const bool overlap = rest % 8 != 0;
    const unsigned char *lastIn = in + 4 * (rest - 8);
    unsigned char *lastOut = out + 3 * (rest - 8);
    __m256i goodLast = _mm256_set1_epi8(1);
    __m256i second = _mm256_setzero_si256();
    __m256i last = _mm256_setzero_si256();
    good1 = goodLast;
    const __m256i first = ConvertBlock8(in, k, k.packBlock, good0);
    if (two)
        second = ConvertBlock8(in + 32, k, k.packBlock, good1);
    if (overlap)
        last = ConvertBlock8(lastIn, k, k.packBlock, goodLast);
    if (AllGood(BothGood(BothGood(good0, good1), goodLast))) {
        StoreBlock8(out, first);
        if (two)
            StoreBlock8(out + 24, second);
        if (overlap)
            StoreBlock8(lastOut, last);
        return groups;
    }
    return done;
}

// Decodes a run of 4 to 7 groups as DecodeRun8 decodes its last step: a block
// of 4, and one ending with the run when it does not end there.
LUMIQAR_AVX2 inline std::uint32_t DecodeRun4(unsigned char *out, const unsigned char *in, std::uint32_t groups,
                                             const DecodeConstants &k)
{
    const std::uint32_t lastAt = groups - 4;
    const bool overlap = groups != 4;
    __m256i good, goodLast = _mm256_set1_epi8(1);
    __m256i last = _mm256_setzero_si256();
    const __m256i first = ConvertBlock4(in, k, good);
    if (overlap)
        last = ConvertBlock4(in + 4 * lastAt, k, goodLast);
    if (AllGood4(BothGood(good, goodLast))) {
        StoreBlock4(out, first);
        if (overlap)
            StoreBlock4(out + 3 * lastAt, last);
        return groups;
    }
    return 0;
}

// Zeroes every vector register: nothing of the data stays behind.
LUMIQAR_AVX2 inline void ClearVectors() { _mm256_zeroall(); }

} // namespace

// A run too short for a block is left to the group routines before anything
// else: no constant is made and no vector register touched, so none needs
// clearing.

LUMIQAR_AVX2 std::uint32_t EncodeGroupsAvx2(unsigned char *out, const unsigned char *in, std::uint32_t groups)
{
    if (groups < 4)
        return 0;
    const EncodeConstants k = MakeEncodeConstants();
    std::uint32_t done = 0;
    if (groups >= 8) {
        // The first block; then, while the run goes on for at least 4 bytes
        // past the block (3 * 10 >= 24 + 4 bytes from its start), blocks of
        // one load, each block's sextets cut one step ahead of its
        // characters, so that the load and cut of the next block overlap the
        // mapping of this one (a block is read before the one ahead of it is
        // stored, never after), four blocks to a pass while four fit, then
        // one at a time; then the rest, ending with the run. left counts the
        // groups from p on, where the block whose sextets are cut starts.
        EncodeBlock8(out, in, k);
        done = 8;
        if (groups >= 18) {
            const unsigned char *p = in + 24;
            unsigned char *q = out + 32;
            std::uint32_t left = groups - 8;
            __m256i sextets = InnerSextets8(p, k);
            for (; left >= 32 + 10; left -= 32, p += 96, q += 128) {
                const __m256i s1 = InnerSextets8(p + 24, k);
                StoreChars8(q, sextets, k);
                const __m256i s2 = InnerSextets8(p + 48, k);
                StoreChars8(q + 32, s1, k);
                const __m256i s3 = InnerSextets8(p + 72, k);
                StoreChars8(q + 64, s2, k);
                sextets = InnerSextets8(p + 96, k);
                StoreChars8(q + 96, s3, k);
            }
            for (; left >= 8 + 10; left -= 8, p += 24, q += 32) {
                const __m256i next = InnerSextets8(p + 24, k);
                StoreChars8(q, sextets, k);
                sextets = next;
            }
            StoreChars8(q, sextets, k);
            done = groups - left + 8;
        }
        while (done < groups) {
            const std::uint32_t at = BlockStart(done, 8, groups);
            EncodeBlock8(out + 4 * at, in + 3 * at, k);
            done = at + 8;
        }
    } else {
        while (done < groups) {
            const std::uint32_t at = BlockStart(done, 4, groups);
            EncodeBlock4(out + 4 * at, in + 3 * at, k);
            done = at + 4;
        }
    }
    ClearVectors();
    return done;
}

LUMIQAR_AVX2 std::uint32_t DecodeGroupsAvx2(unsigned char *out, const unsigned char *in, std::uint32_t groups)
{
    if (groups < 4)
        return 0;
    const DecodeConstants k = MakeDecodeConstants();
    const std::uint32_t done = groups >= 8 ? DecodeRun8(out, in, groups, k) : DecodeRun4(out, in, groups, k);
    ClearVectors();
    return done;
}

} // namespace lumiqar

#endif
