// SPDX-License-Identifier: MIT
// The alphabet operations over every sextet and every byte value, against the
// alphabet written out as a string.
#include <gtest/gtest.h>

#include "codec/alphabet.h"
#include "reference.h"

namespace {

using lumiqar::CharToSextet;
using lumiqar::IsAlphabetChar;
using lumiqar::IsAlphabetCharOrPad;
using lumiqar::SextetToChar;

TEST(Alphabet, SextetsMapToTheAlphabetInOrderAndBack)
{
    for (std::uint32_t v = 0; v < 64; ++v) {
        const std::uint32_t c = SextetToChar(v);
        EXPECT_EQ(c, static_cast<unsigned char>(reference::kAlphabet[v])) << "sextet " << v;
        EXPECT_EQ(CharToSextet(c), v) << "sextet " << v;
    }
}

TEST(Alphabet, ClassifiesEveryByteValue)
{
    int alphabet = 0;
    int alphabetOrPad = 0;
    for (std::uint32_t c = 0; c < 256; ++c) {
        const bool inAlphabet = reference::SextetOf(static_cast<unsigned char>(c)) >= 0;
        // Masks are all ones or all zeros, never anything in between.
        EXPECT_EQ(IsAlphabetChar(c), inAlphabet ? 0xFFFFFFFFu : 0u) << "byte " << c;
        EXPECT_EQ(IsAlphabetCharOrPad(c), inAlphabet || c == '=' ? 0xFFFFFFFFu : 0u) << "byte " << c;
        alphabet += inAlphabet;
        alphabetOrPad += inAlphabet || c == '=';
    }
    EXPECT_EQ(alphabet, 64);
    EXPECT_EQ(alphabetOrPad, 65);
}

TEST(Alphabet, RejectsTheCharactersNextToIt)
{
    const unsigned char strangers[] = {'=', '-', ' ', '\n', '\r', '\t', '\0', '@', '[', '`',
                                       '{', '*', ',', '.', ':', 0x80, 0xC1, 0xFF};
    for (const unsigned char c : strangers)
        EXPECT_EQ(IsAlphabetChar(c), 0u) << "byte " << int{c};
}

// A word of four lanes holding c in lane `lane` and the neighbours given in
// the others.
std::uint32_t WithLane(std::uint32_t neighbours, int lane, std::uint32_t c)
{
    const int shift = 8 * lane;
    return (neighbours & ~(0xFFu << shift)) | (c << shift);
}

std::uint32_t Lane(std::uint32_t x, int lane) { return (x >> (8 * lane)) & 0xFFu; }

// Neighbours around the lane under test: alphabet characters at both ends of
// the ranges, the pad, and bytes from 128 up.
const std::uint32_t kNeighbours[] = {0x41414141u, 0x2F2B7A30u, 0x3D3D3D3Du, 0xFF80C15Au, 0x00393D61u};

TEST(Alphabet, FourLanesMapSextetsAsOneDoes)
{
    for (std::uint32_t v = 0; v < 64; ++v) {
        for (int lane = 0; lane < 4; ++lane) {
            // The other lanes hold sextets of their own: 0, 63, 25, 52.
            const std::uint32_t s = WithLane(0x34193F00u, lane, v);
            const std::uint32_t c = lumiqar::SextetsToChars4(s);
            for (int k = 0; k < 4; ++k)
                EXPECT_EQ(Lane(c, k), SextetToChar(Lane(s, k))) << "sextet " << v << " lane " << lane;
        }
    }
}

TEST(Alphabet, FourLanesClassifyEveryByteValueAsOneDoes)
{
    for (const std::uint32_t neighbours : kNeighbours) {
        for (std::uint32_t c = 0; c < 256; ++c) {
            for (int lane = 0; lane < 4; ++lane) {
                const std::uint32_t x = WithLane(neighbours, lane, c);
                const std::uint32_t alphabet = lumiqar::AlphabetLanes4(x);
                const std::uint32_t pads = lumiqar::PadLanes4(x);
                for (int k = 0; k < 4; ++k) {
                    const std::uint32_t b = Lane(x, k);
                    EXPECT_EQ(Lane(alphabet, k), IsAlphabetChar(b) & 0x80u) << "byte " << b << " lane " << k;
                    EXPECT_EQ(Lane(pads, k), b == '=' ? 0x80u : 0u) << "byte " << b << " lane " << k;
                }
            }
        }
    }
}

TEST(Alphabet, FourLanesMapCharactersAsOneDoes)
{
    for (std::uint32_t v = 0; v < 64; ++v) {
        const std::uint32_t c = SextetToChar(v);
        for (int lane = 0; lane < 4; ++lane) {
            // The other lanes hold alphabet characters: "A", "/", "z", "0".
            const std::uint32_t x = WithLane(0x307A2F41u, lane, c);
            const std::uint32_t s = lumiqar::CharsToSextets4(x);
            for (int k = 0; k < 4; ++k)
                EXPECT_EQ(Lane(s, k), CharToSextet(Lane(x, k))) << "sextet " << v << " lane " << lane;
        }
    }
}

} // namespace
