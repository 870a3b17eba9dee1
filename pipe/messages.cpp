// Whole messages in and out of a pipe handle, and the handle's end of life.
#include "bridge/bridge.h"
#include "com_orvi_nalt_pemra_common_communication_win32_WinPipe.h"
#include "pipe/timed.h"

namespace orviwin {
namespace {
// A length outside the array would have the system read or write past it; a
// null array has no length and is refused the same way.
bool withinArray(jsize arrayLength, jint length) {
    return length >= 0 && length <= arrayLength;
}
} // namespace
} // namespace orviwin

using namespace orviwin;

JNIEXPORT jint JNICALL Java_com_orvi_nalt_pemra_common_communication_win32_WinPipe_read(JNIEnv* env, jclass, jint pipe,
                                                                                        jbyteArray buffer,
                                                                                        jint length) {
    // 1. Room for the length the caller allows; the array is not touched yet.
    ArrayCopy bytes(env);
    if (!withinArray(bytes.lengthOf(buffer), length) || !bytes.reserve(length)) {
        return -1;
    }
    // 2. Read into it. The start of a longer message counts as read; the rest
    // waits for the next call.
    DWORD bytesRead = 0;
    BOOL done = ReadFile(handleFromJava(pipe), bytes.get(), static_cast<DWORD>(length), &bytesRead, nullptr);
    const bool read = done || GetLastError() == ERROR_MORE_DATA;
    // 3. Only the bytes that arrived reach the array, also on failure; the
    // caller's other bytes stay as they are.
    bytes.store(buffer, static_cast<jsize>(bytesRead <= static_cast<DWORD>(length) ? bytesRead : 0));
    return read ? static_cast<jint>(bytesRead) : -1;
}

JNIEXPORT jint JNICALL Java_com_orvi_nalt_pemra_common_communication_win32_WinPipe_write(JNIEnv* env, jclass,
                                                                                         jint pipe,
                                                                                         jbyteArray buffer,
                                                                                         jint length) {
    // 1. A copy of the bytes to send; the array is only read.
    ArrayCopy bytes(env);
    if (!withinArray(bytes.lengthOf(buffer), length) || !bytes.reserve(length)) {
        return 0;
    }
    bytes.fetch(buffer, length);
    // 2. Send them as one message.
    DWORD bytesWritten = 0;
    if (!WriteFile(handleFromJava(pipe), bytes.get(), static_cast<DWORD>(length), &bytesWritten, nullptr)) {
        return 0;
    }
    return static_cast<jint>(bytesWritten);
}

JNIEXPORT jint JNICALL Java_com_orvi_nalt_pemra_common_communication_win32_WinPipe_flushFileBuffers(JNIEnv*, jclass,
                                                                                                    jint pipe) {
    // On a pipe this returns once the other end has read everything written.
    // Handles of either kind.
    return FlushFileBuffers(pipeFromJava(pipe));
}

JNIEXPORT jint JNICALL Java_com_orvi_nalt_pemra_common_communication_win32_WinPipe_closeHandle(JNIEnv*, jclass,
                                                                                               jint pipe) {
    return CloseHandle(pipeFromJava(pipe));
}
