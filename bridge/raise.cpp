#include "raise.h"

#include "owner.h"

namespace orviwin {

void raiseRegistryException(JNIEnv* env, const char* message) {
    // Looked up at every raise: nothing is cached between calls.
    jclass type = env->FindClass("com/orvi/nalt/pemra/common/win32/RegistryException");
    if (type != nullptr) {
        env->ThrowNew(type, message);
    }
}

char* systemErrorText(DWORD code) {
    char* text = nullptr;
    FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_ALLOCATE_BUFFER, nullptr, code,
                   MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), reinterpret_cast<char*>(&text), 0, nullptr);
    return text;
}

void raiseSystemError(JNIEnv* env, DWORD code) {
    SystemText text;
    text.adopt(systemErrorText(code));
    if (text) {
        raiseRegistryException(env, text.get());
        return;
    }
    char fallback[64];
    wsprintfA(fallback, "Windows error %lu (0x%08lX)", static_cast<unsigned long>(code),
                  static_cast<unsigned long>(code));
    raiseRegistryException(env, fallback);
}

} // namespace orviwin
