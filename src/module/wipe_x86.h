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
    // The general registers a call may change but the status: rcx, rdx, r8-r11, and rsi and rdi outside
    // 64-bit Windows; ecx and edx on 32-bit.
#if defined(__x86_64__) && defined(_WIN32)
    __asm__ __volatile__("xorl %%ecx, %%ecx\n\txorl %%edx, %%edx\n\txorl %%r8d, %%r8d\n\t"
                         "xorl %%r9d, %%r9d\n\txorl %%r10d, %%r10d\n\txorl %%r11d, %%r11d"
                         : "+a"(status)
                         :
                         : "rcx", "rdx", "r8", "r9", "r10", "r11", "cc");
#elif defined(__x86_64__)
    __asm__ __volatile__("xorl %%ecx, %%ecx\n\txorl %%edx, %%edx\n\txorl %%esi, %%esi\n\t"
                         "xorl %%edi, %%edi\n\txorl %%r8d, %%r8d\n\txorl %%r9d, %%r9d\n\txorl %%r10d, %%r10d\n\t"
                         "xorl %%r11d, %%r11d"
                         : "+a"(status)
                         :
                         : "rcx", "rdx", "rsi", "rdi", "r8", "r9", "r10", "r11", "cc");
#else
    __asm__ __volatile__("xorl %%ecx, %%ecx\n\txorl %%edx, %%edx"
                         : "+a"(status)
                         :
                         : "ecx", "edx", "cc");
#endif
    // The vector registers, whole, as the build's target has them (the converters' sources, built for the
    // general registers alone, cannot see it: the build tells them, src/CMakeLists.txt). After the portable
    // kernel, whose compiler may have used any of them: every one the convention lets a call change. After a
    // vector kernel, which zeroes the registers it names, what the compiler may have used beside them under
    // the target's flags: the upper halves (vzeroupper), and for AVX-512 zmm16-zmm31 and the mask registers,
    // which no kernel names. 64-bit Windows keeps the low 128 bits of xmm6-xmm15 for the caller: there no
    // vzeroall, but vzeroupper and xmm0-xmm5 (a VEX instruction zeroes the rest of its register).
#define LUMIQAR_XMM_0_5                                                                                  \
    "pxor %%xmm0, %%xmm0\n\tpxor %%xmm1, %%xmm1\n\tpxor %%xmm2, %%xmm2\n\tpxor %%xmm3, %%xmm3\n\t" \
    "pxor %%xmm4, %%xmm4\n\tpxor %%xmm5, %%xmm5\n\t"
#define LUMIQAR_XMM_6_7 "pxor %%xmm6, %%xmm6\n\tpxor %%xmm7, %%xmm7\n\t"
#define LUMIQAR_XMM_8_15                                                                                 \
    "pxor %%xmm8, %%xmm8\n\tpxor %%xmm9, %%xmm9\n\tpxor %%xmm10, %%xmm10\n\tpxor %%xmm11, %%xmm11\n\t" \
    "pxor %%xmm12, %%xmm12\n\tpxor %%xmm13, %%xmm13\n\tpxor %%xmm14, %%xmm14\n\tpxor %%xmm15, %%xmm15\n\t"
#define LUMIQAR_VEX_XMM_0_5                                                                                           \
    "vpxor %%xmm0, %%xmm0, %%xmm0\n\tvpxor %%xmm1, %%xmm1, %%xmm1\n\tvpxor %%xmm2, %%xmm2, %%xmm2\n\t"           \
    "vpxor %%xmm3, %%xmm3, %%xmm3\n\tvpxor %%xmm4, %%xmm4, %%xmm4\n\tvpxor %%xmm5, %%xmm5, %%xmm5\n\t"
#define LUMIQAR_ZMM_16_31                                                                                             \
    "vpxord %%zmm16, %%zmm16, %%zmm16\n\tvpxord %%zmm17, %%zmm17, %%zmm17\n\tvpxord %%zmm18, %%zmm18, %%zmm18\n\t" \
    "vpxord %%zmm19, %%zmm19, %%zmm19\n\tvpxord %%zmm20, %%zmm20, %%zmm20\n\tvpxord %%zmm21, %%zmm21, %%zmm21\n\t" \
    "vpxord %%zmm22, %%zmm22, %%zmm22\n\tvpxord %%zmm23, %%zmm23, %%zmm23\n\tvpxord %%zmm24, %%zmm24, %%zmm24\n\t" \
    "vpxord %%zmm25, %%zmm25, %%zmm25\n\tvpxord %%zmm26, %%zmm26, %%zmm26\n\tvpxord %%zmm27, %%zmm27, %%zmm27\n\t" \
    "vpxord %%zmm28, %%zmm28, %%zmm28\n\tvpxord %%zmm29, %%zmm29, %%zmm29\n\tvpxord %%zmm30, %%zmm30, %%zmm30\n\t" \
    "vpxord %%zmm31, %%zmm31, %%zmm31\n\t"
