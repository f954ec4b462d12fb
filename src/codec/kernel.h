// SPDX-License-Identifier: MIT
// Bulk conversion kernels: many full groups per step, behind the group
// routines.
//
// A kernel converts a run of full groups (never the final group) in blocks of
// several groups at a time and returns how many groups it converted, always
// the first ones of the run. The block converters then carry on from there
// with the group routines, so the result is the same with every kernel:
//
// - An encoding kernel reads the 3 * groups bytes at in and no more, and
//   writes exactly 4 characters per converted group at out.
// - A decoding kernel reads the 4 * groups characters at in and no more. It
//   tests every character of a block before it stores anything of it, and
//   stores exactly 3 bytes per group of a valid block. At the first block that
//   is not valid it stops, without writing anything of that block, and
//   returns the number of groups converted before it; the group routine then
//   finds the bad group within the block, writing the good groups before it.
//
// Every kernel is constant-time: what steers control flow and addresses is the
// number of groups, and for a decoding kernel also one validity decision per
// block. Kernels keep nothing: working values are cleared before they return
// (vector registers zeroed, memory through SecureClear).
//
// The kernel of a build is chosen by LUMIQAR_KERNEL: reference (none; the
// group routines do everything), portable, sse2, ssse3, avx2, neon, or auto
// (the fastest the processor has: on Linux on x86 chosen once when the
// library is loaded, in the Windows DLLs asked of the operating system at each
// call that is long enough for a kernel; elsewhere the best that needs no
// detection: neon on aarch64, portable on the rest).
#ifndef LUMIQAR_CODEC_KERNEL_H
#define LUMIQAR_CODEC_KERNEL_H

#include <cstdint>

#include "lumiqar.h"

#if defined(__x86_64__) || defined(__i386__)
#define LUMIQAR_X86 1
#include <cpuid.h>
#endif
#if defined(__aarch64__)
#define LUMIQAR_AARCH64 1
#endif

