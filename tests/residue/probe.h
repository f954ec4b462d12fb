// SPDX-License-Identifier: MIT
// A call into the library made from a stack region of known content, with
// every register read right after the return, for the residue test.
#ifndef LUMIQAR_TESTS_RESIDUE_PROBE_H
#define LUMIQAR_TESTS_RESIDUE_PROBE_H

#include <cstddef>
#include <cstdint>

namespace residue {

// What the probe needs and what it brings back. The assembly in probe.cpp
// knows these offsets: the slots are pointer-sized, the areas below them at
// fixed byte offsets.
struct alignas(64) ProbeCall {
    // In: the function, its four arguments, the fill byte, the length of the
    // region below the call that is filled before it and copied after it,
    // where it is copied to, and (x86) which vector registers the processor
    // and system have: 0 xmm only, 1 ymm (AVX), 2 zmm and the mask registers
    // k0-k7 (AVX-512 F and BW, with the system saving their state). The
    // probe zeroes and reads those.
    std::uintptr_t function;
    std::uintptr_t args[4];
    std::uintptr_t fill;
    std::uintptr_t regionLen;
    std::uintptr_t regionCopy;
    std::uintptr_t vectors;
    // Out, x86: the address the call returns to.
    std::uintptr_t returnAddress;
    std::uintptr_t unused[6];
    // Out: the general registers right after the return, by number: on x86
    // rax, rcx, rdx, rbx, rsp, rbp, rsi, rdi, r8-r15 (the first eight on
    // 32-bit); on aarch64 x0-x30, then sp; on s390x r0-r15.
    std::uintptr_t gpr[32];
    unsigned char pad[512 - 48 * sizeof(std::uintptr_t)];
    // Out, x86: FXSAVE's image: the x87/MMX registers at 32, 16 bytes apart,
    // and the xmm registers at 160.
    unsigned char fx[512];
    // Out: the vector registers, whole: on x86 the ymm registers, 32 bytes
    // each, when vectors is 1 or 2; on aarch64 v0-v31, 16 bytes each; on
    // s390x the floating-point registers f0-f15, 8 bytes each.
    unsigned char vec[16 * 32];
    // The caller's xmm6-xmm15, which the Windows 64-bit convention keeps.
    unsigned char saved[10 * 16];
    unsigned char pad2[32];
    // Out, x86 when vectors is 2: zmm0-zmm31 (zmm0-zmm7 on 32-bit), 64 bytes
    // each, and k0-k7, 8 bytes each.
    unsigned char zmm[32 * 64];
    unsigned char k[8 * 8];
};

static_assert(offsetof(ProbeCall, returnAddress) == 9 * sizeof(std::uintptr_t), "probe layout");
static_assert(offsetof(ProbeCall, gpr) == 16 * sizeof(std::uintptr_t), "probe layout");
static_assert(offsetof(ProbeCall, fx) == 512, "probe layout");
static_assert(offsetof(ProbeCall, vec) == 1024, "probe layout");
static_assert(offsetof(ProbeCall, saved) == 1536, "probe layout");
static_assert(offsetof(ProbeCall, zmm) == 1728, "probe layout");
static_assert(offsetof(ProbeCall, k) == 3776, "probe layout");

// The general registers recorded, the one the status comes back in, the
// vector registers and each one's size.
#if defined(__x86_64__) || defined(_M_X64)
inline constexpr int kGprs = 16;
inline constexpr int kVectors = 16;
inline constexpr int kZmms = 32;
#elif defined(__aarch64__)
inline constexpr int kGprs = 32;
inline constexpr int kVectors = 32;
inline constexpr int kVectorSize = 16;
#elif defined(__s390x__)
inline constexpr int kGprs = 16;
inline constexpr int kStatusGpr = 2;
inline constexpr int kVectors = 16;
inline constexpr int kVectorSize = 8;
#else
inline constexpr int kGprs = 8;
inline constexpr int kVectors = 8;
inline constexpr int kZmms = 8;
#endif
#if !defined(__s390x__)
inline constexpr int kStatusGpr = 0;
#endif

// Fills the region below its own stack pointer with the fill byte, sets every
// register the call could see to zero (but the arguments), calls the
// function, reads every register into the call's record, then copies the
// region out. Returns nothing; the function's status is gpr[kStatusGpr].
extern "C" void LumiqarResidueProbe(ProbeCall *call);

} // namespace residue

#endif
