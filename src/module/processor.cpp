// SPDX-License-Identifier: MIT
// The DLL's question to the operating system: which instruction sets the
// processor has and the system saves the registers of. Asked at each call
// that is long enough for a vector kernel; nothing is kept.
//
// The answer is read where IsProcessorFeaturePresent reads it, in the
// ProcessorFeatures array of the page the system shares with every process
// (processor_features.h): one byte load instead of a call through kernel32 and
// ntdll, which cost a quarter of a 48-byte conversion (docs/windows.md). Only
// the system writes that page; it is the same answer at every call.
#include <windows.h>

#include <cstdint>

#include "processor.h"
#include "processor_features.h"

namespace lumiqar {

namespace {

static_assert(PF_SSSE3_INSTRUCTIONS_AVAILABLE < LUMIQAR_PROCESSOR_FEATURE_COUNT &&
                  PF_AVX2_INSTRUCTIONS_AVAILABLE < LUMIQAR_PROCESSOR_FEATURE_COUNT,
              "the features asked about are in the shared page's array");

// Whether the system reports the feature present. Read as volatile: the
// compiler knows nothing of this memory and must load it as written here.
bool FeaturePresent(unsigned feature)
{
    const auto *features = reinterpret_cast<const volatile unsigned char *>(
        std::uintptr_t{LUMIQAR_SHARED_USER_DATA} + LUMIQAR_PROCESSOR_FEATURES_OFFSET);
    return features[feature] != 0;
}

} // namespace

bool HasAvx2() { return FeaturePresent(PF_AVX2_INSTRUCTIONS_AVAILABLE); }

bool HasSsse3() { return FeaturePresent(PF_SSSE3_INSTRUCTIONS_AVAILABLE); }

} // namespace lumiqar
