// Whole messages in and out of a pipe handle, and the handle's end of life.
#include "bridge/bridge.h"
#include "com_orvi_nalt_pemra_common_communication_win32_WinPipe.h"
#include "pipe/timed.h"

namespace orviwin {
namespace {
// A length outside the array would have the system read or write past it.
bool withinArray(PinnedArray& buffer, jint length) {
    return length >= 0 && length <= buffer.length();
}
} // namespace
} // namespace orviwin

using namespace orviwin;

JNIEXPORT jint JNICALL Java_com_orvi_nalt_pemra_common_communication_win32_WinPipe_read(JNIEnv* env, jclass, jint pipe,
                                                                                        jbyteArray buffer,
                                                                                        jint length) {
    PinnedArray elements(env);
    if (!elements.pin(buffer)) {
        return -1;
    }
    // 1. Read into it what the length allows. The start of a longer message
    // counts as read; the rest waits for the next call.
    jint result = -1;
    if (withinArray(elements, length)) {
        DWORD bytesRead = 0;
        BOOL done = ReadFile(handleFromJava(pipe), elements.get(), static_cast<DWORD>(length), &bytesRead, nullptr);
        if (done || GetLastError() == ERROR_MORE_DATA) {
            result = static_cast<jint>(bytesRead);
        }
    }
    // 2. Mode 0 copies back whatever arrived, also on failure.
    elements.release();
    return result;
}

JNIEXPORT jint JNICALL Java_com_orvi_nalt_pemra_common_communication_win32_WinPipe_write(JNIEnv* env, jclass,
                                                                                         jint pipe,
                                                                                         jbyteArray buffer,
                                                                                         jint length) {
    PinnedArray elements(env);
    if (!elements.pin(buffer)) {
        return 0;
    }
    // Send what the length allows as one message.
    jint result = 0;
    if (withinArray(elements, length)) {
        DWORD bytesWritten = 0;
        if (WriteFile(handleFromJava(pipe), elements.get(), static_cast<DWORD>(length), &bytesWritten, nullptr)) {
            result = static_cast<jint>(bytesWritten);
        }
    }
    elements.release();
    return result;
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
