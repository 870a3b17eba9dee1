// The release guard: a stretch of work whose release step runs exactly once,
// on its normal end and also when a Windows structured exception unwinds it.
// GCC's destructors do not run during such an unwind, so the guard is a frame
// that Windows itself knows about: a handler in the x86-64 unwind data, and a
// registration record on the fs:[0] chain on x86 (see guard_x64.S, guard_x86.S).
//
// Which exports use it: those that hold pins across a call that creates or
// waits, where a structured exception raised inside the system (a pipe or file
// opened or waited for, a window class registered and a window made, a shell
// link made and saved under COM) would otherwise leave the pins, and the COM
// apartment, held for good. Such an export declares its pins and owners before
// guarded(), pins and works in the body, and gives everything back in the
// release step, which is the only place that gives them back. Exports whose
// pins span only registry or environment calls, or that pin nothing, release
// their pins as explicit steps and do not use the guard.
#pragma once

extern "C" {
typedef void (*OrviwinGuardStep)(void* context);
// Calls body(context), then release(context). If a structured exception
// unwinds out of body, release(context) runs during the unwind instead; either
// way it is called exactly once. A release step that itself raises stops
// there, on both widths: it is neither resumed nor called again, so what it
// had left to release stays unreleased, and the new exception goes on up
// (unwinding any outer guarded stretch, whose own step then runs).
void orviwinRunGuarded(OrviwinGuardStep body, OrviwinGuardStep release, void* context);
}

namespace orviwin {

template <class Body, class Release>
inline void guarded(Body&& body, Release&& release) {
    struct Steps {
        Body& body;
        Release& release;
    } steps{body, release};
    orviwinRunGuarded([](void* context) { static_cast<Steps*>(context)->body(); },
                      [](void* context) { static_cast<Steps*>(context)->release(); }, &steps);
}

} // namespace orviwin
