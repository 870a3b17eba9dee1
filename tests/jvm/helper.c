/* The Java tier's own natives: the controls of the session tests' stand-in
   wtsapi32.dll, and the system's message text for an error code. Exported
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

JNIEXPORT jstring JNICALL Java_orviwin_jvmtest_Helper_systemMessage(JNIEnv* env, jclass type, jint code) {
    (void)type;
    char* text = NULL;
    FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_ALLOCATE_BUFFER, NULL, (DWORD)code,
                   MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), (char*)&text, 0, NULL);
    jstring message = text != NULL ? (*env)->NewStringUTF(env, text) : NULL;
    LocalFree(text);
    return message;
}
