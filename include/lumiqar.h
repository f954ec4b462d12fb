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

/* Characters EncodePEMBlock writes for n input bytes: 4 per started group of
 * three. The caller must keep n small enough for this to fit in 32 bits
 * (n <= 3221225469). */
#define LUMIQAR_ENCODED_LEN(n) ((((uint32_t)(n) / 3u) + ((uint32_t)(n) % 3u != 0u)) * 4u)

/* Buffer DecodePEMBlock needs for n characters: 3 per group of four. */
#define LUMIQAR_DECODED_MAX(n) (((uint32_t)(n) / 4u) * 3u)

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
 *
 * The caller provides valid pointers and an output buffer of at least
 * LUMIQAR_DECODED_MAX(inputLen) bytes. None of this is checked.
 */
LUMIQAR_API int32_t LUMIQAR_CALL DecodePEMBlock(void *output, uint32_t *outputLen,
                                                const void *input, uint32_t inputLen);

#ifdef __cplusplus
}
#endif

#endif /* LUMIQAR_H */
