// SPDX-License-Identifier: MIT
// A codec that gives the same results as the library but leaks its input
// through timing, for showing that the constant-time checks catch such code.
// Never part of the library. Built twice:
//   LEAKY_TABLE   the alphabet as lookup tables indexed by the data;
//   LEAKY_BRANCH  the character chains as plain branches, characters found by
//                 searching the alphabet.
#include <cstdint>
#include <cstring>

#include "lumiqar.h"

namespace {

const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

#if defined(LEAKY_TABLE)

unsigned char SextetToChar(std::uint32_t v) { return static_cast<unsigned char>(kAlphabet[v]); }

// 0-63 for an alphabet character, 0xFF for anything else.
struct ValueTable {
    unsigned char v[256];
    ValueTable()
    {
        std::memset(v, 0xFF, sizeof v);
        for (unsigned i = 0; i < 64; ++i)
            v[static_cast<unsigned char>(kAlphabet[i])] = static_cast<unsigned char>(i);
    }
};
const ValueTable kValues;

// The sextet of c, or a value above 63.
std::uint32_t SextetOf(unsigned char c) { return kValues.v[c]; }

#elif defined(LEAKY_BRANCH)

unsigned char SextetToChar(std::uint32_t v)
{
    if (v < 26)
        return static_cast<unsigned char>(v + 'A');
    if (v < 52)
        return static_cast<unsigned char>(v - 26 + 'a');
    if (v < 62)
        return static_cast<unsigned char>(v - 52 + '0');
    return v == 62 ? '+' : '/';
}

// Searches the alphabet. The empty asm keeps the search a loop: unrolled,
// clang turns it into a switch and the switch into a lookup table, which
// memcheck still catches but callgrind cannot.
std::uint32_t SextetOf(unsigned char c)
{
    std::uint32_t v = 0;
    while (v < 64 && static_cast<unsigned char>(kAlphabet[v]) != c) {
        ++v;
        __asm__("" : "+r"(v));
    }
    return v;
}

#else
#error "define LEAKY_TABLE or LEAKY_BRANCH"
#endif

void EncodeGroup(unsigned char *out, std::uint32_t value, std::uint32_t chars)
{
    for (std::uint32_t k = 0; k < 4; ++k)
        out[k] = k < chars ? SextetToChar((value >> (18 - 6 * k)) & 63) : '=';
}

} // namespace

extern "C" std::int32_t EncodePEMBlock(void *output, std::uint32_t *outputLen, const void *input, std::uint32_t inputLen)
{
    auto *out = static_cast<unsigned char *>(output);
    const auto *in = static_cast<const unsigned char *>(input);
    std::uint32_t written = 0;
    for (std::uint32_t i = 0; i < inputLen; i += 3, written += 4) {
        const std::uint32_t n = inputLen - i < 3 ? inputLen - i : 3;
        std::uint32_t value = std::uint32_t{in[i]} << 16;
        if (n > 1)
            value |= std::uint32_t{in[i + 1]} << 8;
        if (n > 2)
            value |= in[i + 2];
        EncodeGroup(out + written, value, n + 1);
    }
    *outputLen = written;
    return StatusOk;
}

extern "C" std::int32_t DecodePEMBlock(void *output, std::uint32_t *outputLen, const void *input, std::uint32_t inputLen)
{
    if (inputLen % 4 != 0)
        return StatusBadEncoding;
    auto *out = static_cast<unsigned char *>(output);
    const auto *in = static_cast<const unsigned char *>(input);
    std::uint32_t written = 0;
    for (std::uint32_t i = 0; i < inputLen; i += 4) {
        const bool last = i + 4 == inputLen;
        std::uint32_t carried = 3;
        if (last && in[i + 2] == '=')
            carried = 1;
        else if (last && in[i + 3] == '=')
            carried = 2;
        std::uint32_t value = 0;
        for (std::uint32_t k = 0; k < 4; ++k) {
            const std::uint32_t v = SextetOf(in[i + k]);
            const bool pad = last && k >= 2 && in[i + k] == '=';
            if (v > 63 && !pad)
                return StatusBadEncoding;
            value = (value << 6) | (k <= carried && !pad ? v : 0);
        }
        for (std::uint32_t b = 0; b < carried; ++b)
            out[written + b] = static_cast<unsigned char>(value >> (16 - 8 * b));
        written += carried;
    }
    *outputLen = written;
    return StatusOk;
}
