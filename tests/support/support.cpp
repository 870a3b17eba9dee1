/*
 * Holds the process-wide state the tests share and the choices that depend on the build under
 * test. natives resolves its table through library, so the first call to it also loads the DLL.
 */
#include "support.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace support {

const char* const registryExceptionClass = "com/orvi/nalt/pemra/common/win32/RegistryException";

jnihost::Library& library() {
    static jnihost::Library loaded;
    return loaded;
}

const exports::Natives& natives() {
    static std::vector<std::string> missing;
    static const exports::Natives found = exports::find(library(), &missing);
    // The lookup runs once but missing keeps its contents, so every call repeats this failure
    // while an export is absent.
    EXPECT_TRUE(missing.empty()) << "not exported:\n" << joined(missing);
    return found;
}

bool unicodeBuild() {
    const char* text = std::getenv("ORVIWIN_TEXT");
    return text != nullptr && std::strcmp(text, "unicode") == 0;
}

std::string textImport(const char* neutralName) {
    return std::string(neutralName) + (unicodeBuild() ? "W" : "A");
}

std::string systemText(unsigned long code) {
    char* text = nullptr;
    // With ALLOCATE_BUFFER the system stores a pointer to its own buffer in text, hence the cast.
    // It stays null when no message exists; otherwise LocalFree must follow the copy.
    FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_ALLOCATE_BUFFER, nullptr, code,
                   MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), reinterpret_cast<char*>(&text), 0, nullptr);
    if (text == nullptr) {
        char fallback[64];
        std::snprintf(fallback, sizeof fallback, "Windows error %lu (0x%08lX)", code, code);
        return fallback;
    }
    std::string message = text;
    LocalFree(text);
    return message;
}

} // namespace support
