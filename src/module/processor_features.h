// SPDX-License-Identifier: MIT
/* The processor features the Windows DLLs ask IsProcessorFeaturePresent
 * about, for C and C++. Include after <windows.h>: older headers may not name
 * the newer features; the numbers are Windows'. */
#ifndef LUMIQAR_MODULE_PROCESSOR_FEATURES_H
#define LUMIQAR_MODULE_PROCESSOR_FEATURES_H

#ifndef PF_SSSE3_INSTRUCTIONS_AVAILABLE
#define PF_SSSE3_INSTRUCTIONS_AVAILABLE 36
#endif
#ifndef PF_AVX2_INSTRUCTIONS_AVAILABLE
#define PF_AVX2_INSTRUCTIONS_AVAILABLE 40
#endif

#endif