#define LUMIQAR_MASKS                                                                                  \
    "kxorw %%k0, %%k0, %%k0\n\tkxorw %%k1, %%k1, %%k1\n\tkxorw %%k2, %%k2, %%k2\n\tkxorw %%k3, %%k3, %%k3\n\t" \
    "kxorw %%k4, %%k4, %%k4\n\tkxorw %%k5, %%k5, %%k5\n\tkxorw %%k6, %%k6, %%k6\n\tkxorw %%k7, %%k7, %%k7\n\t"
#if defined(__x86_64__) && defined(_WIN32)
#define LUMIQAR_ALL_VECTORS_AVX "vzeroupper\n\t" LUMIQAR_VEX_XMM_0_5
#define LUMIQAR_ALL_VECTORS_SSE LUMIQAR_XMM_0_5
#elif defined(__x86_64__)
#define LUMIQAR_ALL_VECTORS_AVX "vzeroall\n\t"
#define LUMIQAR_ALL_VECTORS_SSE LUMIQAR_XMM_0_5 LUMIQAR_XMM_6_7 LUMIQAR_XMM_8_15
#else
#define LUMIQAR_ALL_VECTORS_AVX "vzeroall\n\t"
#define LUMIQAR_ALL_VECTORS_SSE LUMIQAR_XMM_0_5 LUMIQAR_XMM_6_7
#endif
#if defined(LUMIQAR_TARGET_AVX512F) && defined(__x86_64__)
    if (kVectors)
        __asm__ __volatile__(LUMIQAR_ALL_VECTORS_AVX LUMIQAR_ZMM_16_31 LUMIQAR_MASKS : :);
    else
        __asm__ __volatile__("vzeroupper\n\t" LUMIQAR_ZMM_16_31 LUMIQAR_MASKS : :);
#elif defined(LUMIQAR_TARGET_AVX512F)
    if (kVectors)
        __asm__ __volatile__(LUMIQAR_ALL_VECTORS_AVX LUMIQAR_MASKS : :);
    else
        __asm__ __volatile__("vzeroupper\n\t" LUMIQAR_MASKS : :);
#elif defined(LUMIQAR_TARGET_AVX)
    if (kVectors)
        __asm__ __volatile__(LUMIQAR_ALL_VECTORS_AVX : :);
    else
        __asm__ __volatile__("vzeroupper" : :);
#else
    // (xmm6-xmm15 on 64-bit Windows: only their upper halves are free, and in a build for a target
    // without AVX only the AVX2 kernel touches those, which it zeroes itself.)
    if (kVectors)
        __asm__ __volatile__(LUMIQAR_ALL_VECTORS_SSE : :);
#endif
#undef LUMIQAR_XMM_0_5
#undef LUMIQAR_XMM_6_7
#undef LUMIQAR_XMM_8_15
#undef LUMIQAR_VEX_XMM_0_5
#undef LUMIQAR_ZMM_16_31
#undef LUMIQAR_MASKS
#undef LUMIQAR_ALL_VECTORS_AVX
#undef LUMIQAR_ALL_VECTORS_SSE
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

#if defined(LUMIQAR_PLANT_FAULT_KEEP_NIBBLES)
// A planted fault, for the residue test alone (never in a shipped build): the
// low nibbles of the first 32 characters of the text (the output when
// encoding, the input when decoding) left in xmm5, two to a byte, put there
// before the wipe, which leaves xmm5 alone after a vector kernel (the AVX2
// kernel's wide wipe ends in vzeroupper, which keeps the low half of ymm5).
// Four bits a character fit no form the shape search knows: only a check
// that every register is zero sees them.
LUMIQAR_ALWAYS_INLINE void PlantNibbles(const void *output, std::uint32_t outputLen, const void *input,
                                        std::uint32_t inputLen, std::int32_t status)
{
    // Encoding writes more than it reads; decoding less, or fails.
    const bool encoded = status == StatusOk && outputLen > inputLen;
    const void *text = encoded ? output : input;
    if ((encoded ? outputLen : inputLen) < 32)
        return;
    __asm__ __volatile__("movd %[mask], %%xmm4\n\tpshufd $0, %%xmm4, %%xmm4\n\t"
                         "movdqu (%[text]), %%xmm5\n\tpand %%xmm4, %%xmm5\n\t"
                         "movdqu 16(%[text]), %%xmm3\n\tpand %%xmm4, %%xmm3\n\tpsllw $4, %%xmm3\n\tpor %%xmm3, %%xmm5\n\t"
                         "pxor %%xmm3, %%xmm3\n\tpxor %%xmm4, %%xmm4"
                         :
                         : [text] "r"(text), [mask] "r"(0x0F0F0F0Fu), "m"(*static_cast<const char(*)[32]>(text)));
}
#endif

} // namespace lumiqar

#endif
