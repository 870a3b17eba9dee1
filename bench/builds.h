// The two builds of an architecture as the rows see them: the DLL's name, the
// character type of its text, the JNI calls it makes for a string argument or
// result, and the A or W form of each Win32 call. A row is written once against
// these and run for both builds.
#pragma once

#include "bench.h"

#include <objbase.h>
#include <shlobj.h>
#include <wtsapi32.h>

#include <algorithm>
#include <string>

namespace bench {

// The default build: a string's modified UTF-8 bytes to the ANSI functions.
struct AnsiBuild {
    using Char = char;
    using WindowClass = WNDCLASSA;
    using ShellLink = IShellLinkA;
    using SessionQuery = decltype(&WTSQuerySessionInformationA);
    static constexpr const char* name = "default";
    static constexpr const char* sessionQueryName = "WTSQuerySessionInformationA";

    static std::string dll() { return ORVIWIN_DLL_FILE; }
    static std::string text(const char* ascii) { return ascii; }
    static const IID& shellLinkId() { return IID_IShellLinkA; }

    // A string argument as the export holds it: its byte and unit counts, and
    // the bytes copied by region into a buffer of its own, ended by a NUL, as
    // the library does for every string of the rows. `keep` makes no
    // difference here: the copy is the JNI call itself.
    class Pinned {
    public:
        Pinned(JNIEnv* env, jstring string, bool keep = true) {
            (void)keep;
            const size_t bytes = std::min<size_t>(static_cast<size_t>(env->GetStringUTFLength(string)), capacity - 1);
            env->GetStringUTFRegion(string, 0, env->GetStringLength(string), chars_);
            chars_[bytes] = '\0';
        }
        Pinned(const Pinned&) = delete;
        Pinned& operator=(const Pinned&) = delete;
        const char* get() const { return chars_; }
        void release() {}

    private:
        // Every string of the rows is far shorter.
        static constexpr size_t capacity = 1024;
        char chars_[capacity];
    };

    static void newString(JNIEnv* env, const char* text) { env->NewStringUTF(text); }
};

// The Unicode build: a string's UTF-16 to the wide functions, copied with a
// NUL into a buffer of its own, as any caller of a wide function must.
struct WideBuild {
    using Char = WCHAR;
    using WindowClass = WNDCLASSW;
    using ShellLink = IShellLinkW;
    using SessionQuery = decltype(&WTSQuerySessionInformationW);
    static constexpr const char* name = "unicode";
    static constexpr const char* sessionQueryName = "WTSQuerySessionInformationW";

    static std::string dll() { return ORVIWIN_DLL_UNICODE_FILE; }
    static std::wstring text(const char* ascii) { return std::wstring(ascii, ascii + std::char_traits<char>::length(ascii)); }
    static const IID& shellLinkId() { return IID_IShellLinkW; }

    // Length asked and the characters copied by region into a buffer of its
    // own, ended by a NUL: the JNI calls of the library's pin, in its order.
    // `keep` makes no difference here: the copy is the JNI call itself.
    class Pinned {
    public:
        Pinned(JNIEnv* env, jstring string, bool keep = true) {
            (void)keep;
            const jsize length = std::min<jsize>(env->GetStringLength(string), capacity - 1);
            env->GetStringRegion(string, 0, length, reinterpret_cast<jchar*>(text_));
            text_[length] = L'\0';
        }
        Pinned(const Pinned&) = delete;
        Pinned& operator=(const Pinned&) = delete;
        const WCHAR* get() const { return text_; }
        void release() {}

    private:
        // Every string of the rows is far shorter.
        static constexpr jsize capacity = 1024;
        WCHAR text_[capacity];
    };

