// orviwinRunGuarded for x86-64. The frame names orviwinGuardUnwind as its
// unwind handler in the image's unwind data (UNW_FLAG_UHANDLER), which is what
// RtlUnwindEx consults when a structured exception unwinds past this frame.
// The release step and its context sit at fixed offsets from the frame's
// stack pointer, which is the establisher frame the handler is given.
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
    callq *32(%rsp)            // release(context)
    nop
    addq $56, %rsp
    ret
    .seh_endproc
