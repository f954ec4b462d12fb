// SPDX-License-Identifier: MIT
// The stack wipe and the register clearing on s390x (the s390x ELF ABI).
// Included by leave_nothing.h alone, which states what they must do.
#ifndef LUMIQAR_MODULE_WIPE_S390X_H
#define LUMIQAR_MODULE_WIPE_S390X_H

#include <cstddef>
#include <cstdint>

namespace lumiqar {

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

// Zeroes every general and (when kVectors) vector register that the calling
// convention lets a call change, but none it promises to keep. The compiler
// then puts the status where it belongs. It is not told of the vector
// registers: built for the general registers alone, it keeps nothing there.
// The status is left in the register it is returned in.
template <bool kVectors>
LUMIQAR_ALWAYS_INLINE void ClearRegisters(std::int32_t &status)
{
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
}

#if defined(LUMIQAR_PLANT_FAULT_KEEP_VECTOR)
// A planted fault, for the residue test alone (never in a shipped build): a
// floating-point register left holding the first 8 bytes written.
LUMIQAR_ALWAYS_INLINE void PlantVector(const void *output, std::uint32_t written)
{
    if (written >= 16)
        __asm__ __volatile__("ld %%f5, 0(%0)" : : "a"(output), "m"(*static_cast<const char(*)[16]>(output)));
}
#endif

} // namespace lumiqar

#endif
