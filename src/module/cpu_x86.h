// SPDX-License-Identifier: MIT
// Whether this x86 processor has an instruction set and the operating system
// saves its registers, from CPUID and XGETBV. Each test asks anew and keeps
// nothing; the answer depends on the processor alone. The Linux library asks
// when the dynamic linker binds the exported functions; the DLLs ask the
// operating system instead at each call (processor.h), and these tests
// serve only the kernel table's rows there.
#ifndef LUMIQAR_MODULE_CPU_X86_H
#define LUMIQAR_MODULE_CPU_X86_H

#include <cpuid.h>

namespace lumiqar {

inline bool CpuHasSse2()
{
    unsigned a = 0, b = 0, c = 0, d = 0;
    return __get_cpuid(1, &a, &b, &c, &d) != 0 && (d & bit_SSE2) != 0;
}

inline bool CpuHasSsse3()
{
    unsigned a = 0, b = 0, c = 0, d = 0;
    return __get_cpuid(1, &a, &b, &c, &d) != 0 && (d & bit_SSE2) != 0 && (c & bit_SSSE3) != 0;
}

// The state components the operating system saves (XCR0), or 0 where it
// does not say (no XSAVE enabled).
inline unsigned long long SavedState()
{
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (__get_cpuid(1, &a, &b, &c, &d) == 0 || (c & bit_OSXSAVE) == 0)
        return 0;
    unsigned lo = 0, hi = 0;
    __asm__("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
    return (static_cast<unsigned long long>(hi) << 32) | lo;
}

inline bool CpuHasAvx2()
{
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (__get_cpuid(1, &a, &b, &c, &d) == 0 || (c & bit_AVX) == 0)
        return false;
    if ((SavedState() & 6u) != 6u) // XMM and YMM state
        return false;
    return __get_cpuid_count(7, 0, &a, &b, &c, &d) != 0 && (b & bit_AVX2) != 0;
}

// AVX512F, AVX512BW and AVX512VBMI, with the mask registers and the whole
// zmm registers saved (XCR0: XMM, YMM, opmask, ZMM_Hi256, Hi16_ZMM).
inline bool CpuHasAvx512()
{
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (!CpuHasAvx2() || (SavedState() & 0xE6u) != 0xE6u)
        return false;
    return __get_cpuid_count(7, 0, &a, &b, &c, &d) != 0 && (b & bit_AVX512F) != 0 && (b & bit_AVX512BW) != 0 &&
           (c & bit_AVX512VBMI) != 0;
}

} // namespace lumiqar

#endif
