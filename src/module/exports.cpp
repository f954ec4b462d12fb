// SPDX-License-Identifier: MIT
// The exported functions: each runs one row of the kernel table, chosen for
// the processor and never for the data.
//
// - On Linux on x86 the dynamic linker binds each export once, when the
//   library is loaded, to the best row this processor runs (GNU indirect
//   functions): a call goes straight to the row's shell, no state is kept.
// - In the Windows DLLs each call long enough for a kernel asks the
//   operating system which instruction sets it may use (processor.h) and
//   runs the best of avx2, ssse3 and sse2; nothing is kept.
// - A build with its kernel fixed (LUMIQAR_KERNEL other than auto), and
//   processors with nothing to detect (neon on aarch64, portable elsewhere),
//   run one row always.
#include <cstdint>

#include "kernel_table.h"
#include "lumiqar.h"
#if defined(_WIN32)
#include "processor.h"
#endif

namespace lumiqar {
namespace {

#if defined(LUMIQAR_FIXED_KERNEL)
constexpr std::size_t kFixedRow = KernelIndex(LUMIQAR_FIXED_KERNEL);
static_assert(kFixedRow < kKernelCount, "LUMIQAR_KERNEL names a kernel this processor's build does not have");
#elif defined(LUMIQAR_X86) && defined(__linux__) && defined(__ELF__)
#define LUMIQAR_BIND_AT_LOAD 1
#elif defined(LUMIQAR_X86) && defined(_WIN32)
#define LUMIQAR_CHOOSE_PER_CALL 1
#elif defined(LUMIQAR_X86)
// SSE2 is the baseline of every x86 processor the library supports.
constexpr std::size_t kFixedRow = KernelIndex("sse2");
#else
// The last row: neon on aarch64, portable elsewhere.
constexpr std::size_t kFixedRow = kKernelCount - 1;
#endif

// The shell of a direction: &KernelRow::encode or &KernelRow::decode.
using Direction = Converter KernelRow::*;

#if defined(LUMIQAR_BIND_AT_LOAD)
// The best row this processor and system run: the last whose test passes,
// the reference at least. Runs only in the resolvers, which the dynamic
// linker calls once when it binds the exports; keeps nothing.
template <Direction kDirection, std::size_t kRow = kKernelCount - 1>
Converter Best()
{
    if constexpr (kRow == 0)
        return kKernelTable[0].*kDirection;
    else
        return kKernelTable[kRow].runs() ? kKernelTable[kRow].*kDirection : Best<kDirection, kRow - 1>();
}
#endif

#if defined(LUMIQAR_CHOOSE_PER_CALL)
// The fewest groups any kernel converts: a shorter block is left to the
// group routines without asking anything.
constexpr std::uint32_t kKernelMinGroups = 4;

// The row for a block of inputLen bytes or characters, kGroupSize of them to
// a group: for a run long enough for a kernel the best that the operating
// system reports usable, asked anew each time; the same choice for encoding
// and decoding. A Windows that does not know a feature reports it absent,
// and SSE2, the baseline, runs. The answer depends on the processor alone.
template <Direction kDirection, std::uint32_t kGroupSize>
Converter ChosenRow(std::uint32_t inputLen)
{
    if (inputLen <= kKernelMinGroups * kGroupSize)
        return kKernelTable[KernelIndex("reference")].*kDirection;
    if (HasAvx2())
        return kKernelTable[KernelIndex("avx2")].*kDirection;
    if (HasSsse3())
        return kKernelTable[KernelIndex("ssse3")].*kDirection;
    return kKernelTable[KernelIndex("sse2")].*kDirection;
}
#endif

#if !defined(LUMIQAR_BIND_AT_LOAD)
// An exported function's body: the row's shell of a direction, for a block
// of inputLen bytes or characters, kGroupSize of them to a group.
template <Direction kDirection, std::uint32_t kGroupSize>
LUMIQAR_ALWAYS_INLINE std::int32_t RunRow(void *output, std::uint32_t *outputLen, const void *input,
                                          std::uint32_t inputLen)
{
#if defined(LUMIQAR_CHOOSE_PER_CALL)
    return ChosenRow<kDirection, kGroupSize>(inputLen)(output, outputLen, input, inputLen);
#else
    return (kKernelTable[kFixedRow].*kDirection)(output, outputLen, input, inputLen);
#endif
}
#endif

} // namespace
} // namespace lumiqar

#if defined(LUMIQAR_BIND_AT_LOAD)
extern "C" __attribute__((visibility("hidden"))) lumiqar::Converter ResolveEncodePEMBlock()
{
    return lumiqar::Best<&lumiqar::KernelRow::encode>();
}
extern "C" __attribute__((visibility("hidden"))) lumiqar::Converter ResolveDecodePEMBlock()
{
    return lumiqar::Best<&lumiqar::KernelRow::decode>();
}

extern "C" LUMIQAR_API std::int32_t LUMIQAR_CALL EncodePEMBlock(void *output, std::uint32_t *outputLen,
                                                                const void *input, std::uint32_t inputLen)
    __attribute__((ifunc("ResolveEncodePEMBlock")));
extern "C" LUMIQAR_API std::int32_t LUMIQAR_CALL DecodePEMBlock(void *output, std::uint32_t *outputLen,
                                                                const void *input, std::uint32_t inputLen)
    __attribute__((ifunc("ResolveDecodePEMBlock")));
#else
extern "C" LUMIQAR_API std::int32_t LUMIQAR_CALL EncodePEMBlock(void *output, std::uint32_t *outputLen,
                                                                const void *input, std::uint32_t inputLen)
{
    return lumiqar::RunRow<&lumiqar::KernelRow::encode, 3>(output, outputLen, input, inputLen);
}

extern "C" LUMIQAR_API std::int32_t LUMIQAR_CALL DecodePEMBlock(void *output, std::uint32_t *outputLen,
                                                                const void *input, std::uint32_t inputLen)
{
    return lumiqar::RunRow<&lumiqar::KernelRow::decode, 4>(output, outputLen, input, inputLen);
}
#endif
