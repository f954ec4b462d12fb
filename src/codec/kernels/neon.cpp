// SPDX-License-Identifier: MIT
// The NEON kernel: 64 characters per step in Advanced SIMD registers, on
// aarch64, where every processor has them (no detection). The loads and
// stores that (de)interleave structures do the moving: vld3q_u8 splits 48
// bytes into three registers, the first, second and third bytes of 16
// groups, and vst4q_u8 lays four registers of characters out as 64; vld4q_u8
// and vst3q_u8 do the same the other way. Between them every lane holds one
// group's byte, sextet or character, so the sextets are cut and joined with
// shifts and shift-inserts alone, lane by lane, and no byte is ever moved
// across lanes.
//
// Sextets and characters are mapped by table lookups among constants held in
// registers (tbl, tbx), 64 bytes in four registers to a table: the index
// comes from the data, but it selects among the bytes of registers, never
// among places in memory, so no table in memory is ever indexed by the data.
// The tables are made when the library is built and loaded whole, from fixed
// addresses, once per call. Encoding looks each sextet up among the 64
// characters. Decoding looks each character up twice, among the characters
// below 64 and then among those from 64 to 127, which gives in one register
// both its sextet and whether it is good: a mapping and test of 16
// characters in three instructions, fewer than splitting them into nibbles
// (as the x86 kernels do) would take.
//
// Runs shorter than a 16-group block take 8-group blocks of the same
// instructions on 64-bit registers.
//
// This is constant-time: the only branches are on the number of groups and,
// when decoding, on whether a block is valid.
#include "kernel.h"

#if defined(LUMIQAR_HAS_NEON_KERNEL)
#include <arm_neon.h>

#include <cstddef>
#include <cstdint>

#include "ct.h"

