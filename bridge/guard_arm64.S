// orviwinRunGuarded for ARM64. The frame names orviwinGuardUnwind as its
// handler in the image's unwind data; under LLVM a handler named for @unwind
// alone is dropped without a word, so it is named for @except too, and the
// handler ignores the dispatch calls by their flags. The establisher frame the
// handler is given is the stack pointer at entry, 32 bytes above the body's:
// the release step and its context sit just below it, at frame-16 and frame-8.
// As on x86-64, the step's slot is cleared before the normal-path release, so
// a release that raises is not run again by the unwind.
    .text
    .p2align 2
    .globl orviwinRunGuarded
    .def orviwinRunGuarded; .scl 2; .type 32; .endef
    .seh_proc orviwinRunGuarded
orviwinRunGuarded:
    stp x29, x30, [sp, #-32]!
    .seh_save_fplr_x 32
    mov x29, sp
    .seh_set_fp
    .seh_endprologue
    .seh_handler orviwinGuardUnwind, @except, @unwind
    str x1, [sp, #16]          // release step
    str x2, [sp, #24]          // context
    mov x9, x0
    mov x0, x2
    blr x9                     // body(context)
    ldr x0, [sp, #24]
    ldr x9, [sp, #16]
    str xzr, [sp, #16]         // disarm the unwind handler
    blr x9                     // release(context)
    .seh_startepilogue
    ldp x29, x30, [sp], #32
    .seh_save_fplr_x 32
    .seh_endepilogue
    ret
    .seh_endfunclet
    .seh_endproc
