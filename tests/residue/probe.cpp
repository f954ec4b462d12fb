// The probe of probe.h, one version per calling convention: x86-64 System V,
// 64-bit Windows and 32-bit x86 (cdecl and stdcall alike: the stack pointer
// is put back from a saved copy, whoever removed the arguments).
//
// Before the call the region [top - regionLen, top) below the probe's
// 64-byte-aligned stack pointer `top` is filled with the fill byte, and every
// register the called function could read is set to zero, so that nothing the
// test program itself held (it makes the secret) reaches the function and
// comes back as if the library had left it. Right after the return the
// registers are stored into the record, then the region is copied out,
// before any other code runs on that stack.
#include "probe.h"

#if defined(__x86_64__)
// Shared by both x86-64 versions, as assembler macros: probe_fill fills the
// stack below and zeroes the vector registers (vzeroall where the record asks
// for ymm registers); probe_record, right after the return, stores every
// general register, the x87/SSE state and (when asked) the ymm registers into
// the record, then copies the region out.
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
    vzeroupper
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
    probe_record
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
    probe_record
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
    mov %eax, 64(%ebx)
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
    vzeroupper
3:  mov %ebp, %esi
    and $-64, %esi
    sub 24(%ebx), %esi
    mov 24(%ebx), %ecx
    mov 28(%ebx), %edi
    rep movsb
    mov %ebp, %esp
    pop %edi
    pop %esi
    pop %ebx
    pop %ebp
    ret
)" PROBE_SIZE);
#else
#error "the residue probe is written for x86 only"
#endif
