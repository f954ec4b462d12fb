// SPDX-License-Identifier: MIT
// Bulk conversion kernels: many full groups per step, behind the group
// routines. Every kernel meets the contract below; each kernel's file says
// only how.
//
// A kernel converts a run of full groups (never the final group) in blocks of
// several groups at a time and returns how many groups it converted, always
// the first ones of the run. The block converters then carry on from there
// with the group routines, so the result is the same with every kernel:
//
// - An encoding kernel reads the 3 * groups bytes at in and no more, and
//   writes exactly 4 characters per converted group at out.
// - A decoding kernel reads the 4 * groups characters at in and no more. It
//   tests every character of a block before it stores anything of it, and
//   stores exactly 3 bytes per group of a valid block. At the first block that
//   is not valid it stops, without writing anything of that block, and
//   returns the number of groups converted before it; the group routine then
//   finds the bad group within the block, writing the good groups before it.
// - Decoding works in place and into a buffer that starts before the text
//   (out == in - k for any k >= 0), as the group routines do: a kernel reads
//   every character it needs before a store of its own can reach it. Where
//   its last block overlaps the one before it, that block is read before the
//   earlier stores overwrite it. An output that starts inside the text after
//   its first byte is the caller's error, like an overlapping memcpy.
//
// Every kernel is constant-time: what steers control flow and addresses is the
// number of groups, and for a decoding kernel also one validity decision per
// block, taken on a single valid-or-not bit. Kernels keep nothing: working
// values are cleared before they return (vector registers zeroed, memory
// through SecureClear).
//
// Each kernel is a file of kernels/ and a row of the kernel table
// (module/kernel_table.cpp); a file builds to nothing on a processor its
// kernel is not for (the LUMIQAR_HAS_*_KERNEL tests below).
#ifndef LUMIQAR_CODEC_KERNEL_H
#define LUMIQAR_CODEC_KERNEL_H

#include <cstdint>

#include "lumiqar.h"

#if defined(__x86_64__) || defined(__i386__)
#define LUMIQAR_X86 1
#define LUMIQAR_HAS_SSE2_KERNEL 1
#define LUMIQAR_HAS_SSSE3_KERNEL 1
#define LUMIQAR_HAS_AVX2_KERNEL 1
#define LUMIQAR_HAS_AVX512_KERNEL 1
#endif
#if defined(__aarch64__)
#define LUMIQAR_AARCH64 1
#define LUMIQAR_HAS_NEON_KERNEL 1
#endif
#define LUMIQAR_HAS_PORTABLE_KERNEL 1

#if defined(__GNUC__)
#define LUMIQAR_NOINLINE __attribute__((noinline))
#else
#define LUMIQAR_NOINLINE
#endif

namespace lumiqar {

// The type of the exported functions and of the kernel table's shells.
using Converter = std::int32_t(LUMIQAR_CALL *)(void *output, std::uint32_t *outputLen, const void *input,
                                                                std::uint32_t inputLen);

using EncodeKernel = std::uint32_t (*)(unsigned char *out, const unsigned char *in, std::uint32_t groups);
using DecodeKernel = std::uint32_t (*)(unsigned char *out, const unsigned char *in, std::uint32_t groups);

// The block converters (encoder.cpp, decoder.cpp): the kernel converts what
// it can of the full groups in bulk, the group routines do the rest and the
// final group. Never inlined into their callers: their frames lie below the
// exported function's, which wipes them (module/leave_nothing.h).
LUMIQAR_NOINLINE std::int32_t EncodeBlock(EncodeKernel kernel, void *output, std::uint32_t *outputLen,
                                          const void *input,
                                          std::uint32_t inputLen);
LUMIQAR_NOINLINE std::int32_t DecodeBlock(DecodeKernel kernel, void *output, std::uint32_t *outputLen, const void *input,
                                          std::uint32_t inputLen);

} // namespace lumiqar

#endif
