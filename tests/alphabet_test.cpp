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

} // namespace
