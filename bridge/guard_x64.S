// orviwinRunGuarded for x86-64. The frame names orviwinGuardUnwind as its
// unwind handler in the image's unwind data (UNW_FLAG_UHANDLER), which is what
// RtlUnwindEx consults when a structured exception unwinds past this frame.
// The release step and its context sit at fixed offsets from the frame's
// stack pointer, which is the establisher frame the handler is given. The
// handler covers the whole function, so the step's slot is cleared before the
// normal-path release: a release that raises is not run again by the unwind
// (the x86 guard gets the same by unlinking its record first).
    .text
    .p2align 4
    .globl orviwinRunGuarded
    .def orviwinRunGuarded; .scl 2; .type 32; .endef
    .seh_proc orviwinRunGuarded
orviwinRunGuarded:
    subq $56, %rsp
    .seh_stackalloc 56
    .seh_endprologue
    .seh_handler orviwinGuardUnwind, @unwind
    movq %rdx, 32(%rsp)        // release step
    movq %r8, 40(%rsp)         // context
    movq %rcx, %rax
    movq %r8, %rcx
    callq *%rax                // body(context)
    movq 40(%rsp), %rcx
    movq 32(%rsp), %rax
    movq $0, 32(%rsp)          // disarm the unwind handler
    callq *%rax                // release(context)
    nop
    addq $56, %rsp
    ret
    .seh_endproc
