// Connecting, reading and writing with a time-out on handles opened for
// overlapped I/O, and the cancel that wakes every call waiting on a handle.
#include "pipe/timed.h"

#include "bridge/guard.h"
#include "com_orvi_nalt_pemra_common_communication_win32_WinPipe.h"

#include <winternl.h>

namespace orviwin {
namespace {

// The handle was opened without FILE_FLAG_OVERLAPPED when Windows keeps it
// synchronous.
constexpr ULONG synchronousModes = 0x10 | 0x20; // FILE_SYNCHRONOUS_IO_ALERT, FILE_SYNCHRONOUS_IO_NONALERT

using CancelIoExFunction = BOOL(WINAPI*)(HANDLE, LPOVERLAPPED);

// Vista and later; looked up when needed, since the library loads on XP.
CancelIoExFunction cancelIoEx() {
    return procAddress<CancelIoExFunction>(GetModuleHandleW(L"kernel32.dll"), "CancelIoEx");
}

// A time-out that means something, and a handle of the timed kind; 0 when
// both hold, else the answer, given before Windows sees the call.
jint refusal(HANDLE pipe, jint timeout) {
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

HandleKind handleKind(HANDLE handle) {
    IO_STATUS_BLOCK status{};
    FILE_MODE_INFORMATION mode{};
    if (!NT_SUCCESS(NtQueryInformationFile(handle, &status, &mode, sizeof mode, FileModeInformation))) {
        return HandleKind::unknown;
    }
    return (mode.Mode & synchronousModes) != 0 ? HandleKind::plain : HandleKind::timed;
}

void cancelOwnCall(HANDLE pipe, OVERLAPPED* overlapped) {
    if (CancelIoExFunction cancel = cancelIoEx()) {
        cancel(pipe, overlapped);
    } else {
        CancelIo(pipe);
    }
}

bool MessageBytes::reserve(jint length) {
    if (length <= stackBytes) {
        return true;
    }
    return allocate(block_, static_cast<size_t>(length));
}

} // namespace orviwin

using namespace orviwin;

JNIEXPORT jint JNICALL Java_com_orvi_nalt_pemra_common_communication_win32_WinPipe_connectTimed(JNIEnv*, jclass,
                                                                                                jint pipe,
                                                                                                jint timeout) {
    HANDLE handle = handleFromJava(pipe);
    // 1. Only a timed handle and a time-out that means something.
    if (jint refused = refusal(handle, timeout)) {
        return refused;
    }
    // 2. Wait for the client. One that came first has connected the instance already.
    jint result = timedFailed;
    Event event;
    guarded(
        [&] {
            DWORD unused = 0;
            result = awaitOverlapped(handle, event, timeout, false, &unused, [&](OVERLAPPED* overlapped) {
                if (ConnectNamedPipe(handle, overlapped)) {
                    return TRUE;
                }
                return GetLastError() == ERROR_PIPE_CONNECTED ? TRUE : FALSE;
            });
        },
        [&] { event.reset(); });
    return result;
}

JNIEXPORT jint JNICALL Java_com_orvi_nalt_pemra_common_communication_win32_WinPipe_readTimed(JNIEnv* env, jclass,
                                                                                             jint pipe,
                                                                                             jbyteArray buffer,
                                                                                             jint length,
                                                                                             jint timeout) {
    HANDLE handle = handleFromJava(pipe);
    // 1. A timed handle, a time-out, and an array that holds the length.
    jint size = arrayLength(env, buffer);
    if (size < 0 || length < 0 || length > size) {
        return timedFailed;
    }
    if (jint refused = refusal(handle, timeout)) {
        return refused;
    }
    jint result = timedFailed;
    MessageBytes bytes;
    Event event;
    guarded(
        [&] {
            if (!bytes.reserve(length)) {
                return;
            }
            // 2. Read into the call's own buffer; the start of a longer message
            // counts as read, and the rest waits for the next call.
            DWORD got = 0;
            result = awaitOverlapped(handle, event, timeout, true, &got, [&](OVERLAPPED* overlapped) {
                return ReadFile(handle, bytes.get(), static_cast<DWORD>(length), nullptr, overlapped);
            });
            // 3. Only the bytes that arrived reach the array.
            if (result == 1) {
                env->SetByteArrayRegion(buffer, 0, static_cast<jsize>(got), reinterpret_cast<jbyte*>(bytes.get()));
                result = static_cast<jint>(got);
            }
        },
        [&] {
            event.reset();
            bytes.block().reset();
        });
    return result;
}

JNIEXPORT jint JNICALL Java_com_orvi_nalt_pemra_common_communication_win32_WinPipe_writeTimed(JNIEnv* env, jclass,
                                                                                              jint pipe,
                                                                                              jbyteArray buffer,
                                                                                              jint length,
                                                                                              jint timeout) {
    HANDLE handle = handleFromJava(pipe);
    // 1. A timed handle, a time-out, and an array that holds the length.
    jint size = arrayLength(env, buffer);
    if (size < 0 || length < 0 || length > size) {
        return timedFailed;
    }
    if (jint refused = refusal(handle, timeout)) {
        return refused;
    }
    jint result = timedFailed;
    MessageBytes bytes;
    Event event;
    guarded(
        [&] {
            // 2. Copy only the bytes sent; the array is never written.
            if (!bytes.reserve(length)) {
                return;
            }
            env->GetByteArrayRegion(buffer, 0, static_cast<jsize>(length), reinterpret_cast<jbyte*>(bytes.get()));
            // 3. Send them as one message, waiting for room up to the time-out.
            DWORD sent = 0;
            result = awaitOverlapped(handle, event, timeout, false, &sent, [&](OVERLAPPED* overlapped) {
                return WriteFile(handle, bytes.get(), static_cast<DWORD>(length), nullptr, overlapped);
            });
            if (result == 1) {
                result = static_cast<jint>(sent);
            }
        },
        [&] {
            event.reset();
            bytes.block().reset();
        });
    return result;
}

JNIEXPORT jint JNICALL Java_com_orvi_nalt_pemra_common_communication_win32_WinPipe_cancel(JNIEnv*, jclass, jint pipe) {
    HANDLE handle = handleFromJava(pipe);
    // 1. Only a timed handle: a plain one's calls are synchronous and stay as they are.
    switch (handleKind(handle)) {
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
