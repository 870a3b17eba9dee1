// What the timed pipe methods share: the kind of a handle (opened for
// overlapped I/O or not), one overlapped call awaited with a time-out, and the
// bytes of a message moved between a Java array and a buffer of the call.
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

enum class HandleKind {
    plain,   // synchronous: createNamedPipe, createFile
    timed,   // overlapped: createTimedPipe, openTimedPipe
    unknown, // not a file handle Windows can describe
};

// Asked of Windows each time: the handle's own mode says whether it was opened
// for overlapped I/O, so no table of handles is kept.
HandleKind handleKind(HANDLE handle);

// A timed call's time-out is milliseconds, 0 or NO_TIME_LIMIT.
inline bool validTimeout(jint timeout) { return timeout >= 0 || timeout == noTimeLimit; }

// A kernel object of one call: an event, a token.
struct KernelHandleTraits {
    using Handle = HANDLE;
    static void release(HANDLE handle) { CloseHandle(handle); }
};
using KernelHandle = Owner<KernelHandleTraits>;
using Event = KernelHandle;

// A block that a system call allocated with LocalAlloc for the caller.
struct LocalBlockTraits {
    using Handle = void*;
    static void release(void* block) { LocalFree(block); }
};
using LocalBlock = Owner<LocalBlockTraits>;

// Starts one overlapped call on `pipe` with `overlapped` and waits for it up
// to `timeout`. On a time-out the call is cancelled and its end awaited, so
// that what Windows completed in the meantime still counts and nothing of the
// call outlives the export. `moreData` counts ERROR_MORE_DATA as done (a read
// of a longer message's first piece). The answer is 1 with `*transferred` set,
// or TIMED_OUT, CANCELLED or FAILED.
template <class Start>
jint awaitOverlapped(HANDLE pipe, Event& event, jint timeout, bool moreData, DWORD* transferred, Start&& start);

// Cancels the caller's own call on `pipe`: CancelIoEx where Windows has it,
// else CancelIo, which on XP cancels what this thread started on the handle.
void cancelOwnCall(HANDLE pipe, OVERLAPPED* overlapped);

// The bytes of one message: in the call's own stack buffer up to
// `stackBytes`, else in one block of the length. Only `length` bytes of the
// Java array are read, and only those that arrived are written back.
class MessageBytes {
public:
    static constexpr jint stackBytes = 4096;

    // false when the block cannot be allocated.
    bool reserve(jint length);
    char* get() { return block_ ? block_.get() : stack_; }
    MallocBuffer& block() { return block_; }

private:
    MallocBuffer block_;
    char stack_[stackBytes];
};

// The array's length, or -1 for a null array.
inline jint arrayLength(JNIEnv* env, jbyteArray array) {
    return array == nullptr ? -1 : static_cast<jint>(env->GetArrayLength(array));
}

template <class Start>
jint awaitOverlapped(HANDLE pipe, Event& event, jint timeout, bool moreData, DWORD* transferred, Start&& start) {
    event.adopt(CreateEvent(nullptr, TRUE, FALSE, nullptr));
    if (!event) {
        return timedFailed;
    }
    OVERLAPPED overlapped{};
    overlapped.hEvent = event.get();
    *transferred = 0;
    BOOL done = start(&overlapped);
    DWORD error = done ? ERROR_SUCCESS : GetLastError();
    DWORD waited = WAIT_OBJECT_0;
    if (!done && error == ERROR_IO_PENDING) {
        waited = WaitForSingleObject(event.get(), static_cast<DWORD>(timeout));
        if (waited != WAIT_OBJECT_0) {
            cancelOwnCall(pipe, &overlapped);
        }
        // Waits on the event alone, so a handle closed meanwhile is not used.
        done = GetOverlappedResult(pipe, &overlapped, transferred, TRUE);
        error = done ? ERROR_SUCCESS : GetLastError();
    } else if (done || (moreData && error == ERROR_MORE_DATA)) {
        GetOverlappedResult(pipe, &overlapped, transferred, FALSE);
    }
    if (done || (moreData && error == ERROR_MORE_DATA)) {
        return 1;
    }
    if (error == ERROR_OPERATION_ABORTED && waited != WAIT_FAILED) {
        return waited == WAIT_TIMEOUT ? timedOut : timedCancelled;
    }
    return timedFailed;
}

} // namespace orviwin
