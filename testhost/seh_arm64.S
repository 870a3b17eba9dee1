// jnihostCatchFrame(fn, context, code): calls fn(context) in a frame whose
// exception handler (jnihostCatchHandler) unwinds to jnihostCatchResume with 1.
// The handler's establisher frame is the stack pointer at entry; where the
// code goes is stored 16 bytes below it.
    .text
    .p2align 2
    .globl jnihostCatchFrame
    .globl jnihostCatchResume
    .def jnihostCatchFrame; .scl 2; .type 32; .endef
    .seh_proc jnihostCatchFrame
jnihostCatchFrame:
    stp x29, x30, [sp, #-32]!
    .seh_save_fplr_x 32
    mov x29, sp
    .seh_set_fp
    .seh_endprologue
    .seh_handler jnihostCatchHandler, @except, @unwind
    str x2, [sp, #16]          // where the handler writes the code
    mov x9, x0
    mov x0, x1
    blr x9
    mov w0, #0
jnihostCatchResume:
    .seh_startepilogue
    ldp x29, x30, [sp], #32
    .seh_save_fplr_x 32
    .seh_endepilogue
    ret
    .seh_endfunclet
    .seh_endproc
