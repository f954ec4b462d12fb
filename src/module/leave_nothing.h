// SPDX-License-Identifier: MIT
// What makes an exported call leave nothing of the block behind but what it
// wrote into the caller's output and output length.
//
// The group routines and the kernels clear their named working values, but
// the compiler makes copies of its own: registers spilled to the stack, saved
// registers, temporaries left in registers. No clearing of a named variable
// reaches those. So each exported function is a thin shell around its block
// converter (never inlined into it, so that the converter's frame and all
// below it lie under the shell's frame):
//
// 1. the converter runs;
// 2. WipeStack zeroes, in a frame of its own at the same depth (or, where the
//    shell ends in a jump to it, above by the shell's frame: 8 bytes on
//    x86-64, 16 on aarch64, 160 on s390x), at least as many bytes below
//    the shell as the converter, the kernel and anything they call can have
//    used: the converter's allowance (set by the build, checked against the
//    compiler's figures by the residue.frames test), the kernel's figure from
//    the compiler's stack usage of the kernels as built (kernel_frames.h),
//    the red zone where the convention has one and the build uses it, and a
//    margin;
// 3. then, before it returns the status, ClearRegisters zeroes every general
//    register the calling convention lets a call change, and the vector ones
//    after the portable kernel, whole as the build's target has them (on
//    s390x the floating-point ones after every kernel). The vector kernels
//    zero their own vector registers (beside them, in a build for AVX or
//    AVX-512, ClearRegisters zeroes what the compiler may have used under
//    such flags), and on x86 and aarch64 the converters and shells are built
//    for the general registers alone, so after those nothing is left in a
//    vector register.
//    The x87 and MMX registers are never used by the codec.
//
// The residue test (tests/residue) checks all of it for every kernel and build.
#ifndef LUMIQAR_MODULE_LEAVE_NOTHING_H
#define LUMIQAR_MODULE_LEAVE_NOTHING_H

#include <cstddef>
#include <cstdint>

#include "ct.h"
#include "kernel.h"
#include "kernel_frames.h"
#include "lumiqar.h"

#if defined(__GNUC__)
#define LUMIQAR_NOINLINE __attribute__((noinline))
#define LUMIQAR_ALWAYS_INLINE inline __attribute__((always_inline))
#else
#define LUMIQAR_NOINLINE
#define LUMIQAR_ALWAYS_INLINE inline
#endif

// Kernels this build has not compiled use no stack.
#ifndef LUMIQAR_STACK_EncodePortable
#define LUMIQAR_STACK_EncodePortable 0
#endif
#ifndef LUMIQAR_STACK_DecodePortable
#define LUMIQAR_STACK_DecodePortable 0
#endif
#ifndef LUMIQAR_STACK_EncodeSse2
#define LUMIQAR_STACK_EncodeSse2 0
#endif
#ifndef LUMIQAR_STACK_DecodeSse2
#define LUMIQAR_STACK_DecodeSse2 0
#endif
#ifndef LUMIQAR_STACK_EncodeSsse3
#define LUMIQAR_STACK_EncodeSsse3 0
#endif
#ifndef LUMIQAR_STACK_DecodeSsse3
#define LUMIQAR_STACK_DecodeSsse3 0
#endif
#ifndef LUMIQAR_STACK_EncodeAvx2
#define LUMIQAR_STACK_EncodeAvx2 0
#endif
#ifndef LUMIQAR_STACK_DecodeAvx2
#define LUMIQAR_STACK_DecodeAvx2 0
#endif
#ifndef LUMIQAR_STACK_EncodeNeon
#define LUMIQAR_STACK_EncodeNeon 0
#endif
#ifndef LUMIQAR_STACK_DecodeNeon
#define LUMIQAR_STACK_DecodeNeon 0
#endif

