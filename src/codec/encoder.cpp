// SPDX-License-Identifier: MIT
// Block encoder: three bytes become four characters; a short last group is
// completed with "=".
#include <cstdint>

#include "alphabet.h"
#include "ct.h"
#include "kernel.h"
#include "lumiqar.h"

namespace lumiqar {
namespace {

// A group's 24 bits, first byte highest, to its four sextets, one per byte
// lane, the most significant in the least significant lane.
inline std::uint32_t CutSextets(std::uint32_t value)
{
    return ((value >> 18) & 0x3Fu) | ((value >> 4) & 0x3F00u) | ((value << 10) & 0x3F0000u) |
           ((value << 24) & 0x3F000000u);
}

// Four characters, one per lane, the first in the least significant, to out
// (on a little-endian processor, one store).
inline void StoreGroup(unsigned char *out, std::uint32_t c)
{
    out[0] = static_cast<unsigned char>(c);
    out[1] = static_cast<unsigned char>(c >> 8);
    out[2] = static_cast<unsigned char>(c >> 16);
    out[3] = static_cast<unsigned char>(c >> 24);
}

// A group routine's working values, kept together so that SecureClear can
// wipe them in one go.
struct EncodeState {
    std::uint32_t value; // the group's 24 bits, first byte highest
    std::uint32_t s;     // the four sextets, one per lane, the first lowest
};

// Three bytes at in to four characters at out. This is constant-time.
inline void EncodeGroup(unsigned char *out, const unsigned char *in)
{
    EncodeState st;
    st.value = (std::uint32_t{in[0]} << 16) | (std::uint32_t{in[1]} << 8) | in[2];
    st.s = CutSextets(st.value);
    StoreGroup(out, SextetsToChars4(st.s));
    SecureClear(&st, sizeof st);
}

// The last n (1-3) bytes at in to four characters at out, padded with "=".
// Reads no byte past in[n - 1]. Only n steers control flow; the data do not.
inline void EncodeFinalGroup(unsigned char *out, const unsigned char *in, std::uint32_t n)
{
    EncodeState st;
    st.value = std::uint32_t{in[0]} << 16;
    if (n >= 2)
        st.value |= std::uint32_t{in[1]} << 8;
    if (n == 3)
        st.value |= in[2];
    st.s = CutSextets(st.value);
    // The lanes of the n + 1 characters that carry bits; the rest are pads.
    const std::uint32_t kept = 0xFFFFFFFFu >> (8 * (3 - n));
    StoreGroup(out, (SextetsToChars4(st.s) & kept) | (Lanes4(PadChar) & ~kept));
    SecureClear(&st, sizeof st);
}

} // namespace

// The block converter over a kernel, which converts what it can of the full
// groups in bulk, the group routines do the rest and the final group.
//
// Never inlined (kernel.h): its frame, and all below it, lies under the
// exported function's, which wipes it (module/leave_nothing.h).
std::int32_t EncodeBlock(EncodeKernel kernel, void *output, std::uint32_t *outputLen, const void *input,
                         std::uint32_t inputLen)
{
    if (inputLen == 0) {
        *outputLen = 0;
        return StatusOk;
    }
    auto *out = static_cast<unsigned char *>(output);
    const auto *in = static_cast<const unsigned char *>(input);
    const std::uint32_t fullGroups = (inputLen - 1) / 3;
    for (std::uint32_t i = kernel(out, in, fullGroups); i < fullGroups; ++i)
        EncodeGroup(out + 4 * i, in + 3 * i);
    EncodeFinalGroup(out + 4 * fullGroups, in + 3 * fullGroups, inputLen - 3 * fullGroups);
    *outputLen = 4 * fullGroups + 4;
    return StatusOk;
}

} // namespace lumiqar
