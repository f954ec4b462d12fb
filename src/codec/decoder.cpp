// Block decoder: validates groups of four characters and turns each back into
// the bytes it carries. Only the last group may hold pads.
#include <cstdint>

#include "alphabet.h"
#include "ct.h"
#include "kernel.h"
#include "lumiqar.h"

namespace lumiqar {
namespace {

// A group routine's working values, kept together so that SecureClear can
// wipe them in one go.
struct DecodeState {
    std::uint32_t s[4];  // one sextet per character
    std::uint32_t value; // the sextets assembled, first highest
};

inline void MapSextets(DecodeState &st, const unsigned char *in)
{
    for (int k = 0; k < 4; ++k)
        st.s[k] = CharToSextet(in[k]);
}

inline void Assemble(DecodeState &st)
{
    st.value = (st.s[0] << 18) | (st.s[1] << 12) | (st.s[2] << 6) | st.s[3];
}

// Four characters at in to three bytes at out. All four are read and tested
// before anything is written; a bad group writes nothing. The one decision
// that depends on the data is whether the group is valid.
inline std::int32_t DecodeGroup(unsigned char *out, const unsigned char *in)
{
    const std::uint32_t valid =
        IsAlphabetChar(in[0]) & IsAlphabetChar(in[1]) & IsAlphabetChar(in[2]) & IsAlphabetChar(in[3]);
    DecodeState st;
    MapSextets(st, in);
    Assemble(st);
    if (Declassify(valid) == 0) {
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
    const std::uint32_t valid = IsAlphabetChar(in[0]) & IsAlphabetChar(in[1]) &
                                IsAlphabetCharOrPad(in[2]) & IsAlphabetCharOrPad(in[3]);
    const std::uint32_t pad2 = EQ(in[2], PadChar);
    const std::uint32_t pad3 = EQ(in[3], PadChar);
    DecodeState st;
    MapSextets(st, in);
    // A pad carries no sextet: a pad in the third place voids the third and
    // fourth, a pad in the fourth place the fourth.
    st.s[2] &= ~pad2;
    st.s[3] &= ~(pad2 | pad3);
    Assemble(st);
    if (Declassify(valid) == 0) {
        SecureClear(&st, sizeof st);
        return StatusBadEncoding;
    }
    const std::uint32_t n = Declassify(MUX(pad2, 1, MUX(pad3, 2, 3)));
    finalLen = n;
    out[0] = static_cast<unsigned char>(st.value >> 16);
    if (n >= 2)
        out[1] = static_cast<unsigned char>(st.value >> 8);
    if (n == 3)
        out[2] = static_cast<unsigned char>(st.value);
    SecureClear(&st, sizeof st);
    return StatusOk;
}

// The block converter over kernel K: K converts what it can of the full
// groups in bulk, stopping before a bad block; the group routines do the rest
// (stopping at the exact bad group) and the final group.
template <class K>
std::int32_t DecodeBlock(void *output, std::uint32_t *outputLen, const void *input, std::uint32_t inputLen)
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
    for (std::uint32_t i = K::Decode(out, in, fullGroups); i < fullGroups; ++i) {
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

} // namespace
} // namespace lumiqar

#if defined(LUMIQAR_BIND_AT_LOAD)
// Bound once, by the dynamic linker, to the converter over the best kernel;
// a call goes straight to it.
extern "C" __attribute__((visibility("hidden"))) lumiqar::Converter ResolveDecodePEMBlock()
{
    using namespace lumiqar;
    switch (ChooseKernel()) {
    case KernelChoice::Avx2:
        return DecodeBlock<Avx2Kernel>;
    case KernelChoice::Sse2:
        return DecodeBlock<Sse2Kernel>;
    default:
        return DecodeBlock<PortableKernel>;
    }
}

extern "C" LUMIQAR_API std::int32_t LUMIQAR_CALL DecodePEMBlock(void *output, std::uint32_t *outputLen,
                                                                const void *input, std::uint32_t inputLen)
    __attribute__((ifunc("ResolveDecodePEMBlock")));
#else
extern "C" LUMIQAR_API std::int32_t LUMIQAR_CALL DecodePEMBlock(void *output, std::uint32_t *outputLen,
                                                                const void *input, std::uint32_t inputLen)
{
    return lumiqar::DecodeBlock<lumiqar::BuildKernel>(output, outputLen, input, inputLen);
}
#endif