namespace lumiqar {

// The stack a kernel's call uses, at most, encoding and decoding.
template <class K>
struct KernelStack {
    static constexpr std::size_t encode = 0;
    static constexpr std::size_t decode = 0;
};
template <>
struct KernelStack<PortableKernel> {
    static constexpr std::size_t encode = LUMIQAR_STACK_EncodePortable;
    static constexpr std::size_t decode = LUMIQAR_STACK_DecodePortable;
};

// Whether a kernel uses vector registers (where the compiler might not).
template <class K>
constexpr bool kVectorKernel = false;

#if defined(LUMIQAR_X86)
template <>
struct KernelStack<Sse2Kernel> {
    static constexpr std::size_t encode = LUMIQAR_STACK_EncodeSse2;
    static constexpr std::size_t decode = LUMIQAR_STACK_DecodeSse2;
};
template <>
struct KernelStack<Ssse3Kernel> {
    static constexpr std::size_t encode = LUMIQAR_STACK_EncodeSsse3;
    static constexpr std::size_t decode = LUMIQAR_STACK_DecodeSsse3;
};
template <>
struct KernelStack<Avx2Kernel> {
    static constexpr std::size_t encode = LUMIQAR_STACK_EncodeAvx2;
    static constexpr std::size_t decode = LUMIQAR_STACK_DecodeAvx2;
};
template <>
inline constexpr bool kVectorKernel<Sse2Kernel> = true;
template <>
inline constexpr bool kVectorKernel<Ssse3Kernel> = true;
template <>
inline constexpr bool kVectorKernel<Avx2Kernel> = true;
#endif

#if defined(LUMIQAR_AARCH64)
template <>
struct KernelStack<NeonKernel> {
    static constexpr std::size_t encode = LUMIQAR_STACK_EncodeNeon;
    static constexpr std::size_t decode = LUMIQAR_STACK_DecodeNeon;
};
template <>
inline constexpr bool kVectorKernel<NeonKernel> = true;
#endif

constexpr std::size_t Largest(std::size_t a, std::size_t b) { return a > b ? a : b; }

#if defined(LUMIQAR_CHOOSE_PER_CALL)
template <>
struct KernelStack<ChosenKernel> {
    static constexpr std::size_t encode =
        Largest(LUMIQAR_STACK_EncodeAvx2, Largest(LUMIQAR_STACK_EncodeSsse3, LUMIQAR_STACK_EncodeSse2));
    static constexpr std::size_t decode =
        Largest(LUMIQAR_STACK_DecodeAvx2, Largest(LUMIQAR_STACK_DecodeSsse3, LUMIQAR_STACK_DecodeSse2));
};
template <>
inline constexpr bool kVectorKernel<ChosenKernel> = true;
#endif

// The vector registers are cleared after a kernel that may have left
// something in them: not after the vector kernels, which zero their own (the
// converters and shells use none on x86 and aarch64, see WipeStack), but
// after the portable kernel, whose compiler may have used them. On s390x the
// floating-point registers are cleared after every kernel (ClearRegisters).
#if defined(LUMIQAR_X86) || defined(LUMIQAR_AARCH64)
template <class K>
constexpr bool kClearVectors = !kVectorKernel<K>;
#else
template <class K>
constexpr bool kClearVectors = false;
#endif

// The stack is wiped in 32-byte stores after the AVX2 kernel, which runs only
// where the processor has them.
template <class K>
constexpr bool kWideWipe = false;
#if defined(LUMIQAR_X86)
template <>
inline constexpr bool kWideWipe<Avx2Kernel> = true;
#endif

// The bytes a called function may use below its stack pointer without
// moving it, which the compiler's figures leave out: 128 in the x86-64
// System V convention, none elsewhere, nor where the library and its kernels
// are built not to use them (LUMIQAR_NO_RED_ZONE: -mno-red-zone, so that
// there is less to wipe).
#if defined(__x86_64__) && !defined(_WIN32) && !defined(LUMIQAR_NO_RED_ZONE)
constexpr std::size_t kRedZone = 128;
#else
constexpr std::size_t kRedZone = 0;
#endif

// The bytes that may lie between the wipe's region and the converter's frame
// where the shell ends in a jump to the wipe: the shell's own frame. On s390x
// every frame of a function that calls is at least 160 bytes (the register
// save area of its callees, into which the converter stores the shell's
// registers), too many for the margin; elsewhere the margin holds it (8 bytes
// on x86-64, 16 on aarch64: the frame record of x29 and x30).
#if defined(__s390x__)
constexpr std::size_t kShellFrame = 160;
#else
constexpr std::size_t kShellFrame = 0;
#endif

// The bytes below the shell to wipe after a converter over a kernel that uses
// kernelStack bytes: the converter's allowance, the kernel's, the red zone,
// the shell's frame where the margin cannot hold it, and a margin, in whole
// 32 bytes. The compiler's figures count return addresses, saved registers
// and (s390x) the register save areas of callees. The wipe's region lies at
// the top of its frame: called from the shell, at the depth where the
// converter's frame began; jumped to from the shell's end, above it by the
// shell's frame (x86-64: the shell's own 8 and the converter's return
// address lie between; aarch64: the shell's 16 bytes of frame record;
// s390x: the shell's 160). The margin holds those of x86 and aarch64, a frame
// realigned to 32 bytes, and a little of what the compiler may put above the
// region.
constexpr std::size_t kWipeMargin = 64;
constexpr std::size_t StackToWipe(std::size_t kernelStack)
{
    return (LUMIQAR_CONVERTER_STACK + kernelStack + kRedZone + kShellFrame + kWipeMargin + 31) / 32 * 32;
}

template <bool kVectors>
LUMIQAR_ALWAYS_INLINE void ClearRegisters(std::int32_t &status);

// On x86 and aarch64 the converters, the shells and the wipes (encoder.cpp,
// decoder.cpp) are built for the general registers alone
// (-mgeneral-regs-only): there the compiler keeps nothing in a vector
// register, so after a kernel that zeroes its own, none holds anything but
// zeros. The assembly below zeroes and names vector registers that the
// compiler, so built, knows nothing of.
#if (defined(LUMIQAR_X86) || defined(LUMIQAR_AARCH64)) && !defined(LUMIQAR_GENERAL_REGS_ONLY)
#error "the block converters are built with -mgeneral-regs-only on x86 and aarch64 (src/CMakeLists.txt)"
#endif
// On s390x the library is built for processors without vector registers:
// the floating-point registers are all there is to clear beside the general
// ones. A build for those with them (-march=z13 and later: -mvx) would need
// their clearing too, which ClearRegisters does not do.
#if defined(__s390x__) && defined(__VX__)
#error "ClearRegisters does not clear the s390x vector registers: build without -mvx (for an -march before z13)"
#endif

// The wipe's one local: the bytes it zeroes.
template <std::size_t kBytes>
struct Region {
    unsigned char bytes[kBytes];
};

// ZeroRegion<kWide>(below) zeroes the region. On x86, aarch64 and s390x it
// does so with stores written out by the assembler (.rept) over it and
// nothing else of the frame (where the compiler may keep what it needs: saved
// registers, the status): no loop, no string instruction (which costs more
// to start than the whole wipe), nothing but the stores.
#if defined(LUMIQAR_X86)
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
#elif defined(__aarch64__)
// The assembly that names vector registers tells the assembler that they are
// there: the compiler, built for the general registers alone, tells it not.
#define LUMIQAR_AARCH64_SIMD ".arch_extension simd\n\t"

// 32 bytes each from the zeroed v0 (which the converters and shells, built
// for the general registers alone, know nothing of, and which holds zeros
// after). One width of store (kWide means nothing here).
template <bool kWide, std::size_t kBytes>
LUMIQAR_ALWAYS_INLINE void ZeroRegion(Region<kBytes> &below)
{
    unsigned char *at = below.bytes;
    __asm__ __volatile__(LUMIQAR_AARCH64_SIMD "movi v0.16b, #0\n\t"
                         ".rept %c[stores]\n\t"
                         "stp q0, q0, [%[at]], #32\n\t"
                         ".endr"
                         : "=m"(below), [at] "+r"(at)
                         : [stores] "n"(kBytes / 32)
                         : "memory");
}
#elif defined(__s390x__)
// Exclusive-or of 256 bytes at a time with themselves, the last of what
// remains. One width of store (kWide means nothing here).
template <bool kWide, std::size_t kBytes>
LUMIQAR_ALWAYS_INLINE void ZeroRegion(Region<kBytes> &below)
{
    unsigned char *at = below.bytes;
    __asm__ __volatile__(".rept %[blocks]\n\t"
                         "xc 0(256,%[at]),0(%[at])\n\t"
                         "la %[at],256(%[at])\n\t"
                         ".endr\n\t"
                         ".if %[rest]\n\t"
                         "xc 0(%[rest],%[at]),0(%[at])\n\t"
                         ".endif"
                         : "=m"(below), [at] "+a"(at)
                         : [blocks] "n"(kBytes / 256), [rest] "n"(kBytes % 256)
                         : "memory");
}
#else
// Elsewhere, plain byte stores through a volatile pointer, which the compiler
// may neither drop nor turn into a call.
template <bool kWide, std::size_t kBytes>
LUMIQAR_ALWAYS_INLINE void ZeroRegion(Region<kBytes> &below)
{
    volatile unsigned char *at = below.bytes;
    for (std::size_t i = 0; i < kBytes; ++i)
        at[i] = 0;
}
#endif

// Zeroes kBytes of the stack below the caller's frame: its own frame lies
// where the converter's did, and its one local, the region it zeroes, at the
// top of that frame. Then the registers are cleared (ClearRegisters) and the
// status returned: the shell ends in a jump here, where the compiler makes it
// one, and this returns to the shell's caller (its frame, where the shell's
// was, is then above the converter's by the shell's frame: see StackToWipe);
// else the shell's call puts it where the converter's frame began.
//
// On 32-bit x86, where arguments travel on the stack, the status comes in a
// register (eax) and the shell's own four arguments follow it, passed on
// unchanged, under the shell's convention: so the shell ends in a jump here
// that writes nothing into its caller's argument slots (a stack argument
// would go there, into the slot of the first) and, where the shell removes
// its arguments (stdcall), does so in its stead; a call would leave its
// return address and the status below the caller.
#if defined(__i386__) && defined(__GNUC__)
#define LUMIQAR_WIPE_CALL LUMIQAR_CALL __attribute__((regparm(1)))
#define LUMIQAR_WIPE_PARAMS std::int32_t status, void *, std::uint32_t *, const void *, std::uint32_t
#define LUMIQAR_WIPE_ARGS(status) status, output, outputLen, input, inputLen
#else
#define LUMIQAR_WIPE_CALL
#define LUMIQAR_WIPE_PARAMS std::int32_t status
#define LUMIQAR_WIPE_ARGS(status) status
#endif
template <std::size_t kBytes, bool kVectors, bool kWide>
LUMIQAR_NOINLINE std::int32_t LUMIQAR_WIPE_CALL WipeStack(LUMIQAR_WIPE_PARAMS)
{
    static_assert(kBytes % 32 == 0, "whole 32 bytes");
    Region<kBytes> below;
    ZeroRegion<kWide>(below);
    ClearRegisters<kVectors>(status);
    return status;
}

// Zeroes every general and (when kVectors) vector register that the calling
// convention lets a call change, but none it promises to keep: x86, aarch64
// and s390x. The compiler then puts the status where it belongs. It is not
// told of the vector registers: built for the general registers alone, it
// keeps nothing there. The status is left in the register it is returned in.
template <bool kVectors>
LUMIQAR_ALWAYS_INLINE void ClearRegisters(std::int32_t &status)
{
    (void)status;
#if defined(__x86_64__) || defined(__i386__)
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
#elif defined(__aarch64__)
    // AAPCS64: x0 returns the status; x1-x17 are free, and x18 too on Linux
    // (a platform register elsewhere, left alone); x19-x29 are the caller's.
    register std::int32_t w0 __asm__("w0") = status;
#define LUMIQAR_X1_17                                                                                    \
    "mov x1, xzr\n\tmov x2, xzr\n\tmov x3, xzr\n\tmov x4, xzr\n\tmov x5, xzr\n\tmov x6, xzr\n\t"       \
    "mov x7, xzr\n\tmov x8, xzr\n\tmov x9, xzr\n\tmov x10, xzr\n\tmov x11, xzr\n\tmov x12, xzr\n\t" \
    "mov x13, xzr\n\tmov x14, xzr\n\tmov x15, xzr\n\tmov x16, xzr\n\tmov x17, xzr"
#if defined(__linux__)
    __asm__ __volatile__(LUMIQAR_X1_17 "\n\tmov x18, xzr"
                         : "+r"(w0)
                         :
                         : "x1", "x2", "x3", "x4", "x5", "x6", "x7", "x8", "x9", "x10", "x11", "x12", "x13",
                           "x14", "x15", "x16", "x17", "x18");
#else
    __asm__ __volatile__(LUMIQAR_X1_17
                         : "+r"(w0)
                         :
                         : "x1", "x2", "x3", "x4", "x5", "x6", "x7", "x8", "x9", "x10", "x11", "x12", "x13",
                           "x14", "x15", "x16", "x17");
#endif
#undef LUMIQAR_X1_17
    status = w0;
    // v0-v7 and v16-v31 whole; of v8-v15 the caller keeps the low 64 bits,
    // and a 64-bit move of a register to itself zeroes the high ones.
    if (kVectors)
        __asm__ __volatile__(LUMIQAR_AARCH64_SIMD "movi v0.16b, #0\n\tmovi v1.16b, #0\n\tmovi v2.16b, #0\n\tmovi v3.16b, #0\n\t"
                             "movi v4.16b, #0\n\tmovi v5.16b, #0\n\tmovi v6.16b, #0\n\tmovi v7.16b, #0\n\t"
                             "mov v8.8b, v8.8b\n\tmov v9.8b, v9.8b\n\tmov v10.8b, v10.8b\n\tmov v11.8b, v11.8b\n\t"
                             "mov v12.8b, v12.8b\n\tmov v13.8b, v13.8b\n\tmov v14.8b, v14.8b\n\tmov v15.8b, v15.8b\n\t"
                             "movi v16.16b, #0\n\tmovi v17.16b, #0\n\tmovi v18.16b, #0\n\tmovi v19.16b, #0\n\t"
                             "movi v20.16b, #0\n\tmovi v21.16b, #0\n\tmovi v22.16b, #0\n\tmovi v23.16b, #0\n\t"
                             "movi v24.16b, #0\n\tmovi v25.16b, #0\n\tmovi v26.16b, #0\n\tmovi v27.16b, #0\n\t"
                             "movi v28.16b, #0\n\tmovi v29.16b, #0\n\tmovi v30.16b, #0\n\tmovi v31.16b, #0"
                             :
                             :);
#elif defined(__s390x__)
    // The s390x ELF ABI: r2 returns the status; r0, r1 and r3-r5 are free,
    // r6-r15 the caller's. Of the floating-point registers f0-f7 are free,
    // f8-f15 the caller's; the compiler may park general registers in the
    // free ones (whatever the kernel), so they are cleared after every call.
    register std::int64_t r2 __asm__("r2") = status;
    __asm__ __volatile__("lghi %%r0, 0\n\tlghi %%r1, 0\n\tlghi %%r3, 0\n\tlghi %%r4, 0\n\tlghi %%r5, 0\n\t"
                         "lzdr %%f0\n\tlzdr %%f1\n\tlzdr %%f2\n\tlzdr %%f3\n\t"
                         "lzdr %%f4\n\tlzdr %%f5\n\tlzdr %%f6\n\tlzdr %%f7"
                         : "+r"(r2)
                         :
                         : "r0", "r1", "r3", "r4", "r5", "f0", "f1", "f2", "f3", "f4", "f5", "f6", "f7");
    status = static_cast<std::int32_t>(r2);
#endif
}

#if defined(LUMIQAR_PLANT_FAULT_KEEP_VECTOR)
// A planted fault, for the residue test alone (never in a shipped build): a
// vector register left holding the first 16 bytes written (on s390x a
// floating-point register, the first 8).
LUMIQAR_ALWAYS_INLINE void PlantVector(const void *output, std::uint32_t written)
{
    if (written >= 16) {
#if defined(LUMIQAR_X86)
        __asm__ __volatile__("movdqu (%0), %%xmm5" : : "r"(output), "m"(*static_cast<const char(*)[16]>(output)));
#elif defined(__aarch64__)
        __asm__ __volatile__(LUMIQAR_AARCH64_SIMD "ld1 {v5.16b}, [%0]" : : "r"(output), "m"(*static_cast<const char(*)[16]>(output)));
#elif defined(__s390x__)
        __asm__ __volatile__("ld %%f5, 0(%0)" : : "a"(output), "m"(*static_cast<const char(*)[16]>(output)));
#else
#error "no planted vector fault for this processor"
#endif
    }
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
#if defined(LUMIQAR_X86)
    __asm__ __volatile__("movd %[mask], %%xmm4\n\tpshufd $0, %%xmm4, %%xmm4\n\t"
                         "movdqu (%[text]), %%xmm5\n\tpand %%xmm4, %%xmm5\n\t"
                         "movdqu 16(%[text]), %%xmm3\n\tpand %%xmm4, %%xmm3\n\tpsllw $4, %%xmm3\n\tpor %%xmm3, %%xmm5\n\t"
                         "pxor %%xmm3, %%xmm3\n\tpxor %%xmm4, %%xmm4"
                         :
                         : [text] "r"(text), [mask] "r"(0x0F0F0F0Fu), "m"(*static_cast<const char(*)[32]>(text)));
#else
#error "the planted nibble fault is for x86 only"
#endif
}
#endif

// The type of the block converters.
using BlockConverter = std::int32_t (*)(void *output, std::uint32_t *outputLen, const void *input,
                                        std::uint32_t inputLen);

// A call of kConvert over kernel K, then the wipe of its stack below, which
// clears the registers and returns the status (a jump, where the compiler
// makes the call one).
template <BlockConverter kConvert, class K, std::size_t kStack>
LUMIQAR_ALWAYS_INLINE std::int32_t ConvertLeavingNothing(void *output, std::uint32_t *outputLen, const void *input,
                                                         std::uint32_t inputLen)
{
    std::int32_t status = kConvert(output, outputLen, input, inputLen);
#if defined(LUMIQAR_PLANT_FAULT_KEEP_NIBBLES)
    PlantNibbles(output, status == StatusOk ? *outputLen : 0, input, inputLen, status);
#endif
#if defined(LUMIQAR_PLANT_FAULT_NO_WIPE)
    ClearRegisters<kClearVectors<K>>(status);
#else
    status = WipeStack<StackToWipe(kStack), kClearVectors<K>, kWideWipe<K>>(LUMIQAR_WIPE_ARGS(status));
#endif
#if defined(LUMIQAR_PLANT_FAULT_KEEP_VECTOR)
    PlantVector(output, status == StatusOk ? *outputLen : 0);
#endif
    return status;
}

// The same as an exported function, for the resolvers of the GNU indirect
// functions to return.
template <BlockConverter kConvert, class K, std::size_t kStack>
std::int32_t LUMIQAR_CALL LeavingNothing(void *output, std::uint32_t *outputLen, const void *input,
                                         std::uint32_t inputLen)
{
    return ConvertLeavingNothing<kConvert, K, kStack>(output, outputLen, input, inputLen);
}

} // namespace lumiqar

#endif
