// The AVX2 kernel: 32 characters per step in a 256-bit register. Characters
// are mapped and tested lane by lane with comparisons, masks and additions;
// byte shuffles only move bytes into place, always under a constant control,
// so no table is ever indexed by the data. Runs shorter than a 256-bit block
// take 128-bit blocks of the same instructions.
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

// A constant in every byte lane, made once per call and hidden from the
// optimiser, so that under register pressure it is kept on the stack rather
// than rebuilt from scratch in every step.
LUMIQAR_AVX2 inline __m256i Splat(int v)
{
    __m256i x = _mm256_set1_epi8(static_cast<char>(v));
    __asm__("" : "+x"(x));
    return x;
}

// A constant in every 32-bit lane, made once per call and hidden from the
// optimiser as Splat's are.
LUMIQAR_AVX2 inline __m256i Splat32(std::uint32_t v)
{
    __m256i x = _mm256_set1_epi32(static_cast<int>(v));
    __asm__("" : "+x"(x));
    return x;
}

// --- Encoding -------------------------------------------------------------

// The constants of the encoding chain.
struct EncodeConstants {
    __m256i cut[4];   // the masks and multipliers of CutSextets
    __m256i above[3]; // 25, 51, 61
    __m256i step[4];  // above 25, 51, 61, 62: "a" - 26, "0" - 52, "+" - 62, "/" - 63, less "A"
    __m256i letters;  // "A"
};

LUMIQAR_AVX2 inline EncodeConstants MakeEncodeConstants()
{
    return {{Splat32(0x0FC0FC00), Splat32(0x04000040), Splat32(0x003F03F0), Splat32(0x01000010)},
            {Splat(25), Splat(51), Splat(61)},
            {Splat('a' - 26 - 'A'), Splat('0' - 52 - 'A'), Splat('+' - 62 - 'A'), Splat('/' - 63 - 'A')},
            Splat('A')};
}

// Per 32-bit lane, the group's bytes b0 b1 b2 arranged as b1 b0 b2 b1, from
// which the four sextets are cut with two multiplications.
LUMIQAR_AVX2 inline __m256i CutSextets(__m256i x, const EncodeConstants &k)
{
    const __m256i t0 = _mm256_and_si256(x, k.cut[0]);
    const __m256i t1 = _mm256_mulhi_epu16(t0, k.cut[1]);
    const __m256i t2 = _mm256_and_si256(x, k.cut[2]);
    const __m256i t3 = _mm256_mullo_epi16(t2, k.cut[3]);
    return _mm256_or_si256(t1, t3);
}

// Sextets to characters, lane by lane: each sextet plus "A", then plus a
// correction chosen by a chain of links from the first to the last, each
// overriding the one before: above 25 it is "a" - 26 - "A" (a masked
// constant), above 51 "0" - 52 - "A", above 61 "+" - 62 - "A", above 62
// "/" - 63 - "A". The comparisons are signed, the sextets below 64; the last
// needs none, as a sextet plus "A" (65) has its high bit set, which is what
// a blend tests, exactly when the sextet is 63. (Blends and multiplications
// share one pipe on some processors; a masked constant instead of the first
// blend relieves it.) This is constant-time.
LUMIQAR_AVX2 inline __m256i SextetsToChars(__m256i s, const EncodeConstants &k)
{
    const __m256i letter = _mm256_add_epi8(s, k.letters);
    __m256i fix = _mm256_and_si256(_mm256_cmpgt_epi8(s, k.above[0]), k.step[0]);
    fix = _mm256_blendv_epi8(fix, k.step[1], _mm256_cmpgt_epi8(s, k.above[1]));
    fix = _mm256_blendv_epi8(fix, k.step[2], _mm256_cmpgt_epi8(s, k.above[2]));
    fix = _mm256_blendv_epi8(fix, k.step[3], letter);
    return _mm256_add_epi8(letter, fix);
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

// The constants of the decoding chain, the joining of sextets and the
// arrangement of the bytes for the stores.
struct DecodeConstants {
    __m256i toLower, lower, toDigits, digits, belowUpper, slash, plus;
    __m256i addend[6]; // from "[" up: other, "a" to "z"; below "[": other, digits, "/", "+"
    __m256i pairWeights, quadWeights, pack;
};

LUMIQAR_AVX2 inline DecodeConstants MakeDecodeConstants()
{
    return {Splat(128 - 'a'),
            Splat(-128 + 26),
            Splat(128 - '0'),
            Splat(-128 + 10),
            Splat('Z' + 1),
            Splat('/'),
            Splat('+'),
            {Splat(-128), Splat(26 - 'a'), Splat(-'A'), Splat(52 - '0'), Splat(63 - '/'), Splat(62 - '+')},
            _mm256_set1_epi32(0x01400140),
            _mm256_set1_epi32(0x00011000),
            _mm256_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1, //
                             5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1, 2, 1, 0, 6)};
}

