// The runtime of -fstack-protector-strong: the canary that protected frames
// check before they return, and what happens when one was overwritten. GCC's
// libssp seeds its canary through a crypto provider, which made every load of
// the DLL several milliseconds slower; RtlGenRandom costs next to nothing.
#include <windows.h>
#include <ntsecapi.h>

#include <cstdint>

extern "C" {

// Not 0 before the seeding, so that a frame is never checked against nothing.
std::uintptr_t __stack_chk_guard = static_cast<std::uintptr_t>(0x2f8b6a41d3c5e097ULL);
#if !defined(__aarch64__)
// The stack can no longer be trusted: no handler or unwinding runs, the
// process ends as Windows ends it for a failed cookie check.
[[noreturn]] __attribute__((no_stack_protector)) void __stack_chk_fail() {
    if (IsProcessorFeaturePresent(PF_FASTFAIL_AVAILABLE)) {
        __asm__ volatile("int $0x29" : : "c"(FAST_FAIL_STACK_COOKIE_CHECK_FAILURE) : "memory");
    }
    TerminateProcess(GetCurrentProcess(), STATUS_STACK_BUFFER_OVERRUN);
    // Should TerminateProcess come back (hooked, or failing), the trap stops
    // here rather than running on into whatever code follows.
    __builtin_trap();
}
#endif
} // extern "C"

namespace {

// On x86-64 the canary's low byte, the first in memory, is zero, so that a
// string copy that runs over it stops there (x86 keeps all 32 bits random).
constexpr std::uintptr_t canaryMask = sizeof(std::uintptr_t) == 8 ? ~static_cast<std::uintptr_t>(0xFF)
                                                                   : ~static_cast<std::uintptr_t>(0);

// Runs before every other constructor of the module, while none of its
// protected frames is live (a frame live across the change would fail).
__attribute__((constructor(101), no_stack_protector)) void seedStackGuard() {
    std::uintptr_t seed = 0;
    if (!RtlGenRandom(&seed, sizeof seed) || (seed & canaryMask) == 0) {
        // What varies from process to process without a random source.
        LARGE_INTEGER counter;
        QueryPerformanceCounter(&counter);
        FILETIME now;
        GetSystemTimeAsFileTime(&now);
        seed = static_cast<std::uintptr_t>(counter.QuadPart) ^
               (static_cast<std::uintptr_t>(now.dwHighDateTime) << 16) ^ now.dwLowDateTime ^
               (static_cast<std::uintptr_t>(GetCurrentProcessId()) << 8) ^ GetCurrentThreadId() ^
               reinterpret_cast<std::uintptr_t>(&seed) ^ __stack_chk_guard;
    }
    seed &= canaryMask;
    __stack_chk_guard = seed != 0 ? seed : (__stack_chk_guard & canaryMask);
}

} // namespace

#if defined(__aarch64__)
// __stack_chk_fail on ARM64, as the one above: fast fail is brk #0xf003 with
// the code in x0, and the trap is udf, an illegal instruction as on x86 (the
// builtin trap is brk #1 here, a breakpoint that a debugger would step over).
extern "C" [[noreturn]] __attribute__((no_stack_protector)) void __stack_chk_fail() {
    if (IsProcessorFeaturePresent(PF_FASTFAIL_AVAILABLE)) {
        register unsigned long long code __asm__("x0") = FAST_FAIL_STACK_COOKIE_CHECK_FAILURE;
        __asm__ volatile("brk #0xf003" : : "r"(code) : "memory");
    }
    TerminateProcess(GetCurrentProcess(), STATUS_STACK_BUFFER_OVERRUN);
    __asm__ volatile("udf #0");
    __builtin_unreachable();
}
#endif
