// SPDX-License-Identifier: MIT
// What makes an exported call leave nothing of the block behind but what it
// wrote into the caller's output and output length.
//
// The group routines and the kernels clear their named working values, but
// the compiler makes copies of its own: registers spilled to the stack, saved
// registers, temporaries left in registers. No clearing of a named variable
// reaches those. So each exported function runs a shell around its block
// converter (never inlined into it, so that the converter's frame and all
// below it lie under the shell's frame):
//
// 1. the converter runs, over its kernel;
// 2. WipeStack zeroes, in a frame of its own at the same depth (or, where the
//    shell ends in a jump to it, above by the shell's frame: 8 bytes on
//    x86-64, 16 on aarch64, 160 on s390x), at least as many bytes below
//    the shell as the converter, the kernel and anything they call can have
//    used: the compiler's stack usage of the converter and of the kernel as
//    built, with the build's own flags (stack_usage.h, made by
//    stack_usage.cmake), the red zone where the convention has one and the
//    build uses it, and a margin;
// 3. then, before it returns the status, ClearRegisters zeroes every general
//    register the calling convention lets a call change, and the vector ones
//    after a kernel whose compiler may have used them, whole as the build's
//    target has them (on s390x the floating-point ones after every kernel).
//    The vector kernels zero their own vector registers (beside them, in a
//    build for AVX or AVX-512, ClearRegisters zeroes what the compiler may
//    have used under such flags), and on x86 and aarch64 the converters and
//    shells are built for the general registers alone, so after those
//    nothing is left in a vector register. The x87 and MMX registers are never used by
//    the codec.
//
// This file is the policy: the size and the shell. Each processor's stores
// and register clearing are in a file of their own (wipe_<processor>.h).
// The residue test (tests/residue) checks all of it for every kernel and build.
#ifndef LUMIQAR_MODULE_LEAVE_NOTHING_H
#define LUMIQAR_MODULE_LEAVE_NOTHING_H

#include <cstddef>
#include <cstdint>

#include "kernel.h"
#include "lumiqar.h"
#include "stack_usage.h"

#if defined(__GNUC__)
#define LUMIQAR_ALWAYS_INLINE inline __attribute__((always_inline))
#else
#define LUMIQAR_ALWAYS_INLINE inline
#endif

namespace lumiqar {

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
// registers), too many for the margin; on 32-bit x86 the shell keeps its
// four arguments for the wipe (see WipeStack) in saved registers and a frame
// aligned for its call, 80 bytes as gcc builds it, allowed 96; elsewhere the
// margin holds it (16 bytes on x86-64, 16 on aarch64: the frame record of x29
// and x30). residue.frames checks the shell's frame against this.
#if defined(__s390x__)
constexpr std::size_t kShellFrame = 160;
#elif defined(__i386__)
constexpr std::size_t kShellFrame = 96;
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
constexpr std::size_t StackToWipe(std::size_t used)
{
    return (used + kRedZone + kShellFrame + kWipeMargin + 31) / 32 * 32;
}

// On x86 and aarch64 the converters, the shells and the wipes (codec/encoder.cpp,
// codec/decoder.cpp, module/) are built for the general registers alone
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

} // namespace lumiqar

// ZeroRegion<kWide>(below) zeroes the region. On x86, aarch64 and s390x it
// does so with stores written out by the assembler (.rept) over it and
// nothing else of the frame (where the compiler may keep what it needs: saved
// registers, the status): no loop, no string instruction (which costs more
// to start than the whole wipe), nothing but the stores. ClearRegisters<kVectors>
// clears the registers; PlantVector is the planted fault keep-vector.
#if defined(LUMIQAR_X86)
#include "wipe_x86.h"
#elif defined(__aarch64__)
#include "wipe_aarch64.h"
#elif defined(__s390x__)
#include "wipe_s390x.h"
#else
#include "wipe_other.h"
#endif

namespace lumiqar {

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

// The type of the block converters (kernel.h).
using BlockConverter = std::int32_t (*)(EncodeKernel kernel, void *output, std::uint32_t *outputLen,
                                        const void *input, std::uint32_t inputLen);

// The shell: a call of the converter kConvert over kKernel, then the wipe of
// the stack below, which clears the registers and returns the status (a
// jump, where the compiler makes the call one). What an exported function
// runs, and a kernel table row's encode or decode. kVectors: the vector
// registers need clearing after the kernel (one whose compiler may use them,
// as the portable kernel's may; on s390x the floating-point registers are
// cleared after every kernel anyway). kWide: the processor that runs the
// kernel has 32-byte stores for the wipe (AVX).
template <BlockConverter kConvert, EncodeKernel kKernel, bool kVectors, bool kWide>
std::int32_t LUMIQAR_CALL LeavingNothing(void *output, std::uint32_t *outputLen, const void *input,
                                         std::uint32_t inputLen)
{
    std::int32_t status = kConvert(kKernel, output, outputLen, input, inputLen);
#if defined(LUMIQAR_PLANT_FAULT_KEEP_NIBBLES)
    PlantNibbles(output, status == StatusOk ? *outputLen : 0, input, inputLen, status);
#endif
#if defined(LUMIQAR_PLANT_FAULT_NO_WIPE)
    ClearRegisters<kVectors>(status);
#else
    status = WipeStack<StackToWipe(StackUse<kConvert>::bytes + StackUse<kKernel>::bytes), kVectors, kWide>(
        LUMIQAR_WIPE_ARGS(status));
#endif
#if defined(LUMIQAR_PLANT_FAULT_KEEP_VECTOR)
    PlantVector(output, status == StatusOk ? *outputLen : 0);
#endif
    return status;
}

} // namespace lumiqar

#endif