// Characters to sextets, lane by lane: each character plus the addend of its
// class, added with signed saturation. From "[" up the addend is -71 for "a"
// to "z" and -128 for the rest; below "[" it is 4 for "0" to "9", 16 for "/",
// 19 for "+" and -65 for the rest ("A" to "Z" among them). The two halves are
// chosen apart, each by its own short chain of selections, and then one of
// them by the comparison with "[", so that no chain is long. A range is
// tested with an addition that moves it to the bottom of the signed bytes,
// then one comparison. Every alphabet character lands on its sextet, 0 to
// 63, and every other byte on a negative value: below "[" it is below 65 or
// negative already (a byte above 127), and -65 keeps it below 0, saturating;
// from "[" up it is below 128, and -128 takes it below 0. So a lane is good
// exactly when its sign bit is clear. This is constant-time.
LUMIQAR_AVX2 inline __m256i CharsToSextets(__m256i c, const DecodeConstants &k)
{
    const __m256i lower = _mm256_cmpgt_epi8(k.lower, _mm256_add_epi8(c, k.toLower));
    const __m256i digit = _mm256_cmpgt_epi8(k.digits, _mm256_add_epi8(c, k.toDigits));
    const __m256i high = _mm256_blendv_epi8(k.addend[0], k.addend[1], lower);
    __m256i low = _mm256_blendv_epi8(k.addend[2], k.addend[4], _mm256_cmpeq_epi8(c, k.slash));
    low = _mm256_blendv_epi8(low, k.addend[5], _mm256_cmpeq_epi8(c, k.plus));
    low = _mm256_blendv_epi8(low, k.addend[3], digit);
    return _mm256_adds_epi8(c, _mm256_blendv_epi8(high, low, _mm256_cmpgt_epi8(k.belowUpper, c)));
}

// Per 32-bit lane, four sextets to the 24-bit value of the group, first
// sextet highest: s0 s1 s2 s3 -> (s0 << 18) | (s1 << 12) | (s2 << 6) | s3.
LUMIQAR_AVX2 inline __m256i JoinSextets(__m256i s, const DecodeConstants &k)
{
    return _mm256_madd_epi16(_mm256_maddubs_epi16(s, k.pairWeights), k.quadWeights);
}

// The three bytes of each 32-bit lane's value, most significant first: the low
// half's twelve at its bytes 0-11; of the high half's twelve, the first four
// at its bytes 12-15 and the other eight at 0-7, so that StoreBlock8 joins
// the halves without a permutation across them.
LUMIQAR_AVX2 inline __m256i PackBytes(__m256i v, const DecodeConstants &k)
{
    return _mm256_shuffle_epi8(v, k.pack);
}

// Eight groups: 32 characters at in to their 24 bytes, in *bytes as
// PackBytes leaves them; the result tells whether all the characters are
// good.
LUMIQAR_AVX2 inline bool ConvertBlock8(const unsigned char *in, const DecodeConstants &k, __m256i &bytes)
{
    const __m256i s = CharsToSextets(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(in)), k);
    bytes = PackBytes(JoinSextets(s, k), k);
    return Declassify(static_cast<std::uint32_t>(_mm256_movemask_epi8(s))) == 0;
}

// Two blocks, sixteen groups: 64 characters at in to the bytes of the first
// block in *first and of the second in *second, as ConvertBlock8. One
// decision for the pair: the result tells whether all 64 characters are good.
LUMIQAR_AVX2 inline bool ConvertPair8(const unsigned char *in, const DecodeConstants &k, __m256i &first,
                                      __m256i &second)
{
    const __m256i s0 = CharsToSextets(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(in)), k);
    const __m256i s1 = CharsToSextets(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(in + 32)), k);
    first = PackBytes(JoinSextets(s0, k), k);
    second = PackBytes(JoinSextets(s1, k), k);
    return Declassify(static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_or_si256(s0, s1)))) == 0;
}

// The 24 bytes of a converted eight-group block to out, exactly those: the
// first 16 joined from both halves with a blend of 32-bit lanes (no
// permutation across lanes), then the last 8.
LUMIQAR_AVX2 inline void StoreBlock8(unsigned char *out, __m256i bytes)
{
    const __m128i high = _mm256_extracti128_si256(bytes, 1);
    _mm_storeu_si128(reinterpret_cast<__m128i *>(out), _mm_blend_epi32(_mm256_castsi256_si128(bytes), high, 0x8));
    _mm_storel_epi64(reinterpret_cast<__m128i *>(out + 16), high);
}

// Four groups: 16 characters at in to their 12 bytes, as ConvertBlock8.
LUMIQAR_AVX2 inline bool ConvertBlock4(const unsigned char *in, const DecodeConstants &k, __m256i &bytes)
{
    const __m256i c = _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i *>(in)));
    const __m256i s = CharsToSextets(c, k);
    bytes = PackBytes(JoinSextets(s, k), k);
    return (Declassify(static_cast<std::uint32_t>(_mm256_movemask_epi8(s))) & 0xFFFFu) == 0;
}

