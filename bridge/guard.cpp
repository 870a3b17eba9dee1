// The unwind handlers of the release guard's frame (guard_x64.S, guard_x86.S, guard_arm64.S).
#include "guard.h"

#include <windows.h>

namespace {
constexpr DWORD unwindFlags = EXCEPTION_UNWINDING | EXCEPTION_EXIT_UNWIND;
}

#if defined(__x86_64__)
// Called by RtlUnwindEx for the frame of orviwinRunGuarded; the release step
// and its context were stored at [frame+32] and [frame+40]. An empty step slot
// means the release has begun and the frame owes nothing more. The step leaves
// its slot before it runs: when it raises and a frame above catches, the
// collided unwind calls this handler again for the same frame.
extern "C" EXCEPTION_DISPOSITION orviwinGuardUnwind(EXCEPTION_RECORD* record, void* frame, CONTEXT*, void*) {
    void** slots = reinterpret_cast<void**>(static_cast<char*>(frame) + 32);
    if ((record->ExceptionFlags & unwindFlags) != 0 && slots[0] != nullptr) {
        auto release = reinterpret_cast<OrviwinGuardStep>(slots[0]);
        slots[0] = nullptr;
        release(slots[1]);
    }
    return ExceptionContinueSearch;
}
#elif defined(__i386__)
// Called through the fs:[0] chain; the frame is the registration record.
extern "C" EXCEPTION_DISPOSITION __cdecl orviwinGuardUnwind(EXCEPTION_RECORD* record, void* frame, CONTEXT*, void*) {
    if ((record->ExceptionFlags & unwindFlags) != 0) {
        void** slots = reinterpret_cast<void**>(static_cast<char*>(frame) + 8);
        reinterpret_cast<OrviwinGuardStep>(slots[0])(slots[1]);
    }
    return ExceptionContinueSearch;
}
#elif defined(__aarch64__)
// Called for the frame of orviwinRunGuarded during dispatch and during the
// unwind; only the unwind releases. The frame is the stack pointer at the
// function's entry, and the step and its context lie at [frame-16] and
// [frame-8]. The slot is emptied before the step runs, as on x86-64.
extern "C" EXCEPTION_DISPOSITION orviwinGuardUnwind(EXCEPTION_RECORD* record, void* frame, CONTEXT*, void*) {
    void** slots = reinterpret_cast<void**>(static_cast<char*>(frame) - 16);
    if ((record->ExceptionFlags & unwindFlags) != 0 && slots[0] != nullptr) {
        auto release = reinterpret_cast<OrviwinGuardStep>(slots[0]);
        slots[0] = nullptr;
        release(slots[1]);
    }
    return ExceptionContinueSearch;
}
#else
#error "orviwin builds for x86-64, x86 and ARM64 only"
#endif
