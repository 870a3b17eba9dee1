// orviwinRunGuarded for x86 (cdecl). The frame links an SEH registration record
// into the thread's fs:[0] chain for the duration of the body:
//   record+0 next, record+4 handler, record+8 release step, record+12 context.
// RtlUnwind calls the handler with the unwinding flag when an exception unwinds
// past the record, and removes the record from the chain.
    .text
    .p2align 4
    .globl _orviwinRunGuarded
    .def _orviwinRunGuarded; .scl 2; .type 32; .endef
_orviwinRunGuarded:
    pushl %ebp
    movl %esp, %ebp
    pushl 16(%ebp)             // context
    pushl 12(%ebp)             // release step
    pushl $_orviwinGuardUnwind
    pushl %fs:0
    movl %esp, %fs:0
    pushl 16(%ebp)
    call *8(%ebp)              // body(context)
    addl $4, %esp
    movl (%esp), %eax
    movl %eax, %fs:0           // unlink the record
    pushl 16(%ebp)
    call *12(%ebp)             // release(context)
    leave
    ret