namespace lumiqar {
namespace {

constexpr std::uint32_t kBlockGroups = 16, kHalfGroups = 8;

// The 64 bytes f(0) to f(63), made when the library is built.
struct Bytes64 {
    std::uint8_t v[64];
};

template <class F>
constexpr Bytes64 BytesOf(F f)
{
    Bytes64 b{};
    for (int i = 0; i < 64; ++i)
        b.v[i] = f(i);
    return b;
}

// Constant bytes, loaded whole into four registers, as tbl looks them up:
// from a fixed address, the same at every call. The kernels keep each table
// in a variable of its own, which the steps take by reference, and the
// compiler keeps in registers: a structure holding tables the compiler
// copies to the stack and loads again in every step.
inline uint8x16x4_t TableOf(const Bytes64 &b) { return vld1q_u8_x4(b.v); }

// --- Encoding -------------------------------------------------------------

// A sextet's character.
constexpr std::uint8_t SextetChar(int s)
{
    return static_cast<std::uint8_t>(s < 26   ? 'A' + s
                                     : s < 52 ? 'a' + (s - 26)
                                     : s < 62 ? '0' + (s - 52)
                                     : s == 62 ? '+'
                                               : '/');
}

constexpr Bytes64 kSextetChars = BytesOf(SextetChar);

// The groups' bytes b0, b1, b2, lane by lane, to their characters: the
// sextets are b0 >> 2, b0 << 4 | b1 >> 4, b1 << 2 | b2 >> 6 and b2, each
// masked to six bits (low6), and the lookup of each in the 64 characters
// gives its character. Every index is below 64, so every lookup selects an
// entry. This is constant-time.
inline uint8x16x4_t GroupsToChars(uint8x16x3_t b, const uint8x16x4_t &chars, uint8x16_t low6)
{
    const uint8x16_t s0 = vshrq_n_u8(b.val[0], 2);
    const uint8x16_t s1 = vandq_u8(vsliq_n_u8(vshrq_n_u8(b.val[1], 4), b.val[0], 4), low6);
    const uint8x16_t s2 = vandq_u8(vsliq_n_u8(vshrq_n_u8(b.val[2], 6), b.val[1], 2), low6);
    const uint8x16_t s3 = vandq_u8(b.val[2], low6);
    return {{vqtbl4q_u8(chars, s0), vqtbl4q_u8(chars, s1), vqtbl4q_u8(chars, s2), vqtbl4q_u8(chars, s3)}};
}

// The same in the 64-bit halves, eight groups.
inline uint8x8x4_t GroupsToChars(uint8x8x3_t b, const uint8x16x4_t &chars, uint8x16_t low6)
{
    const uint8x8_t mask = vget_low_u8(low6);
    const uint8x8_t s0 = vshr_n_u8(b.val[0], 2);
    const uint8x8_t s1 = vand_u8(vsli_n_u8(vshr_n_u8(b.val[1], 4), b.val[0], 4), mask);
    const uint8x8_t s2 = vand_u8(vsli_n_u8(vshr_n_u8(b.val[2], 6), b.val[1], 2), mask);
    const uint8x8_t s3 = vand_u8(b.val[2], mask);
    return {{vqtbl4_u8(chars, s0), vqtbl4_u8(chars, s1), vqtbl4_u8(chars, s2), vqtbl4_u8(chars, s3)}};
}

// Sixteen groups: 48 bytes at in to 64 characters at out, reading and
// writing exactly those.
inline void EncodeBlock(unsigned char *out, const unsigned char *in, const uint8x16x4_t &chars, uint8x16_t low6)
{
    vst4q_u8(out, GroupsToChars(vld3q_u8(in), chars, low6));
}

// Eight groups: 24 bytes at in to 32 characters at out, exactly those.
inline void EncodeHalfBlock(unsigned char *out, const unsigned char *in, const uint8x16x4_t &chars,
                            uint8x16_t low6)
{
    vst4_u8(out, GroupsToChars(vld3_u8(in), chars, low6));
}

// --- Decoding -------------------------------------------------------------

// What a character's lookup gives: its sextet with bit 6 set, 0x40 to 0x7F,
// for a character of the alphabet, and 0 for any other. The characters
// below 64 ("+", "/", the digits) are looked up by the character itself, the
// ones from 64 to 127 (the letters) by the character less 64.
constexpr std::uint8_t kGood = 0x40;

constexpr std::uint8_t LowChar(int c)
{
    return static_cast<std::uint8_t>(c == '+'                ? kGood | 62
                                     : c == '/'              ? kGood | 63
                                     : c >= '0' && c <= '9' ? kGood | (c - '0' + 52)
                                                            : 0);
}

constexpr std::uint8_t HighChar(int i)
{
    const int c = i + 64;
    return static_cast<std::uint8_t>(c >= 'A' && c <= 'Z'   ? kGood | (c - 'A')
                                     : c >= 'a' && c <= 'z' ? kGood | (c - 'a' + 26)
                                                            : 0);
}

constexpr Bytes64 kLowChars = BytesOf(LowChar), kHighChars = BytesOf(HighChar);

// The tables of the decoding steps, and 64, where the second starts.
struct Lookups {
    const uint8x16x4_t &low;  // by character, 0 to 63: LowChar
    const uint8x16x4_t &high; // by character less 64, 64 to 127: HighChar
    uint8x16_t from64;
};

// Characters to what their lookups give, lane by lane. The first lookup, by
// the character, selects an entry for a character below 64 and gives 0 for
// any other; the second, which keeps the first's result where its index is
// 64 or more, replaces it for a character from 64 to 127 (the character less
// 64 wraps to 192 and up below 64, and lies at 64 and up from 128). So a
// character from 128 up keeps the first lookup's 0, and is never good. This
// is constant-time.
inline uint8x16_t Lookup(uint8x16_t c, const Lookups &k)
{
    return vqtbx4q_u8(vqtbl4q_u8(k.low, c), k.high, vsubq_u8(c, k.from64));
}

inline uint8x8_t Lookup(uint8x8_t c, const Lookups &k)
{
    return vqtbx4_u8(vqtbl4_u8(k.low, c), k.high, vsub_u8(c, vget_low_u8(k.from64)));
}

// The lookups of a block's characters, one register for each place in the
// group: lane i of s[j] is what the character j of group i looks up. V is
// uint8x16_t for a block of 16 groups, uint8x8_t for one of 8.
template <class V>
struct BlockLookups {
    V s0, s1, s2, s3;
};

// Sixteen groups: the lookups of the 64 characters at in.
inline BlockLookups<uint8x16_t> LookupBlock(const unsigned char *in, const Lookups &k)
{
    const uint8x16x4_t c = vld4q_u8(in);
    return {Lookup(c.val[0], k), Lookup(c.val[1], k), Lookup(c.val[2], k), Lookup(c.val[3], k)};
}

// Eight groups: the lookups of the 32 characters at in.
inline BlockLookups<uint8x8_t> LookupHalfBlock(const unsigned char *in, const Lookups &k)
{
    const uint8x8x4_t c = vld4_u8(in);
    return {Lookup(c.val[0], k), Lookup(c.val[1], k), Lookup(c.val[2], k), Lookup(c.val[3], k)};
}

// The least lookup of a block's characters, lane by lane: 0 in a lane where
// one of them is not good.
inline uint8x16_t LeastOf(const BlockLookups<uint8x16_t> &b)
{
    return vminq_u8(vminq_u8(b.s0, b.s1), vminq_u8(b.s2, b.s3));
}

inline uint8x8_t LeastOf(const BlockLookups<uint8x8_t> &b)
{
    return vmin_u8(vmin_u8(b.s0, b.s1), vmin_u8(b.s2, b.s3));
}

// Whether every character of a block is good: no lane of the least of its
// lookups is 0. The one decision of a block. The lanes are first made 0xFF
// where bad and 0 where good, so that the number taken to a general register
// for the branch tells that and nothing else (the least lookup itself holds
// a sextet of a good block, and no general register is cleared after it);
// the greatest of their 32-bit words is 0 exactly when all are good.
inline bool AllGood(uint8x16_t least)
{
    return DeclassifyAny(vmaxvq_u32(vreinterpretq_u32_u8(vceqzq_u8(least)))) == 0;
}

inline bool AllGood(uint8x8_t least) { return DeclassifyAny(vmaxv_u32(vreinterpret_u32_u8(vceqz_u8(least)))) == 0; }

// The lookups of a good block to its groups' bytes at out, exactly those:
// s0 << 2 | s1 >> 4, s1 << 4 | s2 >> 2 and s2 << 6 | s3, lane by lane. Each
// shift-insert keeps of its first operand only the bits it does not insert
// over, which drops the bit 6 of every lookup: it is shifted out of the
// byte, or inserted over, or, for s3, not kept. This is constant-time.
inline void StoreBlock(unsigned char *out, const BlockLookups<uint8x16_t> &b)
{
    const uint8x16x3_t bytes = {{vsliq_n_u8(vshrq_n_u8(b.s1, 4), b.s0, 2),
                                 vsliq_n_u8(vshrq_n_u8(b.s2, 2), b.s1, 4), vsliq_n_u8(b.s3, b.s2, 6)}};
    vst3q_u8(out, bytes);
}

inline void StoreBlock(unsigned char *out, const BlockLookups<uint8x8_t> &b)
{
    const uint8x8x3_t bytes = {{vsli_n_u8(vshr_n_u8(b.s1, 4), b.s0, 2), vsli_n_u8(vshr_n_u8(b.s2, 2), b.s1, 4),
                                vsli_n_u8(b.s3, b.s2, 6)}};
    vst3_u8(out, bytes);
}

// Decodes a run of 8 to 15 groups: a block of 8 and one ending with the
// run when it does not end there (it overlaps the first; the shared groups
// get the same bytes twice), both read before anything is stored, with one
// decision for both; when that fails, the first alone.
inline std::uint32_t DecodeHalfBlocks(unsigned char *out, const unsigned char *in, std::uint32_t groups,
                                      const Lookups &k)
{
    const std::uint32_t lastAt = groups - kHalfGroups;
    const BlockLookups<uint8x8_t> first = LookupHalfBlock(in, k);
    const uint8x8_t good = LeastOf(first);
    BlockLookups<uint8x8_t> last = first;
    if (lastAt != 0)
        last = LookupHalfBlock(in + 4 * lastAt, k);
    if (AllGood(vmin_u8(good, LeastOf(last)))) {
        StoreBlock(out, first);
        if (lastAt != 0)
            StoreBlock(out + 3 * lastAt, last);
        return groups;
    }
    if (AllGood(good)) {
        StoreBlock(out, first);
        return kHalfGroups;
    }
    return 0;
}

// Zeroes every vector register, v0 to v31 whole: nothing of the data stays
// behind. The clobbers tell the compiler, which saves and restores the low
// halves of v8 to v15 that the convention keeps for the caller (restoring
// them zeroes their high halves).
inline void ClearVectors()
{
    __asm__ __volatile__("movi v0.16b, #0\n\tmovi v1.16b, #0\n\tmovi v2.16b, #0\n\tmovi v3.16b, #0\n\t"
                         "movi v4.16b, #0\n\tmovi v5.16b, #0\n\tmovi v6.16b, #0\n\tmovi v7.16b, #0\n\t"
                         "movi v8.16b, #0\n\tmovi v9.16b, #0\n\tmovi v10.16b, #0\n\tmovi v11.16b, #0\n\t"
                         "movi v12.16b, #0\n\tmovi v13.16b, #0\n\tmovi v14.16b, #0\n\tmovi v15.16b, #0\n\t"
                         "movi v16.16b, #0\n\tmovi v17.16b, #0\n\tmovi v18.16b, #0\n\tmovi v19.16b, #0\n\t"
                         "movi v20.16b, #0\n\tmovi v21.16b, #0\n\tmovi v22.16b, #0\n\tmovi v23.16b, #0\n\t"
                         "movi v24.16b, #0\n\tmovi v25.16b, #0\n\tmovi v26.16b, #0\n\tmovi v27.16b, #0\n\t"
                         "movi v28.16b, #0\n\tmovi v29.16b, #0\n\tmovi v30.16b, #0\n\tmovi v31.16b, #0"
                         :
                         :
                         : "v0", "v1", "v2", "v3", "v4", "v5", "v6", "v7", "v8", "v9", "v10", "v11", "v12", "v13",
                           "v14", "v15", "v16", "v17", "v18", "v19", "v20", "v21", "v22", "v23", "v24", "v25",
                           "v26", "v27", "v28", "v29", "v30", "v31");
}

} // namespace

// A run too short for a block is left to the group routines before anything
// else: no constant is made and no vector register touched, so none needs
// clearing.

// Blocks of 16 groups while they fit, then, when the run is not a whole
// number of them, one more ending with the run: a block of 8 when 8 or fewer
// groups are left, else of 16 (it overlaps the block before it; the shared
// groups are converted twice to the same result). A run of 8 to 15 groups
// takes blocks of 8 in the same way.
std::uint32_t EncodeGroupsNeon(unsigned char *out, const unsigned char *in, std::uint32_t groups)
{
    if (groups < kHalfGroups)
        return 0;
    const uint8x16x4_t chars = TableOf(kSextetChars);
    const uint8x16_t low6 = vdupq_n_u8(0x3F);
    if (groups < kBlockGroups) {
        EncodeHalfBlock(out, in, chars, low6);
        const std::uint32_t lastAt = groups - kHalfGroups;
        if (lastAt != 0)
            EncodeHalfBlock(out + 4 * lastAt, in + 3 * lastAt, chars, low6);
    } else {
        const unsigned char *from = in;
        unsigned char *to = out;
        for (std::uint32_t left = groups / kBlockGroups; left != 0; --left, from += 48, to += 64)
            EncodeBlock(to, from, chars, low6);
        const std::uint32_t rest = groups % kBlockGroups;
        const std::size_t end = groups;
        if (rest > kHalfGroups)
            EncodeBlock(out + 4 * (end - kBlockGroups), in + 3 * (end - kBlockGroups), chars, low6);
        else if (rest != 0)
            EncodeHalfBlock(out + 4 * (end - kHalfGroups), in + 3 * (end - kHalfGroups), chars, low6);
    }
    ClearVectors();
    return groups;
}

// Blocks of 16 groups with one decision each, stopping at the first bad one;
// then the last block, ending with the run, when the run is not a whole
// number of blocks (it overlaps the block before it). The last block is
// converted first and stored last, once every block before it has proved
// valid, its bytes waiting in registers. Every store is exactly a valid
// block's bytes.
//
// Decoding in place, the output lies over the text, and a block must not
// read text that an earlier block's bytes have overwritten. Each block reads
// all its text before it stores anything, and its bytes end before the next
// block's text (3 * done + 48 below 4 * done + 64); the last block's text is
// read before anything is stored. A bad group earlier stops the run first.
std::uint32_t DecodeGroupsNeon(unsigned char *out, const unsigned char *in, std::uint32_t groups)
{
    if (groups < kHalfGroups)
        return 0;
    const uint8x16x4_t low = TableOf(kLowChars), high = TableOf(kHighChars);
    const Lookups k{low, high, vdupq_n_u8(64)};
    std::uint32_t done;
    if (groups < kBlockGroups) {
        done = DecodeHalfBlocks(out, in, groups, k);
    } else {
        const std::uint32_t whole = groups - groups % kBlockGroups;
        const std::size_t lastAt = groups - kBlockGroups;
        BlockLookups<uint8x16_t> last{};
        bool lastValid = false;
        if (whole != groups) {
            last = LookupBlock(in + 4 * lastAt, k);
            lastValid = AllGood(LeastOf(last));
        }
        const unsigned char *from = in;
        unsigned char *to = out;
        for (done = 0; done < whole; done += kBlockGroups, from += 64, to += 48) {
            const BlockLookups<uint8x16_t> b = LookupBlock(from, k);
            if (!AllGood(LeastOf(b)))
                break;
            StoreBlock(to, b);
        }
        if (done == whole && lastValid) {
            StoreBlock(out + 3 * lastAt, last);
            done = groups;
        }
    }
    ClearVectors();
    return done;
}

} // namespace lumiqar

#endif
