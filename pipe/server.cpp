// The serving side of a named pipe: creating an instance and waiting for its client.
#include "bridge/bridge.h"
#include "bridge/guard.h"
#include "com_orvi_nalt_pemra_common_communication_win32_WinPipe.h"
#include "pipe/pipe.h"
#include "pipe/timed.h"

namespace orviwin {
namespace {
// Message type, read as messages, blocking: the caller cannot choose otherwise.
constexpr DWORD serverPipeMode = PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_WAIT;
} // namespace
} // namespace orviwin

using namespace orviwin;

JNIEXPORT jint JNICALL Java_com_orvi_nalt_pemra_common_communication_win32_WinPipe_createNamedPipe(
    JNIEnv* env, jclass, jstring name, jint openMode, jint maxInstances, jint outSize, jint inSize, jint timeout) {
    jint pipe = -1;
    PinnedString pinnedName(env);
    guarded(
        [&] {
            // A name the system would read cut short would name another pipe:
            // refused as Windows refuses a name.
            if (!pinnedName.pin(name) || !fitsSystemString(pinnedName.get())) {
                return;
            }
            // A refused creation gives INVALID_HANDLE_VALUE, which reaches Java as -1.
            HANDLE created = CreateNamedPipe(pinnedName.get(), static_cast<DWORD>(openMode), serverPipeMode,
                                              static_cast<DWORD>(maxInstances), static_cast<DWORD>(outSize),
                                              static_cast<DWORD>(inSize), static_cast<DWORD>(timeout), nullptr);
            pipe = handleToJava(created);
        },
        [&] { pinnedName.release(); });
    return pipe;
}

JNIEXPORT jint JNICALL Java_com_orvi_nalt_pemra_common_communication_win32_WinPipe_connectNamedPipe(JNIEnv*, jclass,
                                                                                                    jint pipe) {
    if (ConnectNamedPipe(handleFromJava(pipe), nullptr)) {
        return 1;
    }
    // A client that opened the instance before this call has connected it already.
    return GetLastError() == ERROR_PIPE_CONNECTED ? 1 : 0;
}

JNIEXPORT jint JNICALL Java_com_orvi_nalt_pemra_common_communication_win32_WinPipe_disconnect(JNIEnv*, jclass,
                                                                                              jint pipe) {
    return DisconnectNamedPipe(pipeFromJava(pipe));
}
