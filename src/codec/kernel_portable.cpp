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

#include "ct.h"

namespace lumiqar {
namespace {

constexpr std::uint32_t kBlockGroups = 8;
constexpr std::uint64_t kOnes = 0x0101010101010101u;

// b in every byte lane.
constexpr std::uint64_t Lanes(std::uint64_t b) { return b * kOnes; }

// Byte lanes of x, each below 128: bit 7 of a lane is set when the lane is at
// least k, for k from 1 to 128. Other bits are left over.
inline std::uint64_t AtLeast(std::uint64_t x, std::uint64_t k) { return x + Lanes(128 - k); }

// The flag of AtLeast as 0 or 1 in each lane.
inline std::uint64_t Flag(std::uint64_t atLeast) { return (atLeast >> 7) & kOnes; }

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
#if defined(__GNUC__)
    __asm__("" : "+r"(x));
#endif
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

// Two groups, their 24-bit values in bits 0-23 and 32-55, to their eight
// sextets, one per lane in character order.
inline std::uint64_t CutSextets(std::uint64_t g)
{
    return ((g >> 18) & 0x0000003F0000003Fu) | ((g >> 4) & 0x00003F0000003F00u) |
           ((g << 10) & 0x003F0000003F0000u) | ((g << 24) & 0x3F0000003F000000u);
}

// Eight sextets to their characters, lane by lane, by the chain of the
// alphabet: below 26 add 65; below 52 add 71; below 62 subtract 4; 62 is "+"
// (43) and 63 is "/" (47). Each link is a flag per lane and the chain's
// additions are summed as flags times constants; positive and negative parts
// are kept apart so that no lane ever carries into or borrows from the next.
// This is constant-time.
inline std::uint64_t SextetsToChars(std::uint64_t s)
{
    const std::uint64_t from26 = Flag(AtLeast(s, 26));
    const std::uint64_t from52 = Flag(AtLeast(s, 52));
    const std::uint64_t from62 = Flag(AtLeast(s, 62));
    const std::uint64_t is63 = Flag(AtLeast(s, 63));
    const std::uint64_t up = s + Lanes(65) + from26 * 6 + is63 * 3; // at most 137
    const std::uint64_t down = from52 * 75 + from62 * 15;           // at most 90, never above up
    return up - down;
}

// Converts the two groups of six bytes at in to eight characters at out.
// hi6 tells whether the six bytes are the high (true) or low six of the
// eight-byte word loaded from at (in or in - 2).
inline void EncodeWord(unsigned char *out, std::uint64_t x, bool high6)
{
    const std::uint64_t g = high6 ? (x >> 40) | ((x << 16) & 0x00FFFFFF00000000u)
                                  : ((x >> 24) & 0xFFFFFFu) | ((x << 32) & 0x00FFFFFF00000000u);
    StoreLanes(out, SextetsToChars(CutSextets(g)));
}

// One block: 24 bytes at in to 32 characters at out. Reads exactly those 24
// bytes: the last word is loaded from in + 16 and uses its low six bytes.
inline void EncodeBlock(unsigned char *out, const unsigned char *in)
{
    EncodeWord(out, LoadBigEndian(in), true);
    EncodeWord(out + 8, LoadBigEndian(in + 6), true);
    EncodeWord(out + 16, LoadBigEndian(in + 12), true);
    EncodeWord(out + 24, LoadBigEndian(in + 16), false);
}

// Eight characters to their sextets, lane by lane, by the chain of the
// alphabet: "+" is 62, "/" 63, up to "9" add 4, up to "Z" subtract 65, above
// subtract 71, written as additions of flags times constants. Clears bit 7 of
// a lane of `good` for a character outside the alphabet: a byte from 128 up,
// or one in none of the ranges "+", "/" to "9", "A" to "Z", "a" to "z". The
// sextets of a word with a bad character are meaningless. This is
// constant-time.
inline std::uint64_t CharsToSextets(std::uint64_t c, std::uint64_t &good)
{
    const std::uint64_t x = c & Lanes(0x7F);
    const std::uint64_t from43 = AtLeast(x, '+');
    const std::uint64_t from44 = AtLeast(x, '+' + 1);
    const std::uint64_t from47 = AtLeast(x, '/');
    const std::uint64_t from48 = AtLeast(x, '0');
    const std::uint64_t from58 = AtLeast(x, '9' + 1);
    const std::uint64_t from65 = AtLeast(x, 'A');
    const std::uint64_t from91 = AtLeast(x, 'Z' + 1);
    const std::uint64_t from97 = AtLeast(x, 'a');
    const std::uint64_t from123 = AtLeast(x, 'z' + 1);
    // The ranges start and end at ascending bounds, so a lane lies in one of
    // them exactly when an odd number of bounds lie at or below it: bit 7 of
    // the exclusive or of the flags.
    const std::uint64_t inRange = from43 ^ from44 ^ from47 ^ from58 ^ from65 ^ from91 ^ from97 ^ from123;
    good = Settle(good & inRange & ~c);
    // "+" + 19 = 62; "/" + 19 - 3 = 63; "0" + 19 - 15 = 52; "A" + 19 - 84 = 0;
    // "a" + 19 - 90 = 26.
    const std::uint64_t down = (Flag(from44) + Flag(from48) * 4) * 3 + Flag(from58) * 69 + Flag(from91) * 6;
    return x + Lanes(19) - down;
}

// Eight sextets, one per lane, to the six bytes of their two groups, as the
// high six bytes of a big-endian word.
inline std::uint64_t PackSextets(std::uint64_t s)
{
    const std::uint64_t pairs = ((s & 0x003F003F003F003Fu) << 6) | ((s >> 8) & 0x003F003F003F003Fu);
    const std::uint64_t groups = ((pairs & 0x00000FFF00000FFFu) << 12) | ((pairs >> 16) & 0x00000FFF00000FFFu);
    return (groups << 40) | ((groups >> 16) & 0x000000FFFFFF0000u);
}

// One block: 32 characters at in, tested; if all are valid, their 24 bytes
// are stored at out and the result is true. Otherwise nothing is stored.
// The decoded bytes of a block, held until the block is known to be valid
// and stored. Kept in memory of its own so that it can be cleared at the end.
struct DecodeScratch {
    std::uint64_t bytes[4];
};

// One block: 32 characters at in to their 24 bytes in scratch; the result
// tells whether all the characters are good.
inline bool ConvertBlock(const unsigned char *in, DecodeScratch &scratch)
{
    std::uint64_t good = Lanes(0x80);
    for (int k = 0; k < 4; ++k)
        scratch.bytes[k] = PackSextets(CharsToSextets(LoadLanes(in + 8 * k), good));
    return Declassify(Opaque(static_cast<std::uint32_t>((good >> 32) & good & 0x80808080u))) == 0x80808080u;
}

// The 24 bytes of a converted block to out, exactly those.
inline void StoreBlock(unsigned char *out, const DecodeScratch &scratch)
{
    const std::uint64_t *v = scratch.bytes;
    StoreBigEndian(out, v[0] | (v[1] >> 48));
    StoreBigEndian(out + 8, (v[1] << 16) | (v[2] >> 32));
    StoreBigEndian(out + 16, (v[2] << 32) | (v[3] >> 16));
}

// Where block b of a run of `groups` groups starts: blocks follow one another,
// except that the last one ends with the run.
inline std::uint32_t BlockStart(std::uint32_t next, std::uint32_t groups)
{
    return next + kBlockGroups <= groups ? next : groups - kBlockGroups;
}

} // namespace

std::uint32_t EncodeGroupsPortable(unsigned char *out, const unsigned char *in, std::uint32_t groups)
{
    if (groups < kBlockGroups)
        return 0;
    for (std::uint32_t done = 0; done < groups;) {
        const std::uint32_t at = BlockStart(done, groups);
        EncodeBlock(out + 4 * at, in + 3 * at);
        done = at + kBlockGroups;
    }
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
    DecodeScratch block, last;
    const bool lastValid = whole != groups && ConvertBlock(in + 4 * lastAt, last);
    std::uint32_t done = 0;
    for (; done < whole && ConvertBlock(in + 4 * done, block); done += kBlockGroups)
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
