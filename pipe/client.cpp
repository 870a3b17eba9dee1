// The client side of a named pipe: waiting for a free instance and opening it.
#include "bridge/bridge.h"
#include "bridge/guard.h"
#include "com_orvi_nalt_pemra_common_communication_win32_WinPipe.h"
#include "pipe/pipe.h"

using namespace orviwin;

JNIEXPORT jint JNICALL Java_com_orvi_nalt_pemra_common_communication_win32_WinPipe_createFile(JNIEnv* env, jclass,
                                                                                              jstring name,
                                                                                              jint access) {
    jint pipe = -1;
    PinnedString pinnedName(env);
    guarded(
        [&] {
            // A name the system would read cut short could open another pipe.
            if (!pinnedName.pin(name) || !fitsSystemString(pinnedName.get())) {
                return;
            }
            HANDLE opened = CreateFile(pinnedName.get(), static_cast<DWORD>(access), 0, nullptr, OPEN_EXISTING,
                                       clientOpenFlags, nullptr);
            pipe = handleToJava(opened);
            if (pipe >= 0) {
                // Read whole messages as the serving side does. Should the mode
                // not take, the open handle is still the caller's.
                DWORD mode = PIPE_READMODE_MESSAGE | PIPE_WAIT;
                SetNamedPipeHandleState(opened, &mode, nullptr, nullptr);
            }
        },
        [&] { pinnedName.release(); });
    return pipe;
}

JNIEXPORT jboolean JNICALL Java_com_orvi_nalt_pemra_common_communication_win32_WinPipe_waitForPipe(JNIEnv* env,
                                                                                                   jclass,
                                                                                                   jstring name,
                                                                                                   jint timeout) {
    jboolean available = JNI_FALSE;
    PinnedString pinnedName(env);
    guarded(
        [&] {
            // A name the system would read cut short would wait for another pipe.
            if (!pinnedName.pin(name) || !fitsSystemString(pinnedName.get())) {
                return;
            }
            // 0 is the serving side's default time-out and -1 no limit; the system reads both.
            available = boolToJava(WaitNamedPipe(pinnedName.get(), static_cast<DWORD>(timeout)));
        },
        [&] { pinnedName.release(); });
    return available;
}