namespace lumiqar {

// The type of the exported block converters.
using Converter = std::int32_t(LUMIQAR_CALL *)(void *output, std::uint32_t *outputLen, const void *input,
                                               std::uint32_t inputLen);

using EncodeKernel = std::uint32_t (*)(unsigned char *out, const unsigned char *in, std::uint32_t groups);
using DecodeKernel = std::uint32_t (*)(unsigned char *out, const unsigned char *in, std::uint32_t groups);

// No kernel: converts nothing, leaving every group to the group routines.
inline std::uint32_t ConvertNoGroups(unsigned char *, const unsigned char *, std::uint32_t) { return 0; }

// Plain C++, several groups per 64-bit word.
std::uint32_t EncodeGroupsPortable(unsigned char *out, const unsigned char *in, std::uint32_t groups);
std::uint32_t DecodeGroupsPortable(unsigned char *out, const unsigned char *in, std::uint32_t groups);

#if defined(LUMIQAR_X86)
// 16 characters per step in SSE2 registers.
std::uint32_t EncodeGroupsSse2(unsigned char *out, const unsigned char *in, std::uint32_t groups);
std::uint32_t DecodeGroupsSse2(unsigned char *out, const unsigned char *in, std::uint32_t groups);
// 16 characters per step in SSSE3 registers; only for processors that have it.
std::uint32_t EncodeGroupsSsse3(unsigned char *out, const unsigned char *in, std::uint32_t groups);
std::uint32_t DecodeGroupsSsse3(unsigned char *out, const unsigned char *in, std::uint32_t groups);
// 32 characters per step in AVX2 registers; only for processors that have it.
std::uint32_t EncodeGroupsAvx2(unsigned char *out, const unsigned char *in, std::uint32_t groups);
std::uint32_t DecodeGroupsAvx2(unsigned char *out, const unsigned char *in, std::uint32_t groups);
#endif

#if defined(LUMIQAR_AARCH64)
// 64 characters per step in Advanced SIMD registers, which every aarch64
// processor has.
std::uint32_t EncodeGroupsNeon(unsigned char *out, const unsigned char *in, std::uint32_t groups);
std::uint32_t DecodeGroupsNeon(unsigned char *out, const unsigned char *in, std::uint32_t groups);
#endif

struct ReferenceKernel {
    static constexpr EncodeKernel Encode = ConvertNoGroups;
    static constexpr DecodeKernel Decode = ConvertNoGroups;
};
struct PortableKernel {
    static constexpr EncodeKernel Encode = EncodeGroupsPortable;
    static constexpr DecodeKernel Decode = DecodeGroupsPortable;
};
#if defined(LUMIQAR_X86)
struct Sse2Kernel {
    static constexpr EncodeKernel Encode = EncodeGroupsSse2;
    static constexpr DecodeKernel Decode = DecodeGroupsSse2;
};
struct Ssse3Kernel {
    static constexpr EncodeKernel Encode = EncodeGroupsSsse3;
    static constexpr DecodeKernel Decode = DecodeGroupsSsse3;
};
struct Avx2Kernel {
    static constexpr EncodeKernel Encode = EncodeGroupsAvx2;
    static constexpr DecodeKernel Decode = DecodeGroupsAvx2;
};
#endif
#if defined(LUMIQAR_AARCH64)
struct NeonKernel {
    static constexpr EncodeKernel Encode = EncodeGroupsNeon;
    static constexpr DecodeKernel Decode = DecodeGroupsNeon;
};
#endif

// The kernel fixed at build time, or how it is chosen for the processor: the
// exported functions bound once at load (GNU indirect functions, on Linux on
// x86), or the operating system asked at each call (the Windows DLLs).
#if defined(LUMIQAR_KERNEL_REFERENCE)
using BuildKernel = ReferenceKernel;
#elif defined(LUMIQAR_KERNEL_PORTABLE)
using BuildKernel = PortableKernel;
#elif defined(LUMIQAR_KERNEL_SSE2)
using BuildKernel = Sse2Kernel;
#elif defined(LUMIQAR_KERNEL_SSSE3)
using BuildKernel = Ssse3Kernel;
#elif defined(LUMIQAR_KERNEL_AVX2)
using BuildKernel = Avx2Kernel;
#elif defined(LUMIQAR_KERNEL_NEON)
#if !defined(LUMIQAR_AARCH64)
#error "the neon kernel is for aarch64 only"
#endif
using BuildKernel = NeonKernel;
#elif defined(LUMIQAR_X86) && defined(__linux__) && defined(__ELF__)
#define LUMIQAR_BIND_AT_LOAD 1
#elif defined(LUMIQAR_X86) && defined(_WIN32)
#define LUMIQAR_CHOOSE_PER_CALL 1
#elif defined(LUMIQAR_X86)
// SSE2 is the baseline of every x86 processor the library supports.
using BuildKernel = Sse2Kernel;
#elif defined(LUMIQAR_AARCH64)
// Advanced SIMD is part of every aarch64 processor: nothing to detect.
using BuildKernel = NeonKernel;
#else
using BuildKernel = PortableKernel;
#endif

// The kernels this build can run, so that the others are left out of it.
#if defined(LUMIQAR_KERNEL_PORTABLE) || defined(LUMIQAR_BIND_AT_LOAD) || \
    (defined(LUMIQAR_KERNEL_AUTO) && !defined(LUMIQAR_X86) && !defined(LUMIQAR_AARCH64))
#define LUMIQAR_HAS_PORTABLE_KERNEL 1
#endif
#if defined(LUMIQAR_KERNEL_SSE2) || (defined(LUMIQAR_KERNEL_AUTO) && defined(LUMIQAR_X86))
#define LUMIQAR_HAS_SSE2_KERNEL 1
#endif
#if defined(LUMIQAR_KERNEL_SSSE3) || defined(LUMIQAR_BIND_AT_LOAD) || defined(LUMIQAR_CHOOSE_PER_CALL)
#define LUMIQAR_HAS_SSSE3_KERNEL 1
#endif
#if defined(LUMIQAR_KERNEL_AVX2) || defined(LUMIQAR_BIND_AT_LOAD) || defined(LUMIQAR_CHOOSE_PER_CALL)
#define LUMIQAR_HAS_AVX2_KERNEL 1
#endif
#if defined(LUMIQAR_KERNEL_NEON) || (defined(LUMIQAR_KERNEL_AUTO) && defined(LUMIQAR_AARCH64))
#define LUMIQAR_HAS_NEON_KERNEL 1
#endif

#if defined(LUMIQAR_BIND_AT_LOAD)
enum class KernelChoice { Portable, Sse2, Ssse3, Avx2 };

// The best kernel for this processor and operating system, from CPUID and
// XGETBV. Runs only in the resolvers of the exported functions, which the
// dynamic linker calls once when it binds them; keeps nothing.
inline KernelChoice ChooseKernel()
{
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (__get_cpuid(1, &a, &b, &c, &d) == 0)
        return KernelChoice::Portable;
    const bool sse2 = (d & bit_SSE2) != 0;
    const bool ssse3 = sse2 && (c & bit_SSSE3) != 0;
    const bool osAvx = (c & bit_OSXSAVE) != 0 && (c & bit_AVX) != 0;
    bool avx2 = false;
    if (osAvx) {
        unsigned lo = 0, hi = 0;
        __asm__("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
        const bool ymmSaved = (lo & 6u) == 6u; // XMM and YMM state
        if (ymmSaved && __get_cpuid_count(7, 0, &a, &b, &c, &d) != 0)
            avx2 = (b & bit_AVX2) != 0;
    }
    if (avx2)
        return KernelChoice::Avx2;
    if (ssse3)
        return KernelChoice::Ssse3;
    return sse2 ? KernelChoice::Sse2 : KernelChoice::Portable;
}
#endif

#if defined(LUMIQAR_CHOOSE_PER_CALL)
// The fewest groups any kernel converts: a shorter run is left to the group
// routines without asking anything.
constexpr std::uint32_t kKernelMinGroups = 4;

// Which of the processor's instruction sets the operating system reports
// usable, asked anew each time (read where IsProcessorFeaturePresent reads
// it, src/module/processor.cpp); nothing is kept.
// A Windows that does not know a feature reports it absent, and SSE2, the
// baseline, runs. The answer depends on the processor alone.
bool HasAvx2();
bool HasSsse3();

// The kernel of the Windows DLLs: for a run long enough for a kernel, the
// best that the processor has, chosen at each call; the same choice for
// encoding and decoding.
struct ChosenKernel {
    template <EncodeKernel kAvx2, EncodeKernel kSsse3, EncodeKernel kSse2>
    static std::uint32_t Run(unsigned char *out, const unsigned char *in, std::uint32_t groups)
    {
        if (groups < kKernelMinGroups)
            return 0;
        if (HasAvx2())
            return kAvx2(out, in, groups);
        if (HasSsse3())
            return kSsse3(out, in, groups);
        return kSse2(out, in, groups);
    }
    static constexpr EncodeKernel Encode = Run<EncodeGroupsAvx2, EncodeGroupsSsse3, EncodeGroupsSse2>;
    static constexpr DecodeKernel Decode = Run<DecodeGroupsAvx2, DecodeGroupsSsse3, DecodeGroupsSse2>;
};
using BuildKernel = ChosenKernel;
#endif

} // namespace lumiqar

#endif
