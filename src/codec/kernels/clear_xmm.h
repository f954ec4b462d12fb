// SPDX-License-Identifier: MIT
// The end of every 128-bit kernel: zeroes xmm0-xmm7, and xmm8-xmm15 on
// x86-64, so that nothing of the data stays behind in them. The clobbers tell
// the compiler, which saves and restores the ones a convention gives the
// caller (xmm6-xmm15 on 64-bit Windows).
#ifndef LUMIQAR_CODEC_KERNELS_CLEAR_XMM_H
#define LUMIQAR_CODEC_KERNELS_CLEAR_XMM_H

namespace lumiqar {

inline void ClearXmmRegisters()
{
    __asm__ __volatile__("pxor %%xmm0, %%xmm0\n\tpxor %%xmm1, %%xmm1\n\tpxor %%xmm2, %%xmm2\n\t"
                         "pxor %%xmm3, %%xmm3\n\tpxor %%xmm4, %%xmm4\n\tpxor %%xmm5, %%xmm5\n\t"
                         "pxor %%xmm6, %%xmm6\n\tpxor %%xmm7, %%xmm7"
                         :
                         :
                         : "xmm0", "xmm1", "xmm2", "xmm3", "xmm4", "xmm5", "xmm6", "xmm7");
#if defined(__x86_64__)
    __asm__ __volatile__("pxor %%xmm8, %%xmm8\n\tpxor %%xmm9, %%xmm9\n\tpxor %%xmm10, %%xmm10\n\t"
                         "pxor %%xmm11, %%xmm11\n\tpxor %%xmm12, %%xmm12\n\tpxor %%xmm13, %%xmm13\n\t"
                         "pxor %%xmm14, %%xmm14\n\tpxor %%xmm15, %%xmm15"
                         :
                         :
                         : "xmm8", "xmm9", "xmm10", "xmm11", "xmm12", "xmm13", "xmm14", "xmm15");
#endif
}

} // namespace lumiqar

#endif
