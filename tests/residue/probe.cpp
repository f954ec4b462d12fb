// SPDX-License-Identifier: MIT
// The probe of probe.h, one version per calling convention: x86-64 System V,
// 64-bit Windows, 32-bit x86 (cdecl and stdcall alike: the stack pointer is
// put back from a saved copy, whoever removed the arguments), AAPCS64 and the
// s390x ELF ABI.
//
// Before the call the region [top - regionLen, top) below the probe's
// 64-byte-aligned stack pointer `top` is filled with the fill byte, and every
// register the called function could read is set to zero, so that nothing the
// test program itself held (it makes the secret) reaches the function and
// comes back as if the library had left it. Right after the return the
// registers are stored into the record, then the region is copied out,
// before any other code runs on that stack.
#include "probe.h"

#if defined(__x86_64__) || defined(__i386__)
// k0-k7 zeroed (kxorw zeroes the whole mask register).
__asm__(R"(
    .macro probe_clear_masks
    kxorw %k0, %k0, %k0
    kxorw %k1, %k1, %k1
    kxorw %k2, %k2, %k2
    kxorw %k3, %k3, %k3
    kxorw %k4, %k4, %k4
    kxorw %k5, %k5, %k5
    kxorw %k6, %k6, %k6
    kxorw %k7, %k7, %k7
    .endm
)");
#endif

