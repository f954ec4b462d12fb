// SPDX-License-Identifier: MIT
// The kernel table: every kernel this build compiled, the group routines
// alone included, one row each, in the order of preference. A row holds the
// shells an exported function runs over that kernel (leave_nothing.h) and
// the test of whether this processor and system can run it. The exported
// functions choose a row (exports.cpp); the tests walk them all.
//
// A kernel is its file of codec/kernels/ (whose functions stack_usage.h
// declares, with their stack figures) and its row here.
#ifndef LUMIQAR_MODULE_KERNEL_TABLE_H
#define LUMIQAR_MODULE_KERNEL_TABLE_H

#include <cstddef>

#include "kernel_row.h"
#include "leave_nothing.h"
#if defined(LUMIQAR_X86)
#include "cpu_x86.h"
#endif

namespace lumiqar {

inline bool Always() { return true; }

// A row over the kernel kEncode/kDecode; kVectors and kWide as for the shell
// (leave_nothing.h).
template <EncodeKernel kEncode, DecodeKernel kDecode, bool kVectors, bool kWide>
constexpr KernelRow Row(const char *name, bool (*runs)())
{
    return {name, LeavingNothing<EncodeBlock, kEncode, kVectors, kWide>,
            LeavingNothing<DecodeBlock, kDecode, kVectors, kWide>, runs};
}

inline constexpr KernelRow kKernelTable[] = {
    // The group routines alone, built for the general registers.
    Row<EncodeGroupsReference, DecodeGroupsReference, false, false>("reference", Always),
    // Plain C++, which the compiler may vectorise: the vector registers are
    // cleared after it.
    Row<EncodeGroupsPortable, DecodeGroupsPortable, true, false>("portable", Always),
#if defined(LUMIQAR_X86)
    Row<EncodeGroupsSse2, DecodeGroupsSse2, false, false>("sse2", CpuHasSse2),
    Row<EncodeGroupsSsse3, DecodeGroupsSsse3, false, false>("ssse3", CpuHasSsse3),
    Row<EncodeGroupsAvx2, DecodeGroupsAvx2, false, true>("avx2", CpuHasAvx2),
#if defined(LUMIQAR_AVX512_SIMDE)
    // Test only: the same kernel over SIMDe's plain C versions of its
    // instructions, which any processor runs and whose compiler may use any
    // vector register.
    Row<EncodeGroupsAvx512, DecodeGroupsAvx512, true, false>("avx512", Always),
#else
    Row<EncodeGroupsAvx512, DecodeGroupsAvx512, false, true>("avx512", CpuHasAvx512),
#endif
#endif
#if defined(LUMIQAR_AARCH64)
    // Advanced SIMD is part of every aarch64 processor.
    Row<EncodeGroupsNeon, DecodeGroupsNeon, false, false>("neon", Always),
#endif
};

inline constexpr std::size_t kKernelCount = sizeof kKernelTable / sizeof kKernelTable[0];

// The row of the kernel named name; kKernelCount if there is none.
constexpr std::size_t KernelIndex(const char *name)
{
    for (std::size_t i = 0; i < kKernelCount; ++i) {
        const char *a = kKernelTable[i].name;
        std::size_t j = 0;
        while (a[j] != '\0' && a[j] == name[j])
            ++j;
        if (a[j] == name[j])
            return i;
    }
    return kKernelCount;
}

} // namespace lumiqar

#endif
