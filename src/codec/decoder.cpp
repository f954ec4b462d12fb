// SPDX-License-Identifier: MIT
// Block decoder: validates groups of four characters and turns each back into
// the bytes it carries. Only the last group may hold pads.
#include <cstdint>

#include "alphabet.h"
#include "ct.h"
#include "kernel.h"
#include "lumiqar.h"

namespace lumiqar {
namespace {

// The four characters at in, one per byte lane, the first in the least
// significant lane (on a little-endian processor, one load).
inline std::uint32_t LoadGroup(const unsigned char *in)
{
    return std::uint32_t{in[0]} | (std::uint32_t{in[1]} << 8) | (std::uint32_t{in[2]} << 16) |
           (std::uint32_t{in[3]} << 24);
}

// Four sextets, one per lane, the first in the least significant, to the 24
// bits they carry, first sextet highest: each pair joined into 12 bits, then
// the pairs.
inline std::uint32_t Assemble(std::uint32_t s)
{
    const std::uint32_t pairs = ((s & 0x003F003Fu) << 6) | ((s >> 8) & 0x003F003Fu);
    return ((pairs & 0xFFFu) << 12) | (pairs >> 16);
}

// Mask: every lane of ok holds its flag. This is constant-time.
inline std::uint32_t AllLanes(std::uint32_t ok) { return EQ(ok, kLaneFlags); }

// A group routine's working values, kept together so that SecureClear can
// wipe them in one go.
struct DecodeState {
    std::uint32_t s;     // the four sextets, one per lane, the first lowest
    std::uint32_t value; // the sextets assembled, first highest
};

// Four characters at in to three bytes at out. All four are read and tested
// before anything is written; a bad group writes nothing. The one decision
// that depends on the data is whether the group is valid.
inline std::int32_t DecodeGroup(unsigned char *out, const unsigned char *in)
{
    const std::uint32_t c = LoadGroup(in);
    const std::uint32_t valid = AllLanes(AlphabetLanes4(c));
    DecodeState st;
    st.s = CharsToSextets4(c);
    st.value = Assemble(st.s);
    if (DeclassifyAny(valid) == 0) {
        SecureClear(&st, sizeof st);
        return StatusBadEncoding;
    }
    out[0] = static_cast<unsigned char>(st.value >> 16);
    out[1] = static_cast<unsigned char>(st.value >> 8);
    out[2] = static_cast<unsigned char>(st.value);
    SecureClear(&st, sizeof st);
    return StatusOk;
}

// The last four characters at in to 1-3 bytes at out, their count stored into
// finalLen. "xx=?" carries one byte, "xxx=" two, "xxxx" three; a bad group
// writes neither finalLen nor any byte. Besides validity, only the pad count
// steers control flow.
inline std::int32_t DecodeFinalGroup(unsigned char *out, std::uint32_t &finalLen, const unsigned char *in)
{
    const std::uint32_t c = LoadGroup(in);
    // The pads allowed: in the third and fourth lanes. A pad carries no
    // sextet: a pad in the third place voids the third and fourth, a pad in
    // the fourth place the fourth. A pad's lane disturbs only the lanes above
    // it (CharsToSextets4), which are void too, or none.
    const std::uint32_t pads = PadLanes4(c) & 0x80800000u;
    const std::uint32_t valid = AllLanes(AlphabetLanes4(c) | pads);
    const std::uint32_t voids = (pads | (pads << 8)) & 0x80800000u;
    DecodeState st;
    st.s = CharsToSextets4(c) & ~((voids >> 7) * 0xFFu);
    st.value = Assemble(st.s);
    if (DeclassifyAny(valid) == 0) {
        SecureClear(&st, sizeof st);
        return StatusBadEncoding;
    }
    // 3 less one per void lane.
    const std::uint32_t n = Declassify(3 - (voids >> 31) - ((voids >> 23) & 1));
    finalLen = n;
    out[0] = static_cast<unsigned char>(st.value >> 16);
    if (n >= 2)
        out[1] = static_cast<unsigned char>(st.value >> 8);
    if (n == 3)
        out[2] = static_cast<unsigned char>(st.value);
    SecureClear(&st, sizeof st);
    return StatusOk;
}

} // namespace

// The block converter over a kernel, which converts what it can of the full
// groups in bulk, stopping before a bad block; the group routines do the rest
// (stopping at the exact bad group) and the final group.
//
// Never inlined (kernel.h): its frame, and all below it, lies under the
// exported function's, which wipes it (module/leave_nothing.h).
std::int32_t DecodeBlock(DecodeKernel kernel, void *output, std::uint32_t *outputLen, const void *input,
                         std::uint32_t inputLen)
{
    if (inputLen % 4 != 0)
        return StatusBadEncoding;
    if (inputLen == 0) {
        *outputLen = 0;
        return StatusOk;
    }
    auto *out = static_cast<unsigned char *>(output);
    const auto *in = static_cast<const unsigned char *>(input);
    const std::uint32_t fullGroups = (inputLen - 1) / 4;
    for (std::uint32_t i = kernel(out, in, fullGroups); i < fullGroups; ++i) {
        const std::int32_t status = DecodeGroup(out + 3 * i, in + 4 * i);
        if (status != StatusOk)
            return status;
    }
    std::uint32_t finalLen = 0;
    const std::int32_t status = DecodeFinalGroup(out + 3 * fullGroups, finalLen, in + 4 * fullGroups);
    if (status != StatusOk)
        return status;
    *outputLen = 3 * fullGroups + finalLen;
    return StatusOk;
}

} // namespace lumiqar
