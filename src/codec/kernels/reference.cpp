// SPDX-License-Identifier: MIT
// No kernel: converts no group in bulk, leaving every group to the group
// routines. The reference that every other kernel must agree with.
#include "kernel.h"

namespace lumiqar {

std::uint32_t EncodeGroupsReference(unsigned char *, const unsigned char *, std::uint32_t) { return 0; }

std::uint32_t DecodeGroupsReference(unsigned char *, const unsigned char *, std::uint32_t) { return 0; }

} // namespace lumiqar
