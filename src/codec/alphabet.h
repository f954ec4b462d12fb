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

} // namespace lumiqar

#endif
