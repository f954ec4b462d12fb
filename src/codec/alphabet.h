// The encoding alphabet: "A"-"Z" are sextets 0-25, "a"-"z" 26-51, "0"-"9"
// 52-61, "+" 62 and "/" 63; "=" is the pad and carries no value.
//
// There is no table: each operation is a short chain of comparisons ending in
// one addition or subtraction. The chains are evaluated as masks (ct.h), every
// link computed and the first that matches selected, so each operation is
// constant-time. A character is a byte, 0-255, compared as an unsigned value;
// no locale is consulted.
#ifndef LUMIQAR_CODEC_ALPHABET_H
#define LUMIQAR_CODEC_ALPHABET_H

#include <cstdint>

#include "ct.h"

namespace lumiqar {

inline constexpr std::uint32_t PadChar = '=';

// Sextet 0-63 to its character. Callers mask the sextet to six bits first.
// This is constant-time.
inline std::uint32_t SextetToChar(std::uint32_t v)
{
    // The chain, first match wins: v < 26 -> v + 65; v < 52 -> v + 71;
    // v < 62 -> v - 4; v == 62 -> "+"; else "/". Applied from the last link
    // to the first so that an earlier link overrides a later one.
    std::uint32_t c = '/';
    c = MUX(EQ(v, 62), '+', c);
    c = MUX(LT(v, 62), v - 4, c);
    c = MUX(LT(v, 52), v + 71, c);
    c = MUX(LT(v, 26), v + 65, c);
    return c;
}

// Mask: c is one of the 64 alphabet characters. This is constant-time.
inline std::uint32_t IsAlphabetChar(std::uint32_t c)
{
    return InRange(c, 'A', 'Z') | InRange(c, 'a', 'z') | InRange(c, '0', '9') | EQ(c, '+') |
           EQ(c, '/');
}

// Mask: c is an alphabet character or the pad. This is constant-time.
inline std::uint32_t IsAlphabetCharOrPad(std::uint32_t c)
{
    return IsAlphabetChar(c) | EQ(c, PadChar);
}

// Alphabet character to its sextet, 0-63. Meaningful only for characters that
// pass IsAlphabetChar; for any other byte the result is some value in 0-63.
// This is constant-time.
inline std::uint32_t CharToSextet(std::uint32_t c)
{
    // The chain, first match wins: "+" -> 62; "/" -> 63; c <= "9" -> c + 4;
    // c <= "Z" -> c - 65; else c - 71. "+" and "/" lie below "0", so they are
    // tested first.
    std::uint32_t v = c - 71;
    v = MUX(LE(c, 'Z'), c - 65, v);
    v = MUX(LE(c, '9'), c + 4, v);
    v = MUX(EQ(c, '/'), 63, v);
    v = MUX(EQ(c, '+'), 62, v);
    return v & 63;
}

// --- Four characters at once ---------------------------------------------
//
// The same operations on the four characters of a group together, one per
// byte lane of a 32-bit word, the first in the least significant lane: every
// lane computed by the same mask arithmetic (SWAR), with no table and no
// branch. A flag is bit 7 of its lane; the other bits of a flag word are
// clear.

// b in every byte lane.
constexpr std::uint32_t Lanes4(std::uint32_t b) { return b * 0x01010101u; }

// Bit 7 of every lane.
constexpr std::uint32_t kLaneFlags = 0x80808080u;

// For lanes below 128 and k from 1 to 128: bit 7 of a lane of the result is
// set when the lane is at least k. No lane carries into the next; the other
// bits are left over.
inline std::uint32_t AtLeast4(std::uint32_t x, std::uint32_t k) { return x + Lanes4(128 - k); }

// Four sextets, one per lane (each below 64), to their characters by the
// chain of SextetToChar: below 26 add 65; below 52 add 71; below 62 subtract
// 4; 62 is "+" (43) and 63 "/" (47). The additions are 65 + 6 [s >= 26] +
// 3 [s >= 63] and the subtractions 15 (5 [s >= 52] + [s >= 62]), kept apart
// so that no lane carries into or borrows from the next; the base s + 65 is
// also the test for 63. This is constant-time.
inline std::uint32_t SextetsToChars4(std::uint32_t s)
{
    const std::uint32_t base = AtLeast4(s, 63); // s + 65
    const std::uint32_t from26 = AtLeast4(s, 26) & kLaneFlags;
    const std::uint32_t from52 = AtLeast4(s, 52) & kLaneFlags;
    const std::uint32_t from62 = AtLeast4(s, 62) & kLaneFlags;
    const std::uint32_t up = ((from26 >> 6) | ((base & kLaneFlags) >> 7)) * 3; // 6 or 0, plus 3 or 0
    const std::uint32_t down = ((from52 >> 7) * 5 + (from62 >> 7)) * 15;      // at most 90
    return base + up - down; // base + up is at most 137, never below down
}

// Flags: the lanes of c that are alphabet characters. The ranges "+" and "/"
// to "9" start and end at ascending bounds, so a lane lies in one of them
// exactly when an odd number of their bounds lie at or below it; likewise the
// letters, with bit 5 set, which takes "A" to "Z" onto "a" to "z" and nothing
// else there. No lane is in both, so bit 7 of the exclusive or of all the
// bound flags tells whether it is in either. The bounds are tested on the low
// seven bits; a lane from 128 up is then struck out. This is constant-time.
inline std::uint32_t AlphabetLanes4(std::uint32_t c)
{
    const std::uint32_t low = c & ~kLaneFlags;
    const std::uint32_t folded = low | Lanes4(0x20);
    const std::uint32_t inRange = AtLeast4(low, '+') ^ AtLeast4(low, '+' + 1) ^ AtLeast4(low, '/') ^
                                  AtLeast4(low, '9' + 1) ^ AtLeast4(folded, 'a') ^ AtLeast4(folded, 'z' + 1);
    return inRange & ~c & kLaneFlags;
}

// Flags: the lanes of c that are the pad. A lane is the pad when its
// exclusive or with "=" is zero: its low seven bits zero (adding 127 to them
// leaves bit 7 clear) and bit 7 clear. This is constant-time.
inline std::uint32_t PadLanes4(std::uint32_t c)
{
    const std::uint32_t t = c ^ Lanes4(PadChar);
    return ~(((t & ~kLaneFlags) + Lanes4(127)) | t) & kLaneFlags;
}

// Four alphabet characters to their sextets, one per lane, by the chain of
// CharToSextet: "+" is 62, "/" 63, up to "9" add 4, up to "Z" subtract 65,
// above subtract 71, written as c + 25 less three times the sum of flags
// weighted 1 (from 44), 2 (bit 5, set in all but the capitals), 4 (from 48)
// and 25 (from 58). Meaningful only in the lanes that AlphabetLanes4 flags,
// where at most 96 is taken from at least 68; any other lane may disturb the
// lanes above it, never those below. This is constant-time.
inline std::uint32_t CharsToSextets4(std::uint32_t c)
{
    const std::uint32_t low = c & ~kLaneFlags;
    const std::uint32_t small = ((AtLeast4(low, '+' + 1) & kLaneFlags) >> 7) | ((low & Lanes4(0x20)) >> 4) |
                                ((AtLeast4(low, '0') & kLaneFlags) >> 5);
    const std::uint32_t letters = (AtLeast4(low, '9' + 1) & kLaneFlags) >> 7;
    return low + Lanes4(25) - (small + letters * 25) * 3;
}

} // namespace lumiqar

#endif
