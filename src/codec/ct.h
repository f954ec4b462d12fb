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

// The constant-time validation builds, never shipped: LUMIQAR_CT_VALIDATION
// for valgrind's memcheck, with LUMIQAR_CT_VALIDATION_MSAN as well for clang's
// MemorySanitizer (-fsanitize=memory), which follows the secret through the
// code as the compiler has optimised it, before it makes the instructions.
#if defined(LUMIQAR_CT_VALIDATION_MSAN)
#if !defined(LUMIQAR_CT_VALIDATION)
#error "LUMIQAR_CT_VALIDATION_MSAN is a flavour of LUMIQAR_CT_VALIDATION: define both"
#endif
#if !defined(__has_feature)
#error "LUMIQAR_CT_VALIDATION_MSAN needs clang with -fsanitize=memory"
#elif !__has_feature(memory_sanitizer)
#error "LUMIQAR_CT_VALIDATION_MSAN needs -fsanitize=memory"
#endif
#include <sanitizer/msan_interface.h>
#elif defined(LUMIQAR_CT_VALIDATION)
#include <valgrind/memcheck.h>
#endif

// LUMIQAR_BARRIER(constraint, x): an empty assembly statement that x passes
// through, in a general register ("+r") or a vector one ("+x"): the optimiser
// must take x as it stands there, knowing nothing of its value.
//
// MemorySanitizer reports any assembly statement given secret (uninitialised)
// data and takes what comes out of it for public, which would both report the
// barrier and hide everything computed after it. So in its validation build
// the barrier sets x's shadow aside, makes x defined for the statement and
// puts the shadow back after it: the same statement, the same code around
// it, and the tool follows the secret through.
#if defined(LUMIQAR_CT_VALIDATION_MSAN)
#define LUMIQAR_BARRIER(constraint, x)                                   \
    do {                                                                 \
        const auto lumiqar_shadow_of_ = (x);                             \
        __msan_unpoison(&(x), sizeof(x));                                \
        __asm__("" : constraint(x));                                     \
        __msan_copy_shadow(&(x), &lumiqar_shadow_of_, sizeof(x));        \
    } while (0)
#elif defined(__GNUC__)
#define LUMIQAR_BARRIER(constraint, x) __asm__("" : constraint(x))
#else
#define LUMIQAR_BARRIER(constraint, x) ((void)(x))
#endif

