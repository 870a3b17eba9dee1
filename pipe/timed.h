// What the timed pipe methods share: the kind of a handle (opened for
// overlapped I/O or not), told by a bit of its Java value, and one overlapped
// call awaited with a time-out.
#pragma once

#include "bridge/bridge.h"
#include "bridge/owner.h"
#include "com_orvi_nalt_pemra_common_communication_win32_WinPipe.h"

#include <windows.h>

namespace orviwin {

constexpr jint timedFailed = com_orvi_nalt_pemra_common_communication_win32_WinPipe_FAILED;
constexpr jint timedOut = com_orvi_nalt_pemra_common_communication_win32_WinPipe_TIMED_OUT;
constexpr jint timedCancelled = com_orvi_nalt_pemra_common_communication_win32_WinPipe_CANCELLED;
constexpr jint wrongHandle = com_orvi_nalt_pemra_common_communication_win32_WinPipe_WRONG_HANDLE;
constexpr jint cancelUnsupported = com_orvi_nalt_pemra_common_communication_win32_WinPipe_UNSUPPORTED;
constexpr jint noTimeLimit = com_orvi_nalt_pemra_common_communication_win32_WinPipe_NO_TIME_LIMIT;

// A timed handle crosses to Java with bit 30 set. No handle of a process
// reaches that bit (Windows allows 2^24 handles, at multiples of 4), so the
// system refuses such a value as invalid: the synchronous calls of the plain
// methods fail on it rather than run without an overlapped structure, and
// the timed methods tell a plain handle at once.
constexpr jint timedHandleBit = 0x40000000;

enum class HandleKind {
    plain,   // createNamedPipe, createFile
    timed,   // createTimedPipe, openTimedPipe: opened for overlapped I/O
    none,    // 0 or negative: no handle
};

inline HandleKind handleKind(jint pipe) {
    if (pipe <= 0) {
        return HandleKind::none;
    }
    return (pipe & timedHandleBit) != 0 ? HandleKind::timed : HandleKind::plain;
}

// The handle of either kind, for the calls that take both.
inline HANDLE pipeFromJava(jint pipe) {
    return handleFromJava(handleKind(pipe) == HandleKind::timed ? pipe & ~timedHandleBit : pipe);
}

// A new timed handle as Java holds it; -1 for none, and for a value that
// would not survive the marking (never seen: it would exceed the handle limit).
inline jint timedToJava(HANDLE handle) {
    const jint value = handleToJava(handle);
    if (value == -1) {
        return -1;
    }
    if (value <= 0 || (value & timedHandleBit) != 0) {
        CloseHandle(handle);
        return -1;
    }
    return value | timedHandleBit;
}

// A timed call's time-out is milliseconds, 0 or NO_TIME_LIMIT.
inline bool validTimeout(jint timeout) { return timeout >= 0 || timeout == noTimeLimit; }

// A kernel object of one call (an event, a token) is a KernelHandle of bridge/owner.h.

// A block that a system call allocated with LocalAlloc for the caller.
struct LocalBlockTraits {
    using Handle = void*;
    static void release(void* block) { LocalFree(block); }
};
using LocalBlock = Owner<LocalBlockTraits>;

// The three calls that wait on a timed handle.
enum class TimedCall { connect, read, write };

// Makes one overlapped call on `pipe` and waits for it up to `timeout`. On a
// time-out the call is cancelled and its end awaited, so that what Windows
// completed in the meantime still counts and nothing of the call outlives the
// export. A read of a longer message's first piece counts as done. The
// answer is 1 with `*transferred` set, or TIMED_OUT, CANCELLED or FAILED.
jint awaitOverlapped(HANDLE pipe, TimedCall call, char* bytes, DWORD length, jint timeout, DWORD* transferred);

// Cancels the caller's own call on `pipe`: CancelIoEx where Windows has it,
// else CancelIo, which on XP cancels what this thread started on the handle.
void cancelOwnCall(HANDLE pipe, OVERLAPPED* overlapped);

} // namespace orviwin
