// Connecting, reading and writing with a time-out on handles opened for
// overlapped I/O, and the cancel that wakes every call waiting on a handle.
#include "pipe/timed.h"

#include "com_orvi_nalt_pemra_common_communication_win32_WinPipe.h"

namespace orviwin {
namespace {

using CancelIoExFunction = BOOL(WINAPI*)(HANDLE, LPOVERLAPPED);

// Vista and later; looked up when needed, since the library loads on XP.
CancelIoExFunction cancelIoEx() {
    return procAddress<CancelIoExFunction>(GetModuleHandleW(L"kernel32.dll"), "CancelIoEx");
}

// A time-out that means something, and a handle of the timed kind; 0 when
// both hold, else the answer, given before Windows sees the call.
jint refusal(jint pipe, jint timeout) {
    if (!validTimeout(timeout)) {
        return timedFailed;
    }
    switch (handleKind(pipe)) {
    case HandleKind::timed:
        return 0;
    case HandleKind::plain:
        return wrongHandle;
    default:
        return timedFailed;
    }
}

} // namespace

void cancelOwnCall(HANDLE pipe, OVERLAPPED* overlapped) {
    if (CancelIoExFunction cancel = cancelIoEx()) {
        cancel(pipe, overlapped);
    } else {
        CancelIo(pipe);
    }
}

jint awaitOverlapped(HANDLE pipe, TimedCall call, char* bytes, DWORD length, jint timeout, DWORD* transferred) {
    KernelHandle event;
    event.adopt(CreateEvent(nullptr, TRUE, FALSE, nullptr));
    if (!event) {
        return timedFailed;
    }
    OVERLAPPED overlapped{};
    overlapped.hEvent = event.get();
    *transferred = 0;
    BOOL done = FALSE;
    switch (call) {
    case TimedCall::connect:
        done = ConnectNamedPipe(pipe, &overlapped);
        // A client that came first has connected the instance already.
        if (!done && GetLastError() == ERROR_PIPE_CONNECTED) {
            return 1;
        }
        break;
    case TimedCall::read:
        done = ReadFile(pipe, bytes, length, nullptr, &overlapped);
        break;
    case TimedCall::write:
        done = WriteFile(pipe, bytes, length, nullptr, &overlapped);
        break;
    }
    DWORD error = done ? ERROR_SUCCESS : GetLastError();
    DWORD waited = WAIT_OBJECT_0;
    if (error == ERROR_IO_PENDING || error == ERROR_SUCCESS || error == ERROR_MORE_DATA) {
        if (error == ERROR_IO_PENDING) {
            waited = WaitForSingleObject(event.get(), static_cast<DWORD>(timeout));
            if (waited != WAIT_OBJECT_0) {
                cancelOwnCall(pipe, &overlapped);
            }
        }
        // Waits on the event alone, so a handle closed meanwhile is not used.
        done = GetOverlappedResult(pipe, &overlapped, transferred, TRUE);
        error = done ? ERROR_SUCCESS : GetLastError();
    }
    if (done || (call == TimedCall::read && error == ERROR_MORE_DATA)) {
        return 1;
    }
    if (error == ERROR_OPERATION_ABORTED && waited != WAIT_FAILED) {
        return waited == WAIT_TIMEOUT ? timedOut : timedCancelled;
    }
    return timedFailed;
}

namespace {

// The steps that readTimed and writeTimed share: 1. the array must hold the
// length, the time-out mean something and the handle be of the timed kind;
// 2. a write copies only the bytes it sends; 3. the call waits up to the
// time-out; 4. a read copies into the array only the bytes that arrived.
jint moveMessage(JNIEnv* env, jint pipe, TimedCall call, jbyteArray buffer, jint length, jint timeout) {
    ArrayCopy bytes(env);
    const jsize size = bytes.lengthOf(buffer);
    if (size < 0 || length < 0 || length > size) {
        return timedFailed;
    }
    if (jint refused = refusal(pipe, timeout)) {
        return refused;
    }
    if (!bytes.reserve(length)) {
        return timedFailed;
    }
    if (call == TimedCall::write) {
        bytes.fetch(buffer, length);
    }
    DWORD moved = 0;
    jint result = awaitOverlapped(pipeFromJava(pipe), call, reinterpret_cast<char*>(bytes.get()),
                                  static_cast<DWORD>(length), timeout, &moved);
    if (result != 1) {
        return result;
    }
    if (call == TimedCall::read) {
        bytes.store(buffer, static_cast<jsize>(moved <= static_cast<DWORD>(length) ? moved : 0));
    }
    return static_cast<jint>(moved);
}

} // namespace

} // namespace orviwin

using namespace orviwin;

JNIEXPORT jint JNICALL Java_com_orvi_nalt_pemra_common_communication_win32_WinPipe_connectTimed(JNIEnv*, jclass,
                                                                                                jint pipe,
                                                                                                jint timeout) {
    HANDLE handle = pipeFromJava(pipe);
    // 1. Only a timed handle and a time-out that means something.
    if (jint refused = refusal(pipe, timeout)) {
        return refused;
    }
    // 2. Wait for the client up to the time-out.
    DWORD unused = 0;
    return awaitOverlapped(handle, TimedCall::connect, nullptr, 0, timeout, &unused);
}

JNIEXPORT jint JNICALL Java_com_orvi_nalt_pemra_common_communication_win32_WinPipe_readTimed(JNIEnv* env, jclass,
                                                                                             jint pipe,
                                                                                             jbyteArray buffer,
                                                                                             jint length,
                                                                                             jint timeout) {
    // The start of a longer message counts as read; the rest waits for the next call.
    return moveMessage(env, pipe, TimedCall::read, buffer, length, timeout);
}

JNIEXPORT jint JNICALL Java_com_orvi_nalt_pemra_common_communication_win32_WinPipe_writeTimed(JNIEnv* env, jclass,
                                                                                              jint pipe,
                                                                                              jbyteArray buffer,
                                                                                              jint length,
                                                                                              jint timeout) {
    // One message; the array is never written.
    return moveMessage(env, pipe, TimedCall::write, buffer, length, timeout);
}

JNIEXPORT jint JNICALL Java_com_orvi_nalt_pemra_common_communication_win32_WinPipe_cancel(JNIEnv*, jclass, jint pipe) {
    HANDLE handle = pipeFromJava(pipe);
    // 1. Only a timed handle: a plain one's calls are synchronous and stay as they are.
    switch (handleKind(pipe)) {
    case HandleKind::timed:
        break;
    case HandleKind::plain:
        return wrongHandle;
    default:
        return timedFailed;
    }
    // 2. Every call waiting on the handle, in every thread, ends as cancelled.
    CancelIoExFunction cancel = cancelIoEx();
    if (cancel == nullptr) {
        return cancelUnsupported;
    }
    // Nothing waiting is no failure: some systems say so, others do not.
    if (cancel(handle, nullptr) || GetLastError() == ERROR_NOT_FOUND) {
        return 1;
    }
    return timedFailed;
}
