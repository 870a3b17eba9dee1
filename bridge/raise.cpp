#include "raise.h"

#include "owner.h"

namespace orviwin {
namespace {
#pragma GCC diagnostic ignored "-Wunused-function" // clang: the Unicode build leaves the ANSI javaMessage unused
// ThrowNew takes its message in modified UTF-8: the ANSI text goes as it is,
// as every text of the default build does; UTF-16 text is encoded, each unit
// on its own as the JVM writes it, into `converted`; null when that cannot be
// allocated.
inline const char* javaMessage(const char* text, MallocBuffer&) { return text; }
[[maybe_unused]] const char* javaMessage(const WCHAR* text, MallocBuffer& converted) {
    const size_t length = textLength(text);
    if (!allocate(converted, length * 3 + 1)) {
        return nullptr;
    }
    char* out = converted.get();
    for (size_t i = 0; i < length; ++i) {
        const unsigned unit = static_cast<unsigned>(text[i]);
        if (unit != 0 && unit < 0x80) {
            *out++ = static_cast<char>(unit);
        } else if (unit < 0x800) {
            *out++ = static_cast<char>(0xC0 | (unit >> 6));
            *out++ = static_cast<char>(0x80 | (unit & 0x3F));
        } else {
            *out++ = static_cast<char>(0xE0 | (unit >> 12));
            *out++ = static_cast<char>(0x80 | ((unit >> 6) & 0x3F));
            *out++ = static_cast<char>(0x80 | (unit & 0x3F));
        }
    }
    *out = '\0';
    return converted.get();
}

} // namespace

void raiseRegistryException(JNIEnv* env, const char* message) {
    // Looked up at every raise: nothing is cached between calls.
    jclass type = env->FindClass("com/orvi/nalt/pemra/common/win32/RegistryException");
    if (type != nullptr) {
        env->ThrowNew(type, message);
    }
}

Text* systemErrorText(DWORD code) {
    Text* text = nullptr;
    FormatMessage(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_ALLOCATE_BUFFER, nullptr, code,
                  MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), reinterpret_cast<Text*>(&text), 0, nullptr);
    return text;
}

void raiseSystemError(JNIEnv* env, DWORD code) {
    MallocBuffer converted;
    SystemText text;
    text.adopt(systemErrorText(code));
    const char* message = text ? javaMessage(text.get(), converted) : nullptr;
    if (message != nullptr) {
        raiseRegistryException(env, message);
        return;
    }
    char fallback[64];
    wsprintfA(fallback, "Windows error %lu (0x%08lX)", static_cast<unsigned long>(code),
                  static_cast<unsigned long>(code));
    raiseRegistryException(env, fallback);
}

} // namespace orviwin
