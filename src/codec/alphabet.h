// SPDX-License-Identifier: MIT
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

// --- Several characters at once ------------------------------------------
//
// The same operations on the characters of a word, one per byte lane (a
// 32-bit word holds the four of a group, the portable kernel's 64-bit words
// eight): every lane computed by the same mask arithmetic (SWAR), with no
// table and no branch. A flag is bit 7 of its lane; the other bits of a flag
// word are clear. The chains take their constants as arguments, so that a
// kernel can make them once and keep them where it likes.

// b in every byte lane of a word of type W.
template <class W>
constexpr W LanesOf(std::uint32_t b)
{
    return W{b} * (static_cast<W>(~W{0}) / 0xFF);
}

// The addend that tests lanes below 128 against k, for k from 1 to 128: bit 7
// of a lane of x + AtLeast<W>(k) is set when the lane is at least k. No lane
// carries into the next; the other bits are left over.
template <class W>
constexpr W AtLeast(std::uint32_t k)
{
    return LanesOf<W>(128 - k);
}

// The constants of the encoding chain.
template <class W>
struct SextetChain {
    W from26, from52, from62, from63, flags;
};

template <class W>
constexpr SextetChain<W> MakeSextetChain()
{
    return {AtLeast<W>(26), AtLeast<W>(52), AtLeast<W>(62), AtLeast<W>(63), LanesOf<W>(0x80)};
}

// Sextets, one per lane (each below 64), to their characters by the chain of
// SextetToChar: below 26 add 65; below 52 add 71; below 62 subtract 4; 62 is
// "+" (43) and 63 "/" (47). The additions are 65 + 6 [s >= 26] + 3 [s >= 63]
// and the subtractions 15 (5 [s >= 52] + [s >= 62]), kept apart so that no
// lane carries into or borrows from the next; the base s + 65 is also the
// test for 63. This is constant-time.
template <class W>
inline W SextetsToCharsLanes(W s, const SextetChain<W> &k)
{
    const W base = s + k.from63; // s + 65
    const W from26 = (s + k.from26) & k.flags;
    const W from52 = (s + k.from52) & k.flags;
    const W from62 = (s + k.from62) & k.flags;
    const W up = ((from26 >> 6) | ((base & k.flags) >> 7)) * 3; // 6 or 0, plus 3 or 0
    const W down = ((from52 >> 7) * 5 + (from62 >> 7)) * 15;   // at most 90
    return base + up - down; // base + up is at most 137, never below down
}

// The constants of the decoding chain and the alphabet's ranges.
template <class W>
struct CharChain {
    W from43, from44, from47, from48, from58, letterFrom, letterPast, bit5, plus25, flags;
};

template <class W>
constexpr CharChain<W> MakeCharChain()
{
    return {AtLeast<W>('+'),     AtLeast<W>('+' + 1), AtLeast<W>('/'),  AtLeast<W>('0'), AtLeast<W>('9' + 1),
            AtLeast<W>('a'),     AtLeast<W>('z' + 1), LanesOf<W>(0x20), LanesOf<W>(25),  LanesOf<W>(0x80)};
}

// Bit 7 of every lane of c below 128 that lies in one of the alphabet's
// ranges; the other bits are left over. The ranges "+" and "/" to "9" start
// and end at ascending bounds, so a lane lies in one of them exactly when an
// odd number of their bounds lie at or below it; likewise the letters, with
// bit 5 set, which takes "A" to "Z" onto "a" to "z" and nothing else there.
// No lane is in both, so bit 7 of the exclusive or of all the bound tests
// tells whether it is in either. A lane from 128 up disturbs the lane above
// it. This is constant-time.
template <class W>
inline W InRangeLanes(W c, const CharChain<W> &k)
{
    const W folded = c | k.bit5;
    return (c + k.from43) ^ (c + k.from44) ^ (c + k.from47) ^ (c + k.from58) ^ (folded + k.letterFrom) ^
           (folded + k.letterPast);
}

// Alphabet characters to their sextets, one per lane, by the chain of
// CharToSextet: "+" is 62, "/" 63, up to "9" add 4, up to "Z" subtract 65,
// above subtract 71, written as c + 25 less three times the sum of flags
// weighted 1 (from 44), 2 (bit 5, set in all but the capitals), 4 (from 48)
// and 25 (from 58). Meaningful only in the lanes that are alphabet
// characters, where at most 96 is taken from at least 68; any other lane may
// disturb the lanes above it, never those below. This is constant-time.
template <class W>
inline W CharsToSextetsLanes(W c, const CharChain<W> &k)
{
    const W small =
        (((c + k.from44) & k.flags) >> 7) | ((c & k.bit5) >> 4) | (((c + k.from48) & k.flags) >> 5);
    const W letters = ((c + k.from58) & k.flags) >> 7;
    return c + k.plus25 - (small + letters * 25) * 3;
}

// --- The four characters of a group --------------------------------------
//
// The chains above on a 32-bit word, the first character in the least
// significant lane.

// b in every byte lane.
constexpr std::uint32_t Lanes4(std::uint32_t b) { return LanesOf<std::uint32_t>(b); }

// Bit 7 of every lane.
constexpr std::uint32_t kLaneFlags = 0x80808080u;

// Four sextets, one per lane, to their characters. This is constant-time.
inline std::uint32_t SextetsToChars4(std::uint32_t s)
{
    return SextetsToCharsLanes(s, MakeSextetChain<std::uint32_t>());
}

// Flags: the lanes of c that are alphabet characters. The ranges are tested
// on the low seven bits, so that no lane disturbs another; a lane from 128 up
// is then struck out. This is constant-time.
inline std::uint32_t AlphabetLanes4(std::uint32_t c)
{
    return InRangeLanes(c & ~kLaneFlags, MakeCharChain<std::uint32_t>()) & ~c & kLaneFlags;
}

// Flags: the lanes of c that are the pad. A lane is the pad when its
// exclusive or with "=" is zero: its low seven bits zero (adding 127 to them
// leaves bit 7 clear) and bit 7 clear. This is constant-time.
inline std::uint32_t PadLanes4(std::uint32_t c)
{
    const std::uint32_t t = c ^ Lanes4(PadChar);
    return ~(((t & ~kLaneFlags) + Lanes4(127)) | t) & kLaneFlags;
}

// Four alphabet characters to their sextets, one per lane, on their low seven
// bits; meaningful only in the lanes that AlphabetLanes4 flags. This is
// constant-time.
inline std::uint32_t CharsToSextets4(std::uint32_t c)
{
    return CharsToSextetsLanes(c & ~kLaneFlags, MakeCharChain<std::uint32_t>());
}

} // namespace lumiqar

#endif
