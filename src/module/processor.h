// SPDX-License-Identifier: MIT
// The DLLs' question to the operating system: whether the processor has an
// instruction set and the system saves its registers. Asked anew at each
// call long enough for a vector kernel; nothing is kept.
//
// The answer is read where IsProcessorFeaturePresent reads it, in the
// ProcessorFeatures array of the page the system shares with every process
// (processor_features.h): one byte load instead of a call through kernel32 and
// ntdll, which cost a quarter of a 48-byte conversion (docs/windows.md). Only
// the system writes that page; it is the same answer at every call. Inline,
// so that an exported function makes no call of its own before it jumps to
// the chosen kernel's shell, and so keeps nothing of its caller's on the
// stack below it.
#ifndef LUMIQAR_MODULE_PROCESSOR_H
#define LUMIQAR_MODULE_PROCESSOR_H

#include <cstdint>

#include "processor_features.h"

namespace lumiqar {

static_assert(PF_SSSE3_INSTRUCTIONS_AVAILABLE < LUMIQAR_PROCESSOR_FEATURE_COUNT &&
                  PF_AVX2_INSTRUCTIONS_AVAILABLE < LUMIQAR_PROCESSOR_FEATURE_COUNT,
              "the features asked about are in the shared page's array");

// Whether the system reports the feature present. Read as volatile: the
// compiler knows nothing of this memory and must load it as written here.
inline bool FeaturePresent(unsigned feature)
{
    const auto *features = reinterpret_cast<const volatile unsigned char *>(
        std::uintptr_t{LUMIQAR_SHARED_USER_DATA} + LUMIQAR_PROCESSOR_FEATURES_OFFSET);
    return features[feature] != 0;
}

inline bool HasAvx2() { return FeaturePresent(PF_AVX2_INSTRUCTIONS_AVAILABLE); }

inline bool HasSsse3() { return FeaturePresent(PF_SSSE3_INSTRUCTIONS_AVAILABLE); }

} // namespace lumiqar

#endif
