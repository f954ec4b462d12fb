// The SSSE3 kernel: not written yet; converts nothing, leaving every group to
// the group routines.
#include "kernel.h"

#if defined(LUMIQAR_HAS_SSSE3_KERNEL)
namespace lumiqar {

std::uint32_t EncodeGroupsSsse3(unsigned char *, const unsigned char *, std::uint32_t) { return 0; }
std::uint32_t DecodeGroupsSsse3(unsigned char *, const unsigned char *, std::uint32_t) { return 0; }

} // namespace lumiqar
#endif
