// SPDX-License-Identifier: MIT
// A plain reference codec, written for clarity and nothing else: the alphabet
// as a string, characters found by searching it, one rule per line. The tests
// and fuzzers compare the library against it.
#ifndef LUMIQAR_TESTS_REFERENCE_H
#define LUMIQAR_TESTS_REFERENCE_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace reference {

inline const std::string kAlphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The sextet of c, or -1 when c is not an alphabet character.
inline int SextetOf(unsigned char c)
{
    const std::size_t at = kAlphabet.find(static_cast<char>(c));
    return at == std::string::npos ? -1 : static_cast<int>(at);
}

inline std::string Encode(const std::vector<std::uint8_t> &bytes)
{
    std::string text;
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        const std::size_t n = bytes.size() - i < 3 ? bytes.size() - i : 3;
        std::uint32_t bits = std::uint32_t{bytes[i]} << 16;
        if (n > 1)
            bits |= std::uint32_t{bytes[i + 1]} << 8;
        if (n > 2)
            bits |= bytes[i + 2];
        text += kAlphabet[(bits >> 18) & 63];
        text += kAlphabet[(bits >> 12) & 63];
        text += n > 1 ? kAlphabet[(bits >> 6) & 63] : '=';
        text += n > 2 ? kAlphabet[bits & 63] : '=';
    }
    return text;
}

struct Decoded {
    bool ok = false;
    // On success, the decoded block. On failure, the bytes the decoder has
    // written by then: those of every group before the bad one.
    std::vector<std::uint8_t> bytes;
};

// Accepts groups of four alphabet characters; the last group alone may have
// "=" in its third place (one byte; the fourth character is then "=" or any
// alphabet character, ignored) or in its fourth place only (two bytes).
inline Decoded Decode(const std::string &text)
{
    Decoded result;
    if (text.size() % 4 != 0)
        return result;
    const std::size_t groups = text.size() / 4;
    for (std::size_t g = 0; g < groups; ++g) {
        const bool last = g + 1 == groups;
        const auto c = [&](std::size_t k) { return static_cast<unsigned char>(text[4 * g + k]); };
        std::size_t carried = 3;
        if (last && c(2) == '=')
            carried = 1;
        else if (last && c(3) == '=')
            carried = 2;
        std::uint32_t bits = 0;
        for (std::size_t k = 0; k < 4; ++k) {
            const int v = SextetOf(c(k));
            const bool padOk = last && k >= 2 && c(k) == '=';
            if (v < 0 && !padOk)
                return result;
            // Sextets past the data (a pad, or the character after "xx=")
            // contribute nothing.
            const bool used = k < carried + 1;
            bits = (bits << 6) | (used && v >= 0 ? static_cast<std::uint32_t>(v) : 0u);
        }
        for (std::size_t b = 0; b < carried; ++b)
            result.bytes.push_back(static_cast<std::uint8_t>(bits >> (16 - 8 * b)));
    }
    result.ok = true;
    return result;
}

} // namespace reference

#endif
