// SPDX-License-Identifier: MIT
// The stack wipe and the register clearing on x86 (32- and 64-bit; System V and
// Windows conventions).
// Included by leave_nothing.h alone, which states what they must do.
#ifndef LUMIQAR_MODULE_WIPE_X86_H
#define LUMIQAR_MODULE_WIPE_X86_H

#include <cstddef>
#include <cstdint>

namespace lumiqar {

// Unaligned, so that the compiler need not realign the frame: 16 bytes each
// (SSE2, which every x86 processor the library runs on has), or, kWide, 32
// bytes each, half as many, for the builds that run the AVX2 kernel (only
// where the processor has AVX2), followed by vzeroupper (the lower half of
// ymm0, the only register used, holds zeros).
template <bool kWide, std::size_t kBytes>
LUMIQAR_ALWAYS_INLINE void ZeroRegion(Region<kBytes> &below)
{
    if constexpr (kWide)
        __asm__ __volatile__("vpxor %%xmm0, %%xmm0, %%xmm0\n\t"
                             ".set .Llumiqar_wipe, 0\n\t"
                             ".rept %c[stores]\n\t"
                             "vmovdqu %%ymm0, .Llumiqar_wipe(%[at])\n\t"
                             ".set .Llumiqar_wipe, .Llumiqar_wipe + 32\n\t"
                             ".endr\n\t"
                             "vzeroupper"
                             : "=m"(below)
                             : [stores] "n"(kBytes / 32), [at] "r"(below.bytes)
                             : "memory");
    else
        __asm__ __volatile__("pxor %%xmm0, %%xmm0\n\t"
                             ".set .Llumiqar_wipe, 0\n\t"
                             ".rept %c[stores]\n\t"
                             "movups %%xmm0, .Llumiqar_wipe(%[at])\n\t"
                             ".set .Llumiqar_wipe, .Llumiqar_wipe + 16\n\t"
                             ".endr"
                             : "=m"(below)
                             : [stores] "n"(kBytes / 16), [at] "r"(below.bytes)
                             : "memory");
}

// Zeroes every general and (when kVectors) vector register that the calling
// convention lets a call change, but none it promises to keep. The compiler
// then puts the status where it belongs. It is not told of the vector
// registers: built for the general registers alone, it keeps nothing there.
// The status is left in the register it is returned in.
template <bool kVectors>
LUMIQAR_ALWAYS_INLINE void ClearRegisters(std::int32_t &status)
{
    (void)status;
#if defined(__x86_64__)
#define LUMIQAR_XMM_0_5                                                                                  \
    "pxor %%xmm0, %%xmm0\n\tpxor %%xmm1, %%xmm1\n\tpxor %%xmm2, %%xmm2\n\tpxor %%xmm3, %%xmm3\n\t" \
    "pxor %%xmm4, %%xmm4\n\tpxor %%xmm5, %%xmm5\n\t"
#if defined(_WIN32)
    __asm__ __volatile__("xorl %%ecx, %%ecx\n\txorl %%edx, %%edx\n\txorl %%r8d, %%r8d\n\t"
                         "xorl %%r9d, %%r9d\n\txorl %%r10d, %%r10d\n\txorl %%r11d, %%r11d"
                         : "+a"(status)
                         :
                         : "rcx", "rdx", "r8", "r9", "r10", "r11", "cc");
    // xmm6-xmm15 are the caller's; only their upper halves are free, and
    // only the AVX2 kernel touches those, which it zeroes itself.
    if (kVectors)
        __asm__ __volatile__(LUMIQAR_XMM_0_5 : :);
#else
    __asm__ __volatile__("xorl %%ecx, %%ecx\n\txorl %%edx, %%edx\n\txorl %%esi, %%esi\n\t"
                         "xorl %%edi, %%edi\n\txorl %%r8d, %%r8d\n\txorl %%r9d, %%r9d\n\txorl %%r10d, %%r10d\n\t"
                         "xorl %%r11d, %%r11d"
                         : "+a"(status)
                         :
                         : "rcx", "rdx", "rsi", "rdi", "r8", "r9", "r10", "r11", "cc");
    if (kVectors)
        __asm__ __volatile__(LUMIQAR_XMM_0_5 "pxor %%xmm6, %%xmm6\n\tpxor %%xmm7, %%xmm7\n\t"
                                             "pxor %%xmm8, %%xmm8\n\tpxor %%xmm9, %%xmm9\n\t"
                                             "pxor %%xmm10, %%xmm10\n\tpxor %%xmm11, %%xmm11\n\t"
                                             "pxor %%xmm12, %%xmm12\n\tpxor %%xmm13, %%xmm13\n\t"
                                             "pxor %%xmm14, %%xmm14\n\tpxor %%xmm15, %%xmm15"
                             :
                             :);
#endif
#undef LUMIQAR_XMM_0_5
#else // i386
    __asm__ __volatile__("xorl %%ecx, %%ecx\n\txorl %%edx, %%edx"
                         : "+a"(status)
                         :
                         : "ecx", "edx", "cc");
#define LUMIQAR_XMM_0_7                                                                                  \
    "pxor %%xmm0, %%xmm0\n\tpxor %%xmm1, %%xmm1\n\tpxor %%xmm2, %%xmm2\n\tpxor %%xmm3, %%xmm3\n\t" \
    "pxor %%xmm4, %%xmm4\n\tpxor %%xmm5, %%xmm5\n\tpxor %%xmm6, %%xmm6\n\tpxor %%xmm7, %%xmm7"
    if (kVectors)
        __asm__ __volatile__(LUMIQAR_XMM_0_7 : :);
#undef LUMIQAR_XMM_0_7
#endif
}

#if defined(LUMIQAR_PLANT_FAULT_KEEP_VECTOR)
// A planted fault, for the residue test alone (never in a shipped build): a
// vector register left holding the first 16 bytes written.
LUMIQAR_ALWAYS_INLINE void PlantVector(const void *output, std::uint32_t written)
{
    if (written >= 16)
        __asm__ __volatile__("movdqu (%0), %%xmm5" : : "r"(output), "m"(*static_cast<const char(*)[16]>(output)));
}
#endif

} // namespace lumiqar

#endif
