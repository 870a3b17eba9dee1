/* The Java tier's own natives: the controls of the session tests' stand-in
   wtsapi32.dll, the kernel's session of the process, the system's message text for an error code, and the
   process figures of the benchmark's soak. Exported
   undecorated (--kill-at), a name every Windows JVM looks up. */
#include <windows.h>

#include <jni.h>

#include "orviwin_jvmtest_Helper.h"

typedef void(WINAPI* AnswerFunction)(BOOL result, const void* data, DWORD bytes);

JNIEXPORT jboolean JNICALL Java_orviwin_jvmtest_Helper_answerSessionQuery(JNIEnv* env, jclass type, jboolean result,
                                                                          jbyteArray data) {
    (void)type;
    HMODULE module = GetModuleHandleA("wtsapi32.dll");
    AnswerFunction answer =
        module != NULL ? (AnswerFunction)(void*)GetProcAddress(module, "fixtureAnswer") : NULL;
    if (answer == NULL || data == NULL) {
        return JNI_FALSE;
    }
    jsize length = (*env)->GetArrayLength(env, data);
    jbyte* bytes = (*env)->GetByteArrayElements(env, data, NULL);
    if (bytes == NULL) {
        return JNI_FALSE;
    }
    answer(result ? TRUE : FALSE, bytes, (DWORD)length);
    (*env)->ReleaseByteArrayElements(env, data, bytes, JNI_ABORT);
    return JNI_TRUE;
}

JNIEXPORT jlong JNICALL Java_orviwin_jvmtest_Helper_processSessionId(JNIEnv* env, jclass type) {
    (void)env;
    (void)type;
    DWORD session = 0;
    return ProcessIdToSessionId(GetCurrentProcessId(), &session) ? (jlong)session : -1;
}

JNIEXPORT jstring JNICALL Java_orviwin_jvmtest_Helper_systemMessage(JNIEnv* env, jclass type, jint code) {
    (void)type;
    char* text = NULL;
    FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_ALLOCATE_BUFFER, NULL, (DWORD)code,
                   MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), (char*)&text, 0, NULL);
    jstring message = text != NULL ? (*env)->NewStringUTF(env, text) : NULL;
    LocalFree(text);
    return message;
}

/* The process's live handles (each handle value asked about in turn, as the
   native tests count them, since GetProcessHandleCount answers 0 under Wine),
   its GDI and USER object counts, and its top-level windows. */
static BOOL CALLBACK countWindow(HWND window, LPARAM context) {
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    if (process == GetCurrentProcessId()) {
        ++*(jlong*)context;
    }
    return TRUE;
}

JNIEXPORT jlongArray JNICALL Java_orviwin_jvmtest_Helper_processFigures(JNIEnv* env, jclass type) {
    (void)type;
    jlong figures[4] = {0, 0, 0, 0};
    ULONG_PTR misses = 0;
    for (ULONG_PTR value = 4; misses < 1024; value += 4) {
        DWORD flags = 0;
        if (GetHandleInformation((HANDLE)value, &flags)) {
            ++figures[0];
            misses = 0;
        } else {
            ++misses;
        }
    }
    figures[1] = (jlong)GetGuiResources(GetCurrentProcess(), GR_GDIOBJECTS);
    figures[2] = (jlong)GetGuiResources(GetCurrentProcess(), GR_USEROBJECTS);
    EnumWindows(countWindow, (LPARAM)&figures[3]);
    jlongArray result = (*env)->NewLongArray(env, 4);
    if (result != NULL) {
        (*env)->SetLongArrayRegion(env, result, 0, 4, figures);
    }
    return result;
}
