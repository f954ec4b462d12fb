// SPDX-License-Identifier: MIT
// The stack wipe on processors without a wipe of their own: plain C++.
// Included by leave_nothing.h alone, which states what they must do.
#ifndef LUMIQAR_MODULE_WIPE_OTHER_H
#define LUMIQAR_MODULE_WIPE_OTHER_H

#include <cstddef>
#include <cstdint>

namespace lumiqar {

// Elsewhere, plain byte stores through a volatile pointer, which the compiler
// may neither drop nor turn into a call.
template <bool kWide, std::size_t kBytes>
LUMIQAR_ALWAYS_INLINE void ZeroRegion(Region<kBytes> &below)
{
    volatile unsigned char *at = below.bytes;
    for (std::size_t i = 0; i < kBytes; ++i)
        at[i] = 0;
}

// Elsewhere no register is cleared: the residue test does not run there.
template <bool kVectors>
LUMIQAR_ALWAYS_INLINE void ClearRegisters(std::int32_t &)
{
}

} // namespace lumiqar

#endif
