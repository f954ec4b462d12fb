// SPDX-License-Identifier: MIT
// Calls into the library over sentinel-filled buffers, so that a test sees
// exactly which bytes a call wrote and whether it touched the output length.
#ifndef LUMIQAR_TESTS_CALL_H
#define LUMIQAR_TESTS_CALL_H

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "lumiqar.h"

namespace testing_support {

inline constexpr unsigned char kSentinel = 0xA5;
inline constexpr std::uint32_t kLenSentinel = 0xDEADBEEF;
// Room past the largest output a call may write, to catch overruns.
inline constexpr std::size_t kSlack = 16;

// The functions calls go to: the exported ones, or a kernel table row's
// (kernels.h).
using Function = std::int32_t(LUMIQAR_CALL *)(void *, std::uint32_t *, const void *, std::uint32_t);
struct Codec {
    Function encode = EncodePEMBlock;
    Function decode = DecodePEMBlock;
};
inline Codec &ActiveCodec()
{
    static Codec codec;
    return codec;
}

struct Call {
    std::int32_t status = -1;
    std::uint32_t outLen = kLenSentinel;
    std::vector<unsigned char> out; // the whole buffer, sentinels included

    // The first n bytes of the buffer.
    std::string Text(std::size_t n) const { return std::string(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(n)); }
    std::vector<std::uint8_t> Bytes(std::size_t n) const { return {out.begin(), out.begin() + static_cast<std::ptrdiff_t>(n)}; }
    // True when every byte from offset `from` on still holds the sentinel.
    bool UntouchedFrom(std::size_t from) const
    {
        for (std::size_t i = from; i < out.size(); ++i)
            if (out[i] != kSentinel)
                return false;
        return true;
    }
};

inline Call Encode(const std::vector<std::uint8_t> &bytes)
{
    Call c;
    c.out.assign(LUMIQAR_ENCODED_LEN(bytes.size()) + kSlack, kSentinel);
    c.status = ActiveCodec().encode(c.out.data(), &c.outLen, bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    return c;
}

inline Call Decode(const std::string &text)
{
    Call c;
    c.out.assign(LUMIQAR_DECODED_MAX(text.size()) + kSlack, kSentinel);
    c.status = ActiveCodec().decode(c.out.data(), &c.outLen, text.data(), static_cast<std::uint32_t>(text.size()));
    return c;
}

inline std::vector<std::uint8_t> Bytes(const std::string &s) { return {s.begin(), s.end()}; }

inline std::vector<std::uint8_t> RandomBytes(std::mt19937 &rng, std::size_t n)
{
    std::vector<std::uint8_t> v(n);
    for (auto &b : v)
        b = static_cast<std::uint8_t>(rng());
    return v;
}

} // namespace testing_support

#endif
