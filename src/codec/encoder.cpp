// Block encoder: three bytes become four characters; a short last group is
// completed with "=".
#include <cstdint>

#include "alphabet.h"
#include "ct.h"
#include "kernel.h"
#include "lumiqar.h"

namespace lumiqar {
namespace {

// A group routine's working values, kept together so that SecureClear can
// wipe them in one go.
struct EncodeState {
    std::uint32_t value; // the group's 24 bits, first byte highest
    std::uint32_t s[4];  // the four sextets, most significant first
};

inline void CutSextets(EncodeState &st)
{
    st.s[0] = (st.value >> 18) & 63;
    st.s[1] = (st.value >> 12) & 63;
    st.s[2] = (st.value >> 6) & 63;
    st.s[3] = st.value & 63;
}

// Three bytes at in to four characters at out. This is constant-time.
inline void EncodeGroup(unsigned char *out, const unsigned char *in)
{
    EncodeState st;
    st.value = (std::uint32_t{in[0]} << 16) | (std::uint32_t{in[1]} << 8) | in[2];
    CutSextets(st);
    for (int k = 0; k < 4; ++k)
        out[k] = static_cast<unsigned char>(SextetToChar(st.s[k]));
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
    CutSextets(st);
    out[0] = static_cast<unsigned char>(SextetToChar(st.s[0]));
    out[1] = static_cast<unsigned char>(SextetToChar(st.s[1]));
    out[2] = static_cast<unsigned char>(n >= 2 ? SextetToChar(st.s[2]) : PadChar);
    out[3] = static_cast<unsigned char>(n == 3 ? SextetToChar(st.s[3]) : PadChar);
    SecureClear(&st, sizeof st);
}

// The block converter over kernel K: K converts what it can of the full
// groups in bulk, the group routines do the rest and the final group.
template <class K>
std::int32_t EncodeBlock(void *output, std::uint32_t *outputLen, const void *input, std::uint32_t inputLen)
{
    if (inputLen == 0) {
        *outputLen = 0;
        return StatusOk;
    }
    auto *out = static_cast<unsigned char *>(output);
    const auto *in = static_cast<const unsigned char *>(input);
    const std::uint32_t fullGroups = (inputLen - 1) / 3;
    for (std::uint32_t i = K::Encode(out, in, fullGroups); i < fullGroups; ++i)
        EncodeGroup(out + 4 * i, in + 3 * i);
    EncodeFinalGroup(out + 4 * fullGroups, in + 3 * fullGroups, inputLen - 3 * fullGroups);
    *outputLen = 4 * fullGroups + 4;
    return StatusOk;
}

} // namespace
} // namespace lumiqar

#if defined(LUMIQAR_BIND_AT_LOAD)
// Bound once, by the dynamic linker, to the converter over the best kernel;
// a call goes straight to it.
extern "C" __attribute__((visibility("hidden"))) lumiqar::Converter ResolveEncodePEMBlock()
{
    using namespace lumiqar;
    switch (ChooseKernel()) {
    case KernelChoice::Avx2:
        return EncodeBlock<Avx2Kernel>;
    case KernelChoice::Sse2:
        return EncodeBlock<Sse2Kernel>;
    default:
        return EncodeBlock<PortableKernel>;
    }
}

extern "C" LUMIQAR_API std::int32_t LUMIQAR_CALL EncodePEMBlock(void *output, std::uint32_t *outputLen,
                                                                const void *input, std::uint32_t inputLen)
    __attribute__((ifunc("ResolveEncodePEMBlock")));
#else
extern "C" LUMIQAR_API std::int32_t LUMIQAR_CALL EncodePEMBlock(void *output, std::uint32_t *outputLen,
                                                                const void *input, std::uint32_t inputLen)
{
    return lumiqar::EncodeBlock<lumiqar::BuildKernel>(output, outputLen, input, inputLen);
}
#endif
