// SPDX-License-Identifier: MIT
// The portable kernel: plain C++, eight characters per 64-bit word, every
// character mapped and tested in its own byte lane by mask arithmetic (SWAR).
// It needs nothing beyond the processor's baseline and no table, and works on
// 32-bit processors too (the compiler splits the 64-bit words).
//
// A block is four words: 24 bytes and 32 characters, eight groups. A run that
// is not a whole number of blocks ends with one block that overlaps the one
// before it; the groups they share are converted twice to the same result.
//
// This is constant-time: the only branches are on the number of groups and,
// when decoding, on whether a block is valid.
#include "kernel.h"

#if defined(LUMIQAR_HAS_PORTABLE_KERNEL)
#include <cstdint>
#include <cstring>

#include "alphabet.h"
#include "ct.h"

namespace lumiqar {
namespace {

constexpr std::uint32_t kBlockGroups = 8;

// The bytes of x in reverse order. The compiler makes this one instruction.
inline std::uint64_t ReverseBytes(std::uint64_t x)
{
    x = ((x & 0x00FF00FF00FF00FFu) << 8) | ((x >> 8) & 0x00FF00FF00FF00FFu);
    x = ((x & 0x0000FFFF0000FFFFu) << 16) | ((x >> 16) & 0x0000FFFF0000FFFFu);
    return (x << 32) | (x >> 32);
}

#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
constexpr bool kBigEndian = true;
#else
constexpr bool kBigEndian = false;
#endif

// x, computed here and now: keeps the optimiser from carrying the terms of x
// along to where it is used, which costs registers, and from seeing a
// mask's two values.
inline std::uint64_t Settle(std::uint64_t x)
{
    LUMIQAR_BARRIER("+r", x); // followed by MemorySanitizer too (ct.h)
    return x;
}

// Eight bytes, lane 0 (the least significant) first: one load.
inline std::uint64_t LoadLanes(const unsigned char *p)
{
    std::uint64_t x;
    std::memcpy(&x, p, sizeof x);
    return kBigEndian ? ReverseBytes(x) : x;
}

// Eight bytes, lane 0 first: one store.
inline void StoreLanes(unsigned char *p, std::uint64_t x)
{
    if (kBigEndian)
        x = ReverseBytes(x);
    std::memcpy(p, &x, sizeof x);
}

// Eight bytes as a number, the first byte most significant.
inline std::uint64_t LoadBigEndian(const unsigned char *p) { return ReverseBytes(LoadLanes(p)); }

// Eight bytes of x, the most significant first.
inline void StoreBigEndian(unsigned char *p, std::uint64_t x) { StoreLanes(p, ReverseBytes(x)); }

// The high bit of every byte lane.
constexpr std::uint64_t kHigh = LanesOf<std::uint64_t>(0x80);

// The constants of the encoding steps: the masks that cut the sextets, and
// the addends for the bounds of the alphabet's chain. Made once per call
// and hidden from the optimiser, so that under register pressure they are read
// from the stack rather than rebuilt in every step.
struct EncodeConstants {
    std::uint64_t firstPairs, evenSextets;
    SextetChain<std::uint64_t> chain;
};

inline EncodeConstants MakeEncodeConstants()
{
    constexpr SextetChain<std::uint64_t> c = MakeSextetChain<std::uint64_t>();
    return {Settle(0x00FFF00000FFF000u),
            Settle(0x0FC00FC00FC00FC0u),
            {Settle(c.from26), Settle(c.from52), Settle(c.from62), Settle(c.from63), Settle(c.flags)}};
}

// x with its bits under the mask `moving` raised k places: x - m + (m << k),
// where the subtraction clears them and the addition sets them again higher.
// The places they move to must be clear in x or among the moving bits, so
// that nothing carries.
inline std::uint64_t Raise(std::uint64_t x, std::uint64_t moving, unsigned k)
{
    const std::uint64_t m = x & moving;
    return (x ^ m) + (m << k);
}

// Two groups, their six bytes in the low six bytes of x (first byte most
// significant, the top two bytes clear), to their eight sextets, one per lane,
// the first in the most significant lane. Sextet j sits at bit 42 - 6j and
// belongs at bit 56 - 8j: every move is upwards, 14 - 2j places, made in three
// steps: the first group 8, the first pair of each group 4, and the first
// sextet of each pair 2.
inline std::uint64_t CutSextets(std::uint64_t x, const EncodeConstants &k)
{
    const std::uint64_t groups = Raise(x, 0x0000FFFFFF000000u, 8);
    const std::uint64_t pairs = Raise(groups, k.firstPairs, 4);
    return Raise(pairs, k.evenSextets, 2);
}

// One block: 24 bytes at in to 32 characters at out. Each word is loaded from
// two bytes before its six, which are dropped; but the first word of the first
// block (kFirst), which has no bytes before it, is loaded where its six bytes
// start and shifted down. So a run reads exactly its bytes. Each word holds
// two groups in its low six bytes. All four words are cut into sextets before
// any is mapped: the processor then has four independent chains to work on
// at each step, rather than one long chain per word, and runs faster.
template <bool kFirst>
inline void EncodeBlock(unsigned char *out, const unsigned char *in, const EncodeConstants &k)
{
    constexpr std::uint64_t kSixBytes = 0x0000FFFFFFFFFFFFu;
    const std::uint64_t s0 = CutSextets(kFirst ? LoadBigEndian(in) >> 16 : LoadBigEndian(in - 2) & kSixBytes, k);
    const std::uint64_t s1 = CutSextets(LoadBigEndian(in + 4) & kSixBytes, k);
    const std::uint64_t s2 = CutSextets(LoadBigEndian(in + 10) & kSixBytes, k);
    const std::uint64_t s3 = CutSextets(LoadBigEndian(in + 16) & kSixBytes, k);
    StoreBigEndian(out, SextetsToCharsLanes(s0, k.chain));
    StoreBigEndian(out + 8, SextetsToCharsLanes(s1, k.chain));
    StoreBigEndian(out + 16, SextetsToCharsLanes(s2, k.chain));
    StoreBigEndian(out + 24, SextetsToCharsLanes(s3, k.chain));
}

// The constants of the decoding chain: the addends for the bounds, and the
// lane masks. Made once per call and hidden from the optimiser, so that under
// register pressure they are read from the stack rather than rebuilt in every
// step.
struct DecodeConstants {
    CharChain<std::uint64_t> chain;
    std::uint64_t oddSextets, secondPairs;
};

inline DecodeConstants MakeDecodeConstants()
{
    constexpr CharChain<std::uint64_t> c = MakeCharChain<std::uint64_t>();
    return {{Settle(c.from43), Settle(c.from44), Settle(c.from47), Settle(c.from48), Settle(c.from58),
             Settle(c.letterFrom), Settle(c.letterPast), Settle(c.bit5), Settle(c.plus25), Settle(c.flags)},
            Settle(0x003F003F003F003Fu),
            Settle(0x00003FFC00003FFCu)};
}

// What a block's characters have shown so far: bit 7 of a lane of `inRange`
// is cleared by a character outside the alphabet's ranges, and bit 7 of a lane
// of `high` is set by a character from 128 up.
struct BlockCheck {
    std::uint64_t inRange = kHigh;
    std::uint64_t high = 0;
};

// Eight characters to their sextets, lane by lane (alphabet.h). Records in
// `check` a character outside the alphabet: a byte from 128 up, or one in none
// of the ranges "+", "/" to "9", "A" to "Z", "a" to "z". The sextets of a word
// with a bad character are meaningless: for a byte from 128 up the additions
// carry into the next lane, which matters nowhere else, as the word is bad
// whatever the other lanes hold. This is constant-time.
inline std::uint64_t CharsToSextets(std::uint64_t c, BlockCheck &check, const DecodeConstants &k)
{
    check.inRange = Settle(check.inRange & InRangeLanes(c, k.chain));
    check.high = Settle(check.high | c);
    return CharsToSextetsLanes(c, k.chain);
}

// Eight sextets, one per lane, the first in the most significant lane, to the
// six bytes of their two groups, at bits 14 to 61 (first byte highest): the
// second sextet of each pair is raised 2 places to its first, the second pair
// of each group 4 to its first, and the second group 8 to the first.
inline std::uint64_t PackSextets(std::uint64_t s, const DecodeConstants &k)
{
    const std::uint64_t pairs = Raise(s, k.oddSextets, 2);
    const std::uint64_t groups = Raise(pairs, k.secondPairs, 4);
    return Raise(groups, 0x3FFFFFC0u, 8);
}

// The decoded bytes of a block, held until the block is known to be valid
// and stored. Kept in memory of its own so that it can be cleared at the end.
struct DecodeScratch {
    std::uint64_t bytes[4];
};

// One block: 32 characters at in to their 24 bytes in scratch; the result
// tells whether all the characters are good.
inline bool ConvertBlock(const unsigned char *in, DecodeScratch &scratch, const DecodeConstants &k)
{
    BlockCheck check;
    for (int w = 0; w < 4; ++w)
        scratch.bytes[w] = PackSextets(CharsToSextets(LoadBigEndian(in + 8 * w), check, k), k);
    const std::uint64_t good = check.inRange & ~check.high;
    return DeclassifyAny(Opaque(static_cast<std::uint32_t>((good >> 32) & good & 0x80808080u)) ^ 0x80808080u) == 0;
}

// The 24 bytes of a converted block to out, exactly those: each word holds six
// of them at bits 14 to 61.
inline void StoreBlock(unsigned char *out, const DecodeScratch &scratch)
{
    const std::uint64_t *v = scratch.bytes;
    StoreBigEndian(out, (v[0] << 2) | (v[1] >> 46));
    StoreBigEndian(out + 8, (v[1] << 18) | (v[2] >> 30));
    StoreBigEndian(out + 16, (v[2] << 34) | (v[3] >> 14));
}

} // namespace

std::uint32_t EncodeGroupsPortable(unsigned char *out, const unsigned char *in, std::uint32_t groups)
{
    if (groups < kBlockGroups)
        return 0;
    const EncodeConstants k = MakeEncodeConstants();
    const std::uint32_t lastAt = groups - kBlockGroups;
    // Every block but the first has bytes of the run before it.
    EncodeBlock<true>(out, in, k);
    for (std::uint32_t at = kBlockGroups; at < lastAt; at += kBlockGroups)
        EncodeBlock<false>(out + 4 * at, in + 3 * at, k);
    if (lastAt != 0)
        EncodeBlock<false>(out + 4 * lastAt, in + 3 * lastAt, k);
    return groups;
}

// The last block of a run that is not a whole number of blocks overlaps the
// one before it. It is converted first and stored last, once every block
// before it has proved valid: so no block reads text that an earlier block's
// bytes have overwritten when the output lies over the text (decoding in
// place), and a bad group earlier still stops the run first.
std::uint32_t DecodeGroupsPortable(unsigned char *out, const unsigned char *in, std::uint32_t groups)
{
    if (groups < kBlockGroups)
        return 0;
    const std::uint32_t whole = groups - groups % kBlockGroups;
    const std::uint32_t lastAt = groups - kBlockGroups;
    const DecodeConstants k = MakeDecodeConstants();
    DecodeScratch block, last;
    const bool lastValid = whole != groups && ConvertBlock(in + 4 * lastAt, last, k);
    std::uint32_t done = 0;
    for (; done < whole && ConvertBlock(in + 4 * done, block, k); done += kBlockGroups)
        StoreBlock(out + 3 * done, block);
    if (done == whole && lastValid) {
        StoreBlock(out + 3 * lastAt, last);
        done = groups;
    }
    SecureClear(&block, sizeof block);
    SecureClear(&last, sizeof last);
    return done;
}

} // namespace lumiqar

#endif