#if defined(__x86_64__)
// Shared by both x86-64 versions, as assembler macros: probe_fill fills the
// stack below and zeroes the vector registers (vzeroall where the record asks
// for ymm registers, and zmm16-zmm31 and k0-k7 too where for zmm ones);
// probe_record, right after the return (at the label 9, which it records as
// the return address), stores every general register, the x87/SSE state and
// (when asked) the ymm, zmm and mask registers into the record, then copies
// the region out.
__asm__(R"(
    .macro probe_fill
    and $-64, %rsp
    mov %rsp, %r12
    mov %rsp, %rdi
    sub 48(%rbx), %rdi
    mov 48(%rbx), %rcx
    movzbl 40(%rbx), %eax
    cld
    rep stosb
    cmpq $0, 64(%rbx)
    je 1f
    vzeroall
    cmpq $2, 64(%rbx)
    jne 2f
    vpxord %zmm16, %zmm16, %zmm16
    vpxord %zmm17, %zmm17, %zmm17
    vpxord %zmm18, %zmm18, %zmm18
    vpxord %zmm19, %zmm19, %zmm19
    vpxord %zmm20, %zmm20, %zmm20
    vpxord %zmm21, %zmm21, %zmm21
    vpxord %zmm22, %zmm22, %zmm22
    vpxord %zmm23, %zmm23, %zmm23
    vpxord %zmm24, %zmm24, %zmm24
    vpxord %zmm25, %zmm25, %zmm25
    vpxord %zmm26, %zmm26, %zmm26
    vpxord %zmm27, %zmm27, %zmm27
    vpxord %zmm28, %zmm28, %zmm28
    vpxord %zmm29, %zmm29, %zmm29
    vpxord %zmm30, %zmm30, %zmm30
    vpxord %zmm31, %zmm31, %zmm31
    probe_clear_masks
    jmp 2f
1:  pxor %xmm0, %xmm0
    pxor %xmm1, %xmm1
    pxor %xmm2, %xmm2
    pxor %xmm3, %xmm3
    pxor %xmm4, %xmm4
    pxor %xmm5, %xmm5
    pxor %xmm6, %xmm6
    pxor %xmm7, %xmm7
    pxor %xmm8, %xmm8
    pxor %xmm9, %xmm9
    pxor %xmm10, %xmm10
    pxor %xmm11, %xmm11
    pxor %xmm12, %xmm12
    pxor %xmm13, %xmm13
    pxor %xmm14, %xmm14
    pxor %xmm15, %xmm15
    .endm
    .macro probe_record
    mov %rax, 128(%rbx)
    mov %rcx, 136(%rbx)
    mov %rdx, 144(%rbx)
    mov %rbx, 152(%rbx)
    mov %rsp, 160(%rbx)
    mov %rbp, 168(%rbx)
    mov %rsi, 176(%rbx)
    mov %rdi, 184(%rbx)
    mov %r8, 192(%rbx)
    mov %r9, 200(%rbx)
    mov %r10, 208(%rbx)
    mov %r11, 216(%rbx)
    mov %r12, 224(%rbx)
    mov %r13, 232(%rbx)
    mov %r14, 240(%rbx)
    mov %r15, 248(%rbx)
    lea 9b(%rip), %rax
    mov %rax, 72(%rbx)
    fxsave 512(%rbx)
    cmpq $0, 64(%rbx)
    je 3f
    vmovdqu %ymm0, 1024(%rbx)
    vmovdqu %ymm1, 1056(%rbx)
    vmovdqu %ymm2, 1088(%rbx)
    vmovdqu %ymm3, 1120(%rbx)
    vmovdqu %ymm4, 1152(%rbx)
    vmovdqu %ymm5, 1184(%rbx)
    vmovdqu %ymm6, 1216(%rbx)
    vmovdqu %ymm7, 1248(%rbx)
    vmovdqu %ymm8, 1280(%rbx)
    vmovdqu %ymm9, 1312(%rbx)
    vmovdqu %ymm10, 1344(%rbx)
    vmovdqu %ymm11, 1376(%rbx)
    vmovdqu %ymm12, 1408(%rbx)
    vmovdqu %ymm13, 1440(%rbx)
    vmovdqu %ymm14, 1472(%rbx)
    vmovdqu %ymm15, 1504(%rbx)
    cmpq $2, 64(%rbx)
    jne 4f
    vmovdqu64 %zmm0, 1728(%rbx)
    vmovdqu64 %zmm1, 1792(%rbx)
    vmovdqu64 %zmm2, 1856(%rbx)
    vmovdqu64 %zmm3, 1920(%rbx)
    vmovdqu64 %zmm4, 1984(%rbx)
    vmovdqu64 %zmm5, 2048(%rbx)
    vmovdqu64 %zmm6, 2112(%rbx)
    vmovdqu64 %zmm7, 2176(%rbx)
    vmovdqu64 %zmm8, 2240(%rbx)
    vmovdqu64 %zmm9, 2304(%rbx)
    vmovdqu64 %zmm10, 2368(%rbx)
    vmovdqu64 %zmm11, 2432(%rbx)
    vmovdqu64 %zmm12, 2496(%rbx)
    vmovdqu64 %zmm13, 2560(%rbx)
    vmovdqu64 %zmm14, 2624(%rbx)
    vmovdqu64 %zmm15, 2688(%rbx)
    vmovdqu64 %zmm16, 2752(%rbx)
    vmovdqu64 %zmm17, 2816(%rbx)
    vmovdqu64 %zmm18, 2880(%rbx)
    vmovdqu64 %zmm19, 2944(%rbx)
    vmovdqu64 %zmm20, 3008(%rbx)
    vmovdqu64 %zmm21, 3072(%rbx)
    vmovdqu64 %zmm22, 3136(%rbx)
    vmovdqu64 %zmm23, 3200(%rbx)
    vmovdqu64 %zmm24, 3264(%rbx)
    vmovdqu64 %zmm25, 3328(%rbx)
    vmovdqu64 %zmm26, 3392(%rbx)
    vmovdqu64 %zmm27, 3456(%rbx)
    vmovdqu64 %zmm28, 3520(%rbx)
    vmovdqu64 %zmm29, 3584(%rbx)
    vmovdqu64 %zmm30, 3648(%rbx)
    vmovdqu64 %zmm31, 3712(%rbx)
    kmovq %k0, 3776(%rbx)
    kmovq %k1, 3784(%rbx)
    kmovq %k2, 3792(%rbx)
    kmovq %k3, 3800(%rbx)
    kmovq %k4, 3808(%rbx)
    kmovq %k5, 3816(%rbx)
    kmovq %k6, 3824(%rbx)
    kmovq %k7, 3832(%rbx)
4:  vzeroupper
3:  mov %r12, %rsi
    sub 48(%rbx), %rsi
    mov 48(%rbx), %rcx
    mov 56(%rbx), %rdi
    rep movsb
    .endm
)");
#endif

