// SPDX-License-Identifier: MIT
// The stack wipe and the register clearing on aarch64 (AAPCS64).
// Included by leave_nothing.h alone, which states what they must do.
#ifndef LUMIQAR_MODULE_WIPE_AARCH64_H
#define LUMIQAR_MODULE_WIPE_AARCH64_H

#include <cstddef>
#include <cstdint>

namespace lumiqar {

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

// Zeroes every general and (when kVectors) vector register that the calling
// convention lets a call change, but none it promises to keep. The compiler
// then puts the status where it belongs. It is not told of the vector
// registers: built for the general registers alone, it keeps nothing there.
// The status is left in the register it is returned in.
template <bool kVectors>
LUMIQAR_ALWAYS_INLINE void ClearRegisters(std::int32_t &status)
{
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
}

#if defined(LUMIQAR_PLANT_FAULT_KEEP_VECTOR)
// A planted fault, for the residue test alone (never in a shipped build): a
// vector register left holding the first 16 bytes written.
LUMIQAR_ALWAYS_INLINE void PlantVector(const void *output, std::uint32_t written)
{
    if (written >= 16)
        __asm__ __volatile__(LUMIQAR_AARCH64_SIMD "ld1 {v5.16b}, [%0]" : : "r"(output), "m"(*static_cast<const char(*)[16]>(output)));
}
#endif

} // namespace lumiqar

#endif
