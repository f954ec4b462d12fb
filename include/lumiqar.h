/* SPDX-License-Identifier: MIT */
/*
 * lumiqar: the printable body of PEM text (base64 with "=" padding), encoded
 * and decoded in constant time.
 *
 * Both functions convert one whole block held in the caller's memory, write
 * the result into a buffer the caller supplies, store the number of bytes
 * written into *outputLen and return a status. The library keeps no state,
 * allocates nothing and is safe to call from any number of threads at once.
 *
 * Framing is the caller's business: the encoder never writes a line break and
 * the decoder accepts none. Split lines before and join them after.
 *
 * Nothing is left behind: when a call returns, nothing derived from the block
 * (its bytes, its characters, their sextets, or any intermediate value of the
 * conversion) remains in the stack below the caller's frame or in any
 * register other than those the calling convention hands back (the status,
 * and the registers it keeps for the caller, which hold the caller's values).
 * Only the caller's buffers hold it. Not covered: the caller's own buffers and
 * copies, and what the operating system saves of a thread's registers when it
 * interrupts it (context switches, signal frames, core dumps).
 */
#ifndef LUMIQAR_H
#define LUMIQAR_H

#include <stdint.h>

/* Calling convention: __stdcall on 32-bit Windows (the callee pops its
 * arguments), the platform's only convention elsewhere. */
#if defined(_WIN32) && !defined(_WIN64)
#define LUMIQAR_CALL __stdcall
#else
#define LUMIQAR_CALL
#endif

/* Export/import. LUMIQAR_BUILDING is defined only while the library itself is
 * compiled. */
#if defined(_WIN32)
#if defined(LUMIQAR_BUILDING)
#define LUMIQAR_API __declspec(dllexport)
#else
#define LUMIQAR_API __declspec(dllimport)
#endif
#elif defined(__GNUC__)
#define LUMIQAR_API __attribute__((visibility("default")))
#else
#define LUMIQAR_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Status values. No function returns anything else. */
enum {
    StatusOk = 0,          /* success */
    StatusBadEncoding = 10 /* the text is not a valid encoding */
};

/* Sizes. The macros give constant expressions (array sizes, static
 * assertions); the functions below them also say when a length is too long.
 *
 * LUMIQAR_ENCODED_LEN(n): characters EncodePEMBlock writes for n input bytes,
 * 4 per started group of three. Computed in 32 bits: for n above
 * LUMIQAR_ENCODE_MAX (3,221,225,469) it wraps silently to a wrong, smaller
 * value, and n is cut to 32 bits first. Use LumiqarEncodedLen where n is not a
 * constant known to be small enough.
 *
 * LUMIQAR_DECODED_MAX(n): bytes DecodePEMBlock may write for n characters,
 * 3 per group of four. n is cut to 32 bits first (the function takes a 32-bit
 * length); LumiqarDecodedMax says when it does not fit. */
#define LUMIQAR_ENCODE_MAX 3221225469u

#ifdef __cplusplus
#define LUMIQAR_U32_(n) static_cast<uint32_t>(n)
#else
#define LUMIQAR_U32_(n) ((uint32_t)(n))
#endif

#define LUMIQAR_ENCODED_LEN(n) \
    ((LUMIQAR_U32_(n) / 3u + (LUMIQAR_U32_(n) % 3u != 0u ? 1u : 0u)) * 4u)
#define LUMIQAR_DECODED_MAX(n) (LUMIQAR_U32_(n) / 4u * 3u)

/* LumiqarEncodedLen: if a block of inputLen bytes can be encoded in one call
 * (inputLen <= LUMIQAR_ENCODE_MAX, so that its encoding's length fits in 32
 * bits), stores that length into *encodedLen and returns 1; otherwise stores
 * nothing and returns 0. inputLen is 64 bits wide so that a size_t is never
 * cut on the way in. */
static inline int LumiqarEncodedLen(uint64_t inputLen, uint32_t *encodedLen)
{
    if (inputLen > LUMIQAR_ENCODE_MAX)
        return 0;
    *encodedLen = LUMIQAR_ENCODED_LEN(inputLen);
    return 1;
}

/* LumiqarDecodedMax: if inputLen characters can be passed to DecodePEMBlock
 * (inputLen < 2^32), stores the output buffer size it needs into
 * *decodedMax and returns 1; otherwise stores nothing and returns 0. */
static inline int LumiqarDecodedMax(uint64_t inputLen, uint32_t *decodedMax)
{
    if (inputLen > 0xFFFFFFFFu)
        return 0;
    *decodedMax = LUMIQAR_DECODED_MAX(inputLen);
    return 1;
}

/*
 * EncodePEMBlock: encodes inputLen bytes of any value.
 *
 * Writes exactly LUMIQAR_ENCODED_LEN(inputLen) characters to output (no
 * terminator, no line break), stores that count into *outputLen and returns
 * StatusOk, always. An empty block writes nothing and stores 0.
 *
 * The caller provides valid pointers, an output buffer of at least
 * LUMIQAR_ENCODED_LEN(inputLen) bytes, and an output buffer distinct from the
 * input. None of this is checked.
 */
LUMIQAR_API int32_t LUMIQAR_CALL EncodePEMBlock(void *output, uint32_t *outputLen,
                                                const void *input, uint32_t inputLen);

/*
 * DecodePEMBlock: validates and decodes inputLen characters.
 *
 * Accepts exactly this text: a length that is a multiple of four, made of
 * groups of four characters from "A"-"Z", "a"-"z", "0"-"9", "+" and "/".
 * Only the last group may hold the pad "=", and only in its third and fourth
 * places:
 *   "xx=?"  one byte; "?" is "=" or any alphabet character, and is ignored;
 *   "xxx="  two bytes;
 *   "xxxx"  three bytes.
 * Bits of the last data character that reach no byte are ignored. Anything
 * else (line breaks, blanks, NUL, "-", bytes 128-255, a pad elsewhere, a bad
 * length) returns StatusBadEncoding.
 *
 * On success writes the bytes, stores their count into *outputLen and returns
 * StatusOk. On failure *outputLen is left as it was; output holds the bytes of
 * the full groups decoded before the bad group, and nothing of it or beyond.
 * A length that is not a multiple of four fails before anything is written.
 * So after a failure, clear the output buffer (at least
 * LUMIQAR_DECODED_MAX(inputLen) bytes, with a write the compiler keeps, such
 * as memset_s, explicit_bzero or SecureZeroMemory): the bytes decoded before
 * the bad group are part of the secret, and nothing marks how many there are.
 *
 * The caller provides valid pointers and an output buffer of at least
 * LUMIQAR_DECODED_MAX(inputLen) bytes, laid out in one of three ways: in
 * place (output == input), starting before the text (output < input, the
 * two overlapping or not), or distinct. An output that starts inside the
 * text after its first byte would be written over text not yet read, like an
 * overlapping memcpy. None of this is checked.
 */
LUMIQAR_API int32_t LUMIQAR_CALL DecodePEMBlock(void *output, uint32_t *outputLen,
                                                const void *input, uint32_t inputLen);

#ifdef __cplusplus
}
#endif

#endif /* LUMIQAR_H */