#if defined(__x86_64__) && !defined(_WIN32)
__asm__(R"(
    .text
    .globl LumiqarResidueProbe
    .type LumiqarResidueProbe, @function
LumiqarResidueProbe:
    push %rbx
    push %rbp
    push %r12
    push %r13
    push %r14
    push %r15
    mov %rdi, %rbx
    mov %rsp, %rbp
    probe_fill
2:  xor %eax, %eax
    xor %r8d, %r8d
    xor %r9d, %r9d
    xor %r10d, %r10d
    xor %r11d, %r11d
    xor %r13d, %r13d
    xor %r14d, %r14d
    xor %r15d, %r15d
    mov 8(%rbx), %rdi
    mov 16(%rbx), %rsi
    mov 24(%rbx), %rdx
    mov 32(%rbx), %rcx
    call *0(%rbx)
9:  probe_record
    mov %rbp, %rsp
    pop %r15
    pop %r14
    pop %r13
    pop %r12
    pop %rbp
    pop %rbx
    ret
    .size LumiqarResidueProbe, .-LumiqarResidueProbe
)");
#elif defined(__x86_64__) && defined(_WIN32)
// Here rsi, rdi and xmm6-xmm15 are the caller's too, and the called function
// owns the 32 bytes above its return address (inside the region).
__asm__(R"(
    .text
    .globl LumiqarResidueProbe
LumiqarResidueProbe:
    push %rbx
    push %rbp
    push %rsi
    push %rdi
    push %r12
    push %r13
    push %r14
    push %r15
    mov %rcx, %rbx
    movdqu %xmm6, 1536(%rbx)
    movdqu %xmm7, 1552(%rbx)
    movdqu %xmm8, 1568(%rbx)
    movdqu %xmm9, 1584(%rbx)
    movdqu %xmm10, 1600(%rbx)
    movdqu %xmm11, 1616(%rbx)
    movdqu %xmm12, 1632(%rbx)
    movdqu %xmm13, 1648(%rbx)
    movdqu %xmm14, 1664(%rbx)
    movdqu %xmm15, 1680(%rbx)
    mov %rsp, %rbp
    probe_fill
2:  xor %eax, %eax
    xor %esi, %esi
    xor %edi, %edi
    xor %r10d, %r10d
    xor %r11d, %r11d
    xor %r13d, %r13d
    xor %r14d, %r14d
    xor %r15d, %r15d
    mov 8(%rbx), %rcx
    mov 16(%rbx), %rdx
    mov 24(%rbx), %r8
    mov 32(%rbx), %r9
    sub $32, %rsp
    call *0(%rbx)
9:  probe_record
    movdqu 1536(%rbx), %xmm6
    movdqu 1552(%rbx), %xmm7
    movdqu 1568(%rbx), %xmm8
    movdqu 1584(%rbx), %xmm9
    movdqu 1600(%rbx), %xmm10
    movdqu 1616(%rbx), %xmm11
    movdqu 1632(%rbx), %xmm12
    movdqu 1648(%rbx), %xmm13
    movdqu 1664(%rbx), %xmm14
    movdqu 1680(%rbx), %xmm15
    mov %rbp, %rsp
    pop %r15
    pop %r14
    pop %r13
    pop %r12
    pop %rdi
    pop %rsi
    pop %rbp
    pop %rbx
    ret
)");
#elif defined(__i386__)
#if defined(_WIN32)
#define PROBE_NAME "_LumiqarResidueProbe"
#define PROBE_TYPE ""
#define PROBE_SIZE ""
#else
#define PROBE_NAME "LumiqarResidueProbe"
#define PROBE_TYPE "    .type LumiqarResidueProbe, @function\n"
#define PROBE_SIZE "    .size LumiqarResidueProbe, .-LumiqarResidueProbe\n"
#endif
__asm__("    .text\n"
        "    .globl " PROBE_NAME "\n" PROBE_TYPE PROBE_NAME ":\n"
        R"(
    push %ebp
    push %ebx
    push %esi
    push %edi
    mov 20(%esp), %ebx
    mov %esp, %ebp
    and $-64, %esp
    mov %esp, %edi
    sub 24(%ebx), %edi
    mov 24(%ebx), %ecx
    movzbl 20(%ebx), %eax
    cld
    rep stosb
    cmpl $0, 32(%ebx)
    je 1f
    vzeroall
    cmpl $2, 32(%ebx)
    jne 2f
    probe_clear_masks
    jmp 2f
1:  pxor %xmm0, %xmm0
    pxor %xmm1, %xmm1
    pxor %xmm2, %xmm2
    pxor %xmm3, %xmm3
    pxor %xmm4, %xmm4
    pxor %xmm5, %xmm5
    pxor %xmm6, %xmm6
    pxor %xmm7, %xmm7
2:  xor %eax, %eax
    xor %ecx, %ecx
    xor %edx, %edx
    xor %esi, %esi
    xor %edi, %edi
    push 16(%ebx)
    push 12(%ebx)
    push 8(%ebx)
    push 4(%ebx)
    call *0(%ebx)
9:  mov %eax, 64(%ebx)
    mov %ecx, 68(%ebx)
    mov %edx, 72(%ebx)
    mov %ebx, 76(%ebx)
    mov %esp, 80(%ebx)
    mov %ebp, 84(%ebx)
    mov %esi, 88(%ebx)
    mov %edi, 92(%ebx)
    fxsave 512(%ebx)
    cmpl $0, 32(%ebx)
    je 3f
    vmovdqu %ymm0, 1024(%ebx)
    vmovdqu %ymm1, 1056(%ebx)
    vmovdqu %ymm2, 1088(%ebx)
    vmovdqu %ymm3, 1120(%ebx)
    vmovdqu %ymm4, 1152(%ebx)
    vmovdqu %ymm5, 1184(%ebx)
    vmovdqu %ymm6, 1216(%ebx)
    vmovdqu %ymm7, 1248(%ebx)
    cmpl $2, 32(%ebx)
    jne 4f
    vmovdqu64 %zmm0, 1728(%ebx)
    vmovdqu64 %zmm1, 1792(%ebx)
    vmovdqu64 %zmm2, 1856(%ebx)
    vmovdqu64 %zmm3, 1920(%ebx)
    vmovdqu64 %zmm4, 1984(%ebx)
    vmovdqu64 %zmm5, 2048(%ebx)
    vmovdqu64 %zmm6, 2112(%ebx)
    vmovdqu64 %zmm7, 2176(%ebx)
    kmovq %k0, 3776(%ebx)
    kmovq %k1, 3784(%ebx)
    kmovq %k2, 3792(%ebx)
    kmovq %k3, 3800(%ebx)
    kmovq %k4, 3808(%ebx)
    kmovq %k5, 3816(%ebx)
    kmovq %k6, 3824(%ebx)
    kmovq %k7, 3832(%ebx)
4:  vzeroupper
3:  mov %ebp, %esi
    and $-64, %esi
    sub 24(%ebx), %esi
    mov 24(%ebx), %ecx
    mov 28(%ebx), %edi
    rep movsb
    mov %ebp, %esp
    call 8f
8:  pop %eax
    sub $(8b - 9b), %eax
    mov %eax, 36(%ebx)
    pop %edi
    pop %esi
    pop %ebx
    pop %ebp
    ret
)" PROBE_SIZE);
#elif defined(__aarch64__)
// AAPCS64: x19-x29, sp and the low 64 bits of v8-v15 are the caller's; x18
// is zeroed too (a temporary on Linux). The callee reaches nothing above its
// stack pointer that it may write to.
__asm__(R"(
    .text
    .globl LumiqarResidueProbe
    .type LumiqarResidueProbe, %function
LumiqarResidueProbe:
    stp x29, x30, [sp, #-160]!
    stp x19, x20, [sp, #16]
    stp x21, x22, [sp, #32]
    stp x23, x24, [sp, #48]
    stp x25, x26, [sp, #64]
    stp x27, x28, [sp, #80]
    stp d8, d9, [sp, #96]
    stp d10, d11, [sp, #112]
    stp d12, d13, [sp, #128]
    stp d14, d15, [sp, #144]
    mov x29, sp
    mov x19, x0
    mov x9, sp
    and x9, x9, #-64
    mov sp, x9
    mov x20, x9
    ldr x10, [x19, #48]
    ldrb w11, [x19, #40]
    sub x12, x20, x10
1:  strb w11, [x12], #1
    cmp x12, x20
    b.lo 1b
    movi v0.16b, #0
    movi v1.16b, #0
    movi v2.16b, #0
    movi v3.16b, #0
    movi v4.16b, #0
    movi v5.16b, #0
    movi v6.16b, #0
    movi v7.16b, #0
    movi v8.16b, #0
    movi v9.16b, #0
    movi v10.16b, #0
    movi v11.16b, #0
    movi v12.16b, #0
    movi v13.16b, #0
    movi v14.16b, #0
    movi v15.16b, #0
    movi v16.16b, #0
    movi v17.16b, #0
    movi v18.16b, #0
    movi v19.16b, #0
    movi v20.16b, #0
    movi v21.16b, #0
    movi v22.16b, #0
    movi v23.16b, #0
    movi v24.16b, #0
    movi v25.16b, #0
    movi v26.16b, #0
    movi v27.16b, #0
    movi v28.16b, #0
    movi v29.16b, #0
    movi v30.16b, #0
    movi v31.16b, #0
    mov x4, xzr
    mov x5, xzr
    mov x6, xzr
    mov x7, xzr
    mov x8, xzr
    mov x9, xzr
    mov x10, xzr
    mov x11, xzr
    mov x12, xzr
    mov x13, xzr
    mov x14, xzr
    mov x15, xzr
    mov x17, xzr
    mov x18, xzr
    mov x21, xzr
    mov x22, xzr
    mov x23, xzr
    mov x24, xzr
    mov x25, xzr
    mov x26, xzr
    mov x27, xzr
    mov x28, xzr
    mov x30, xzr
    ldr x16, [x19, #0]
    ldr x0, [x19, #8]
    ldr x1, [x19, #16]
    ldr x2, [x19, #24]
    ldr x3, [x19, #32]
    blr x16
    stp x0, x1, [x19, #128]
    stp x2, x3, [x19, #144]
    stp x4, x5, [x19, #160]
    stp x6, x7, [x19, #176]
    stp x8, x9, [x19, #192]
    stp x10, x11, [x19, #208]
    stp x12, x13, [x19, #224]
    stp x14, x15, [x19, #240]
    stp x16, x17, [x19, #256]
    stp x18, x19, [x19, #272]
    stp x20, x21, [x19, #288]
    stp x22, x23, [x19, #304]
    stp x24, x25, [x19, #320]
    stp x26, x27, [x19, #336]
    stp x28, x29, [x19, #352]
    str x30, [x19, #368]
    mov x9, sp
    str x9, [x19, #376]
    add x9, x19, #1024
    stp q0, q1, [x9, #0]
    stp q2, q3, [x9, #32]
    stp q4, q5, [x9, #64]
    stp q6, q7, [x9, #96]
    stp q8, q9, [x9, #128]
    stp q10, q11, [x9, #160]
    stp q12, q13, [x9, #192]
    stp q14, q15, [x9, #224]
    stp q16, q17, [x9, #256]
    stp q18, q19, [x9, #288]
    stp q20, q21, [x9, #320]
    stp q22, q23, [x9, #352]
    stp q24, q25, [x9, #384]
    stp q26, q27, [x9, #416]
    stp q28, q29, [x9, #448]
    stp q30, q31, [x9, #480]
    ldr x10, [x19, #48]
    ldr x13, [x19, #56]
    sub x12, x20, x10
2:  ldrb w11, [x12], #1
    strb w11, [x13], #1
    cmp x12, x20
    b.lo 2b
    mov sp, x29
    ldp d14, d15, [sp, #144]
    ldp d12, d13, [sp, #128]
    ldp d10, d11, [sp, #112]
    ldp d8, d9, [sp, #96]
    ldp x27, x28, [sp, #80]
    ldp x25, x26, [sp, #64]
    ldp x23, x24, [sp, #48]
    ldp x21, x22, [sp, #32]
    ldp x19, x20, [sp, #16]
    ldp x29, x30, [sp], #160
    ret
    .size LumiqarResidueProbe, .-LumiqarResidueProbe
)");
#elif defined(__s390x__)
// The s390x ELF ABI: r6-r15 and f8-f15 are the caller's. A called function
// stores its caller's registers into the 160 bytes above its stack pointer,
// which belong to it: the call is made with the stack pointer 160 bytes below
// `top`, so that they lie inside the region.
__asm__(R"(
    .text
    .globl LumiqarResidueProbe
    .type LumiqarResidueProbe, @function
LumiqarResidueProbe:
    stmg %r6, %r15, 48(%r15)
    aghi %r15, -224
    std %f8, 160(%r15)
    std %f9, 168(%r15)
    std %f10, 176(%r15)
    std %f11, 184(%r15)
    std %f12, 192(%r15)
    std %f13, 200(%r15)
    std %f14, 208(%r15)
    std %f15, 216(%r15)
    lgr %r6, %r2
    lgr %r11, %r15
    lgr %r7, %r15
    nill %r7, 0xffc0
    lgr %r1, %r7
    sg %r1, 48(%r6)
    llgc %r0, 40(%r6)
1:  stc %r0, 0(%r1)
    la %r1, 1(%r1)
    clgr %r1, %r7
    jl 1b
    lay %r15, -160(%r7)
    lzdr %f0
    lzdr %f1
    lzdr %f2
    lzdr %f3
    lzdr %f4
    lzdr %f5
    lzdr %f6
    lzdr %f7
    lzdr %f8
    lzdr %f9
    lzdr %f10
    lzdr %f11
    lzdr %f12
    lzdr %f13
    lzdr %f14
    lzdr %f15
    lghi %r0, 0
    lghi %r8, 0
    lghi %r9, 0
    lghi %r10, 0
    lghi %r12, 0
    lghi %r13, 0
    lg %r1, 0(%r6)
    lg %r2, 8(%r6)
    lg %r3, 16(%r6)
    lg %r4, 24(%r6)
    lg %r5, 32(%r6)
    basr %r14, %r1
    stmg %r0, %r15, 128(%r6)
    std %f0, 1024(%r6)
    std %f1, 1032(%r6)
    std %f2, 1040(%r6)
    std %f3, 1048(%r6)
    std %f4, 1056(%r6)
    std %f5, 1064(%r6)
    std %f6, 1072(%r6)
    std %f7, 1080(%r6)
    std %f8, 1088(%r6)
    std %f9, 1096(%r6)
    std %f10, 1104(%r6)
    std %f11, 1112(%r6)
    std %f12, 1120(%r6)
    std %f13, 1128(%r6)
    std %f14, 1136(%r6)
    std %f15, 1144(%r6)
    lgr %r1, %r7
    sg %r1, 48(%r6)
    lg %r2, 56(%r6)
2:  llgc %r0, 0(%r1)
    stc %r0, 0(%r2)
    la %r1, 1(%r1)
    la %r2, 1(%r2)
    clgr %r1, %r7
    jl 2b
    ld %f8, 160(%r11)
    ld %f9, 168(%r11)
    ld %f10, 176(%r11)
    ld %f11, 184(%r11)
    ld %f12, 192(%r11)
    ld %f13, 200(%r11)
    ld %f14, 208(%r11)
    ld %f15, 216(%r11)
    lmg %r6, %r15, 272(%r11)
    br %r14
    .size LumiqarResidueProbe, .-LumiqarResidueProbe
)");
#else
#error "the residue probe is written for x86, aarch64 and s390x only"
#endif
