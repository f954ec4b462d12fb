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

// Eight bytes as a big-endian number. The compiler makes this one load.
inline std::uint64_t LoadBigEndian(const unsigned char *p)
{
    std::uint64_t x = 0;
    for (int k = 0; k < 8; ++k)
        x = (x << 8) | p[k];
    return x;
}

// Eight characters, lane 0 first. The compiler makes this one store.
inline void StoreLanes(unsigned char *p, std::uint64_t x)
{
    for (int k = 0; k < 8; ++k)
        p[k] = static_cast<unsigned char>(x >> (8 * k));
}

// Eight bytes, most significant first.
inline void StoreBigEndian(unsigned char *p, std::uint64_t x)
{
    for (int k = 0; k < 8; ++k)
        p[k] = static_cast<unsigned char>(x >> (56 - 8 * k));
}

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
// subtract 71, written as additions of flags times constants. Sets bit 7 of
// a lane of *invalid for a character outside the alphabet: a byte from 128
// up, or one not in "+", "/" to "9", "A" to "Z", "a" to "z". The sextets of
// a word with a bad character are meaningless. This is constant-time.
inline std::uint64_t CharsToSextets(std::uint64_t c, std::uint64_t &invalid)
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
    const std::uint64_t valid = ~c & ((from43 & ~from44) | (from47 & ~from58) | (from65 & ~from91) |
                                      (from97 & ~from123));
    invalid |= ~valid;
    // "+" + 19 = 62; "/" + 19 - 3 = 63; "0" + 19 - 15 = 52; "A" + 19 - 84 = 0;
    // "a" + 19 - 90 = 26.
    const std::uint64_t down = Flag(from44) * 3 + Flag(from48) * 12 + Flag(from58) * 69 + Flag(from91) * 6;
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

// Loads eight characters, lane 0 first. The compiler makes this one load.
inline std::uint64_t LoadLanes(const unsigned char *p)
{
    std::uint64_t x = 0;
    for (int k = 7; k >= 0; --k)
        x = (x << 8) | p[k];
    return x;
}

// One block: 32 characters at in, tested; if all are valid, their 24 bytes
// are stored at out and the result is true. Otherwise nothing is stored.
inline bool DecodeBlock(unsigned char *out, const unsigned char *in)
{
    std::uint64_t invalid = 0;
    std::uint64_t v[4];
    for (int k = 0; k < 4; ++k)
        v[k] = CharsToSextets(LoadLanes(in + 8 * k), invalid);
    if (Opaque(static_cast<std::uint32_t>(((invalid >> 32) | invalid) & 0x80808080u)) != 0)
        return false;
    for (int k = 0; k < 4; ++k)
        v[k] = PackSextets(v[k]);
    StoreBigEndian(out, v[0] | (v[1] >> 48));
    StoreBigEndian(out + 8, (v[1] << 16) | (v[2] >> 32));
    StoreBigEndian(out + 16, (v[2] << 32) | (v[3] >> 16));
    return true;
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

std::uint32_t DecodeGroupsPortable(unsigned char *out, const unsigned char *in, std::uint32_t groups)
{
    if (groups < kBlockGroups)
        return 0;
    std::uint32_t done = 0;
    while (done < groups) {
        const std::uint32_t at = BlockStart(done, groups);
        if (!DecodeBlock(out + 3 * at, in + 4 * at))
            break;
        done = at + kBlockGroups;
    }
    return done;
}

} // namespace lumiqar

#endif
