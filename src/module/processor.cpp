// SPDX-License-Identifier: MIT
// The DLL's question to the operating system: which instruction sets the
// processor has and the system saves the registers of. Asked at each call
// that is long enough for a vector kernel; nothing is kept.
#include <windows.h>

#include "processor.h"
#include "processor_features.h"

namespace lumiqar {

bool HasAvx2() { return IsProcessorFeaturePresent(PF_AVX2_INSTRUCTIONS_AVAILABLE) != FALSE; }

bool HasSsse3() { return IsProcessorFeaturePresent(PF_SSSE3_INSTRUCTIONS_AVAILABLE) != FALSE; }

} // namespace lumiqar
