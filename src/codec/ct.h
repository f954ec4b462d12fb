// SPDX-License-Identifier: MIT
// Constant-time building blocks.
//
// Mask convention: a condition is a uint32_t that is 0xFFFFFFFF when true and
// 0x00000000 when false. Every helper here takes and returns such masks or
// plain values, and is constant-time: no branch and no memory address depends
// on its arguments.
//
// The comparisons take values below 2^31 (the codec only ever compares bytes
// and sextets).
#ifndef LUMIQAR_CODEC_CT_H
#define LUMIQAR_CODEC_CT_H

#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(LUMIQAR_CT_VALIDATION)
#include <valgrind/memcheck.h>
#endif

namespace lumiqar {

// Hides a value from the optimiser so that it cannot see that a mask holds
// only two values and turn the arithmetic built on it back into a branch.
inline std::uint32_t Opaque(std::uint32_t x)
{
#if defined(__GNUC__)
    __asm__("" : "+r"(x));
#endif
    return x;
}

// x < y as a mask.
inline std::uint32_t LT(std::uint32_t x, std::uint32_t y)
{
    return Opaque(0u - ((x - y) >> 31));
}

// x > y as a mask.
inline std::uint32_t GT(std::uint32_t x, std::uint32_t y) { return LT(y, x); }

// x <= y (x not above y) as a mask.
inline std::uint32_t LE(std::uint32_t x, std::uint32_t y) { return ~GT(x, y); }

// x == y as a mask.
inline std::uint32_t EQ(std::uint32_t x, std::uint32_t y)
{
    const std::uint32_t z = x ^ y;
    return Opaque(((z | (0u - z)) >> 31) - 1u);
}

// lo <= x <= hi as a mask.
inline std::uint32_t InRange(std::uint32_t x, std::uint32_t lo, std::uint32_t hi)
{
    return ~LT(x, lo) & LE(x, hi);
}

// mask ? a : b, for a mask of the convention above.
inline std::uint32_t MUX(std::uint32_t mask, std::uint32_t a, std::uint32_t b)
{
    return b ^ (mask & (a ^ b));
}

// Zeroes n bytes at p with stores that the optimiser may not remove, even
// though nothing reads the memory afterwards.
inline void SecureClear(void *p, std::size_t n)
{
#if defined(__GNUC__)
    std::memset(p, 0, n);
    __asm__ __volatile__("" : : "r"(p) : "memory");
#else
    volatile unsigned char *q = static_cast<volatile unsigned char *>(p);
    while (n-- != 0)
        *q++ = 0;
#endif
}

// Declares a secret-derived value public: the codec calls it on exactly the
// values it may branch on (a group's validity, the final group's pad count).
// It returns x unchanged and compiles to nothing, except in the constant-time
// validation build (LUMIQAR_CT_VALIDATION, never shipped), where it tells
// valgrind's memcheck that x is defined; memcheck then reports any other
// branch or address that depends on the secret input.
#if defined(LUMIQAR_CT_VALIDATION)
inline std::uint32_t Declassify(std::uint32_t x)
{
    VALGRIND_MAKE_MEM_DEFINED(&x, sizeof x);
    return x;
}
#else
inline std::uint32_t Declassify(std::uint32_t x) { return x; }
#endif

} // namespace lumiqar

#endif