namespace lumiqar {

// Hides a value from the optimiser so that it cannot see that a mask holds
// only two values and turn the arithmetic built on it back into a branch.
inline std::uint32_t Opaque(std::uint32_t x)
{
    LUMIQAR_BARRIER("+r", x);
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
    // Optimised, memset becomes a few plain stores; unoptimised it is a call
    // of the C library's, which may use (and leave set) registers of its own
    // choosing, such as an AVX-512 mask register: there the plain loop.
#if defined(__GNUC__) && defined(__OPTIMIZE__)
    std::memset(p, 0, n);
    __asm__ __volatile__("" : : "r"(p) : "memory");
#else
    volatile unsigned char *q = static_cast<volatile unsigned char *>(p);
    while (n-- != 0)
        *q++ = 0;
#endif
}

// Declares a secret-derived value public: the codec calls it on exactly the
// values it may branch on (a group's or block's validity, the final group's
// pad count). It returns x unchanged and compiles to nothing, except in the
// constant-time validation builds (never shipped), where it tells the tool
// that x is defined: valgrind's memcheck, or MemorySanitizer
// (LUMIQAR_CT_VALIDATION_MSAN). The tool then reports any other branch or
// address that depends on the secret input.
#if defined(LUMIQAR_CT_VALIDATION_MSAN)
inline std::uint32_t Declassify(std::uint32_t x)
{
    __msan_unpoison(&x, sizeof x);
    return x;
}
#elif defined(LUMIQAR_CT_VALIDATION)
inline std::uint32_t Declassify(std::uint32_t x)
{
    VALGRIND_MAKE_MEM_DEFINED(&x, sizeof x);
    return x;
}
#else
inline std::uint32_t Declassify(std::uint32_t x) { return x; }
#endif

// 1 when any bit of x is set, else 0. This is constant-time.
inline std::uint32_t AnyBit(std::uint32_t x) { return (x | (0u - x)) >> 31; }

// Whether any bit of a mask is set (1) or none (0), declared public: a
// validity decision taken on a mask of lanes or groups (a movemask, a word of
// flags) declassifies that one bit, never which lanes the mask holds. Outside
// the validation builds, where nothing is declassified, the caller's branch
// tests the mask itself, as the bit would (one instruction, where the
// compilers do not see that the bit's three are the same).
//
// Under MemorySanitizer a validity decision that comes here defined is told
// to the check program (LumiqarCtBlindDecision, which it defines; without
// it, a trap): the tool has lost the secret on its way (it follows some steps
// bit by bit, see FollowWithin16), and would not have seen a branch on the
// bit, nor on what the bit was made from.
#if defined(LUMIQAR_CT_VALIDATION_MSAN)
extern "C" __attribute__((weak)) void LumiqarCtBlindDecision();

inline std::uint32_t DeclassifyAny(std::uint32_t mask)
{
    const std::uint32_t any = AnyBit(mask);
    if (__msan_test_shadow(&any, sizeof any) == -1) {
        if (LumiqarCtBlindDecision == nullptr)
            __builtin_trap();
        LumiqarCtBlindDecision();
    }
    return Declassify(any);
}
#elif defined(LUMIQAR_CT_VALIDATION)
inline std::uint32_t DeclassifyAny(std::uint32_t mask) { return Declassify(AnyBit(mask)); }
#else
inline std::uint32_t DeclassifyAny(std::uint32_t mask) { return mask != 0; }
#endif

// A step's result, for a step whose result bits come from other bits of the
// same kBits-bit element of `from`: the high half of a 16-bit multiplication
// (kBits 16), a multishift, whose bytes are cut from anywhere in their 64-bit
// lane (64). It returns result unchanged, except for what MemorySanitizer
// knows of it in that validation build: the tool passes the shadow of such a
// step through bit by bit, where the data has moved, so that a result bit
// that carries the secret could come out defined and anything computed from
// it unseen. There every element of the result is marked undefined wherever
// any bit of the element of from is.
// (Taken and returned by reference: a vector passed by value would change
// the calling convention of code built without the vector registers.)
template <unsigned kBits, class V>
inline const V &FollowWithin(const V &result, const V &from)
{
    static_assert(kBits % 8 == 0 && sizeof(V) % (kBits / 8) == 0, "elements of whole bytes that fill the vector");
#if defined(LUMIQAR_CT_VALIDATION_MSAN)
    constexpr std::size_t kBytes = kBits / 8;
    // result is a temporary of the caller's, not a constant object.
    unsigned char *r = reinterpret_cast<unsigned char *>(const_cast<V *>(&result));
    const unsigned char *f = reinterpret_cast<const unsigned char *>(&from);
    for (std::size_t i = 0; i < sizeof(V); i += kBytes)
        if (__msan_test_shadow(f + i, kBytes) != -1)
            __msan_poison(r + i, kBytes);
#else
    (void)from;
#endif
    return result;
}

// FollowWithin for 16-bit elements, as the SSE2 and SSSE3 encoders use it.
template <class V>
inline const V &FollowWithin16(const V &result, const V &from)
{
    return FollowWithin<16>(result, from);
}

// A byte permute's result, for a permute whose control is a constant: byte i
// of result is byte control[i] of from (the control's bits above the
// register's size ignored, as the permutes ignore them). It returns result
// unchanged, except for what MemorySanitizer knows of it in that validation
// build: the tool passes a permute's shadow through in place, byte by byte
// (byte i of the result is undefined where byte i of the data or of the
// control is), which is right for a lookup whose control is the secret but
// not where the secret itself moves. There byte i of the result takes the
// shadow of byte control[i] of from, exactly.
template <class V>
inline const V &FollowPermute(const V &result, const V &from, const unsigned char (&control)[sizeof(V)])
{
    static_assert((sizeof(V) & (sizeof(V) - 1)) == 0, "a register of a power of two bytes");
#if defined(LUMIQAR_CT_VALIDATION_MSAN)
    unsigned char *r = reinterpret_cast<unsigned char *>(const_cast<V *>(&result));
    const unsigned char *f = reinterpret_cast<const unsigned char *>(&from);
    for (std::size_t i = 0; i < sizeof(V); ++i)
        __msan_copy_shadow(r + i, f + (control[i] & (sizeof(V) - 1)), 1);
#else
    (void)from;
    (void)control;
#endif
    return result;
}

// For a step that MemorySanitizer reports whenever its input is undefined,
// although it is constant time (the 512-bit multiply-adds): the step's input
// x, a copy of the caller's, is made defined for the tool in that validation
// build, so that the step runs on the same values with the same instructions
// unreported, and the caller then marks the step's result from the original
// input with FollowWithin, which takes the place of the tool's following.
// Elsewhere this does nothing.
template <class V>
inline void HideFromTool(V &x)
{
#if defined(LUMIQAR_CT_VALIDATION_MSAN)
    __msan_unpoison(&x, sizeof x);
#else
    (void)x;
#endif
}

} // namespace lumiqar

#endif