    static void newString(JNIEnv* env, const WCHAR* text) {
        env->NewString(reinterpret_cast<const jchar*>(text), static_cast<jsize>(std::char_traits<WCHAR>::length(text)));
    }
};

// The host's own work for one string argument: the JNI calls of the pin alone.
template <class T>
void pinAndRelease(JNIEnv* env, jstring string) {
    typename T::Pinned pinned(env, string, false);
}

// The Win32 calls of the rows, by the text they take.
inline LONG regOpenKey(HKEY root, const char* path, REGSAM access, HKEY* key) {
    return RegOpenKeyExA(root, path, 0, access, key);
}
inline LONG regOpenKey(HKEY root, const WCHAR* path, REGSAM access, HKEY* key) {
    return RegOpenKeyExW(root, path, 0, access, key);
}
inline LONG regCreateKey(HKEY root, const char* path, HKEY* key) {
    return RegCreateKeyExA(root, path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, key, nullptr);
}
inline LONG regCreateKey(HKEY root, const WCHAR* path, HKEY* key) {
    return RegCreateKeyExW(root, path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, key, nullptr);
}
inline LONG regQueryValue(HKEY key, const char* name, DWORD* type, BYTE* data, DWORD* size) {
    return RegQueryValueExA(key, name, nullptr, type, data, size);
}
inline LONG regQueryValue(HKEY key, const WCHAR* name, DWORD* type, BYTE* data, DWORD* size) {
    return RegQueryValueExW(key, name, nullptr, type, data, size);
}
inline LONG regSetValue(HKEY key, const char* name, DWORD type, const BYTE* data, DWORD size) {
    return RegSetValueExA(key, name, 0, type, data, size);
}
inline LONG regSetValue(HKEY key, const WCHAR* name, DWORD type, const BYTE* data, DWORD size) {
    return RegSetValueExW(key, name, 0, type, data, size);
}
// Text as a registry value stores it: its characters and the NUL.
template <class Char>
DWORD textBytes(const std::basic_string<Char>& text) {
    return static_cast<DWORD>((text.size() + 1) * sizeof(Char));
}

inline DWORD getEnvironmentVariable(const char* name, char* value, DWORD size) {
    return GetEnvironmentVariableA(name, value, size);
}
inline DWORD getEnvironmentVariable(const WCHAR* name, WCHAR* value, DWORD size) {
    return GetEnvironmentVariableW(name, value, size);
}
inline BOOL setEnvironmentVariable(const char* name, const char* value) { return SetEnvironmentVariableA(name, value); }
inline BOOL setEnvironmentVariable(const WCHAR* name, const WCHAR* value) {
    return SetEnvironmentVariableW(name, value);
}

inline ATOM registerClass(const WNDCLASSA& record) { return RegisterClassA(&record); }
inline ATOM registerClass(const WNDCLASSW& record) { return RegisterClassW(&record); }
inline BOOL unregisterClass(ATOM atom, const WNDCLASSA& record) {
    return UnregisterClassA(MAKEINTATOM(atom), record.hInstance);
}
inline BOOL unregisterClass(ATOM atom, const WNDCLASSW& record) {
    return UnregisterClassW(reinterpret_cast<LPCWSTR>(static_cast<ULONG_PTR>(atom)), record.hInstance);
}
inline HWND createWindow(const char* className, const char* title, DWORD style) {
    return CreateWindowExA(0, className, title, style, 10, 10, 200, 100, nullptr, nullptr, nullptr, nullptr);
}
inline HWND createWindow(const WCHAR* className, const WCHAR* title, DWORD style) {
    return CreateWindowExW(0, className, title, style, 10, 10, 200, 100, nullptr, nullptr, nullptr, nullptr);
}

// The pop-up class the library registers, by its character type.
template <class T>
typename T::WindowClass popUpClass(const typename T::Char* name, HINSTANCE instance) {
    typename T::WindowClass record = {};
    record.style = CS_VREDRAW | CS_HREDRAW | CS_NOCLOSE | CS_GLOBALCLASS;
    if constexpr (std::is_same_v<typename T::Char, char>) {
        record.lpfnWndProc = DefWindowProcA;
    } else {
        record.lpfnWndProc = DefWindowProcW;
    }
    record.hInstance = instance;
    record.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<uintptr_t>(COLOR_SCROLLBAR + 1));
    record.lpszClassName = name;
    return record;
}

// The file name IPersistFile::Save takes: converted from the ANSI code page,
// or the UTF-16 as it is.
inline const WCHAR* saveName(const char* file, WCHAR (&wide)[MAX_PATH]) {
    MultiByteToWideChar(CP_ACP, 0, file, -1, wide, MAX_PATH);
    return wide;
}
inline const WCHAR* saveName(const WCHAR* file, WCHAR (&)[MAX_PATH]) { return file; }

} // namespace bench
