// jnihostCatchFrame(fn, context, code): calls fn(context) in a frame whose
// exception handler (jnihostCatchHandler) unwinds to jnihostCatchResume with 1.
    .text
    .p2align 4
    .globl jnihostCatchFrame
    .globl jnihostCatchResume
    .def jnihostCatchFrame; .scl 2; .type 32; .endef
    .seh_proc jnihostCatchFrame
jnihostCatchFrame:
    subq $40, %rsp
    .seh_stackalloc 40
    .seh_endprologue
    .seh_handler jnihostCatchHandler, @except
    movq %r8, 32(%rsp)         // where the handler writes the code
    movq %rcx, %rax
    movq %rdx, %rcx
    callq *%rax
    xorl %eax, %eax
jnihostCatchResume:
    nop
    addq $40, %rsp
    ret
    .seh_endproc