// The 12 bytes of a converted four-group block to out, exactly those.
LUMIQAR_AVX2 inline void StoreBlock4(unsigned char *out, __m256i bytes)
{
    const __m128i b = _mm256_castsi256_si128(bytes);
    _mm_storel_epi64(reinterpret_cast<__m128i *>(out), b);
    const int last = _mm_cvtsi128_si32(_mm_srli_si128(b, 8));
    __builtin_memcpy(out + 8, &last, 4);
}

// Decodes a run of at least 8 groups: pairs of blocks of 8 with one decision
// each, falling back to the first block alone when a pair is bad (so that a
// good block before a bad one is still stored), then a last block of 8 that
// ends with the run when the run is not a whole number of blocks; it
// overlaps the block before it.
//
// Decoding in place, the output lies over the text, and a block must not
// read text that an earlier block's bytes have overwritten. The bytes of the
// whole blocks end at 3 * whole, the text of the last block starts at
// 4 * lastAt; when the first lies past the second (short runs only), the last
// block is converted first and stored last, once every block before it has
// proved valid, its bytes waiting in memory of their own, cleared at the end.
// Otherwise it is converted after the others, and then only if they are all
// good. Either way a bad group earlier stops the run first.
LUMIQAR_AVX2 inline std::uint32_t DecodeRun8(unsigned char *out, const unsigned char *in, std::uint32_t groups,
                                             const DecodeConstants &k)
{
    const std::uint32_t whole = groups - groups % 8;
    const std::uint32_t lastAt = groups - 8;
    const bool early = whole != groups && 3 * whole > 4 * lastAt;
    unsigned char last[24];
    __m256i first, second;
    bool lastValid = false;
    if (early) {
        lastValid = ConvertBlock8(in + 4 * lastAt, k, first);
        StoreBlock8(last, first);
    }
    std::uint32_t done = 0;
    for (; done + 16 <= whole && ConvertPair8(in + 4 * done, k, first, second); done += 16) {
        StoreBlock8(out + 3 * done, first);
        StoreBlock8(out + 3 * done + 24, second);
    }
    if (done + 8 <= whole && ConvertBlock8(in + 4 * done, k, first)) {
        StoreBlock8(out + 3 * done, first);
        done += 8;
    }
    if (done == whole && whole != groups) {
        if (early) {
            if (lastValid) {
                __builtin_memcpy(out + 3 * lastAt, last, sizeof last);
                done = groups;
            }
        } else if (ConvertBlock8(in + 4 * lastAt, k, first)) {
            StoreBlock8(out + 3 * lastAt, first);
            done = groups;
        }
    }
    if (early)
        SecureClear(last, sizeof last);
    return done;
}

// Decodes a run of 4 to 7 groups in blocks of 4, the last one ending with
// the run. It is converted first and stored last, as the early last block of
// DecodeRun8.
LUMIQAR_AVX2 inline std::uint32_t DecodeRun4(unsigned char *out, const unsigned char *in, std::uint32_t groups,
                                             const DecodeConstants &k)
{
    const std::uint32_t lastAt = groups - 4;
    unsigned char last[12];
    __m256i bytes;
    bool lastValid = false;
    if (groups != 4) {
        lastValid = ConvertBlock4(in + 4 * lastAt, k, bytes);
        StoreBlock4(last, bytes);
    }
    std::uint32_t done = 0;
    if (ConvertBlock4(in, k, bytes)) {
        StoreBlock4(out, bytes);
        done = 4;
    }
    if (done == 4 && lastValid) {
        __builtin_memcpy(out + 3 * lastAt, last, sizeof last);
        done = groups;
    }
    SecureClear(last, sizeof last);
    return done;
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
        // past the block (3 * (done + 10) >= 3 * done + 28), blocks of one
        // load, each block's sextets cut one step ahead of its characters, so
        // that the load and cut of the next block overlap the mapping of this
        // one (a block is read before the one ahead of it is stored, never
        // after), two blocks to a pass while two fit; then the rest, ending
        // with the run.
        EncodeBlock8(out, in, k);
        done = 8;
        if (done + 10 <= groups) {
            __m256i sextets = InnerSextets8(in + 3 * done, k);
            for (; done + 26 <= groups; done += 16) {
                const __m256i next = InnerSextets8(in + 3 * done + 24, k);
                StoreChars8(out + 4 * done, sextets, k);
                const __m256i after = InnerSextets8(in + 3 * done + 48, k);
                StoreChars8(out + 4 * done + 32, next, k);
                sextets = after;
            }
            if (done + 18 <= groups) {
                const __m256i next = InnerSextets8(in + 3 * done + 24, k);
                StoreChars8(out + 4 * done, sextets, k);
                sextets = next;
                done += 8;
            }
            StoreChars8(out + 4 * done, sextets, k);
            done += 8;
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
