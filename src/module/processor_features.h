// SPDX-License-Identifier: MIT
/* The processor features the Windows DLLs ask about, for C and C++, and where
 * Windows keeps its answers. Include after <windows.h>: older headers may not
 * name the newer features; the numbers are Windows'. */
#ifndef LUMIQAR_MODULE_PROCESSOR_FEATURES_H
#define LUMIQAR_MODULE_PROCESSOR_FEATURES_H

#ifndef PF_SSSE3_INSTRUCTIONS_AVAILABLE
#define PF_SSSE3_INSTRUCTIONS_AVAILABLE 36
#endif
#ifndef PF_AVX2_INSTRUCTIONS_AVAILABLE
#define PF_AVX2_INSTRUCTIONS_AVAILABLE 40
#endif
#ifndef PF_AVX512F_INSTRUCTIONS_AVAILABLE
#define PF_AVX512F_INSTRUCTIONS_AVAILABLE 41
#endif

/* The system's page of data shared with every process (KUSER_SHARED_DATA),
 * mapped read-only at this address in every process of every Windows NT
 * version, 32-bit, 64-bit and WOW64 alike, and under Wine; and in it the
 * ProcessorFeatures array, one byte per feature number below 64, nonzero
 * where the feature is present. IsProcessorFeaturePresent answers from it
 * (for these numbers), and so does the DLL, without the call. */
#define LUMIQAR_SHARED_USER_DATA 0x7FFE0000u
#define LUMIQAR_PROCESSOR_FEATURES_OFFSET 0x274u
#define LUMIQAR_PROCESSOR_FEATURE_COUNT 64u

#endif
