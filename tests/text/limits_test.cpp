// The longest string the library hands to the system: 32766 characters in
// both builds (bytes of modified UTF-8, or UTF-16 units). Past it the system
// reads a name as its first 32766 units or faults inside itself, so each
// export refuses it before the call. Here the system functions are stand-ins
// that record the length of the string they were given and never forward it,
// so a string that should have been refused shows as a length, not a crash.
#include "import_patch.h"
#include "scratch_key.h"
#include "support.h"

#include <gtest/gtest.h>

#include <cwchar>
#include <string>
#include <vector>

namespace {

constexpr size_t longest = 32766;

// The lengths of the strings the stand-ins were handed, in call order.
std::vector<size_t> seen;

template <class Char>
void note(const Char* text) {
    size_t length = 0;
    while (text != nullptr && text[length] != 0) {
        ++length;
    }
    seen.push_back(length);
}

template <class Char>
DWORD WINAPI getVariable(const Char* name, Char*, DWORD) {
    note(name);
    return 0;
}
template <class Char>
DWORD WINAPI expandStrings(const Char* text, Char*, DWORD) {
    note(text);
    return 0;
}
template <class Char>
LSTATUS WINAPI deleteTree(HKEY, const Char* path) {
    note(path);
    return ERROR_FILE_NOT_FOUND;
}
template <class Char>
LSTATUS WINAPI openKey(HKEY, const Char* path, DWORD, REGSAM, PHKEY) {
    note(path);
    return ERROR_FILE_NOT_FOUND;
}
template <class Char>
HANDLE WINAPI createPipe(const Char* name, DWORD, DWORD, DWORD, DWORD, DWORD, DWORD, LPSECURITY_ATTRIBUTES) {
    note(name);
    return INVALID_HANDLE_VALUE;
}
template <class Char>
BOOL WINAPI waitPipe(const Char* name, DWORD) {
    note(name);
    return FALSE;
}
template <class Char>
HANDLE WINAPI openFile(const Char* name, DWORD, DWORD, LPSECURITY_ATTRIBUTES, DWORD, DWORD, HANDLE) {
    note(name);
    return INVALID_HANDLE_VALUE;
}
template <class Char>
HWND WINAPI createWindow(DWORD, const Char*, const Char* title, DWORD, int, int, int, int, HWND, HMENU, HINSTANCE,
                         LPVOID) {
    note(title);
    return nullptr;
}

// The stand-in of the build under test: the ANSI one or the wide one.
template <class A, class W>
void* standIn(A* ansi, W* wide) {
    return support::unicodeBuild() ? reinterpret_cast<void*>(wide) : reinterpret_cast<void*>(ansi);
}

class Limits : public ::testing::Test {
protected:
    const exports::Natives& x = support::natives();
    jnihost::Env host;
    support::ScratchKey scratch;
    JNIEnv* env() { return host.env(); }
    jclass cls() { return host.declaringClass(); }
    jstring str(const std::string& text) { return host.string(text); }

    struct Case {
        const char* what;
        const char* dll;
        const char* function; // the neutral name
        void* standIn;
        // Calls the export with a string of that many characters where the
        // stand-in sees it.
        std::function<void(size_t)> call;
    };

    // Each case at the limit reaches its stand-in with the whole string;
    // past it, nothing reaches the stand-in.
    void check(const Case& c) {
        SCOPED_TRACE(c.what);
        support::ImportPatch patch(c.dll, support::textImport(c.function).c_str(), c.standIn);
        ASSERT_TRUE(patch.installed());
        for (size_t length : {longest, longest + 1, longest + 2, size_t{65534}}) {
            SCOPED_TRACE(length);
            seen.clear();
            host.call([&] { c.call(length); });
            host.clearException();
            if (length <= longest) {
                EXPECT_EQ(seen, std::vector<size_t>{length});
            } else {
                EXPECT_EQ(seen, std::vector<size_t>{}) << "handed to " << support::textImport(c.function);
            }
        }
        EXPECT_JNI_CLEAN(host);
    }
};

TEST_F(Limits, NoExportHandsTheSystemANameLongerThan32766Characters) {
    const jint root = support::currentUser;
    const std::string path = scratch.path() + "\\";
    auto padded = [](const std::string& start, size_t length) { return start + std::string(length - start.size(), 'n'); };
    const Case cases[] = {
        {"getEnvironmentVariable", "kernel32.dll", "GetEnvironmentVariable",
         standIn(&getVariable<char>, &getVariable<wchar_t>),
         [&](size_t n) { x.getEnvironmentVariable(env(), cls(), str(std::string(n, 'E'))); }},
        {"keyDelete", "shlwapi.dll", "SHDeleteKey", standIn(&deleteTree<char>, &deleteTree<wchar_t>),
         [&](size_t n) { x.keyDelete(env(), cls(), root, str(padded(path, n)), JNI_FALSE); }},
        {"keyExists", "advapi32.dll", "RegOpenKeyEx", standIn(&openKey<char>, &openKey<wchar_t>),
         [&](size_t n) { x.keyExists(env(), cls(), root, str(padded(path, n))); }},
        {"keyGetValue", "advapi32.dll", "RegOpenKeyEx", standIn(&openKey<char>, &openKey<wchar_t>),
         [&](size_t n) { x.keyGetValue(env(), cls(), root, str(padded(path, n)), str("v")); }},
        {"createNamedPipe", "kernel32.dll", "CreateNamedPipe", standIn(&createPipe<char>, &createPipe<wchar_t>),
         [&](size_t n) { x.createNamedPipe(env(), cls(), str(padded("\\\\.\\pipe\\", n)), 3, 1, 512, 512, 0); }},
        {"waitForPipe", "kernel32.dll", "WaitNamedPipe", standIn(&waitPipe<char>, &waitPipe<wchar_t>),
         [&](size_t n) { x.waitForPipe(env(), cls(), str(padded("\\\\.\\pipe\\", n)), 0); }},
        {"createFile", "kernel32.dll", "CreateFile", standIn(&openFile<char>, &openFile<wchar_t>),
         [&](size_t n) { x.createFile(env(), cls(), str(padded("\\\\.\\pipe\\", n)), GENERIC_READ); }},
        {"createWindow", "user32.dll", "CreateWindowEx", standIn(&createWindow<char>, &createWindow<wchar_t>),
         [&](size_t n) { x.createWindow(env(), cls(), str(std::string(n, 'T')), str("OrviwinLimits"), 0, 0, 0, 0, 9, 9); }},
    };
    for (const Case& c : cases) {
        check(c);
    }
}

// REG_EXPAND_SZ: the system expands at most 32766 characters, and reads a
// longer text as its start (the default x86-64 DLL's system faults on it), so
// a longer stored text never reaches it: keyGetValue raises "Error expanding
// registry strings" and returns null.
TEST_F(Limits, NoLongerTextReachesTheExpansion) {
    const std::string path = scratch.path();
    auto store = [&](size_t length) {
        HKEY key = nullptr;
        ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, path.c_str(), 0, KEY_ALL_ACCESS, &key), ERROR_SUCCESS);
        const std::wstring text(length, L'x');
        ASSERT_EQ(RegSetValueExW(key, L"e", 0, REG_EXPAND_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                                 static_cast<DWORD>((length + 1) * sizeof(wchar_t))),
                  ERROR_SUCCESS);
        RegCloseKey(key);
    };
    const Case expansion{"keyGetValue REG_EXPAND_SZ", "kernel32.dll", "ExpandEnvironmentStrings",
                         standIn(&expandStrings<char>, &expandStrings<wchar_t>), [&](size_t n) {
                             store(n);
                             jobject value = x.keyGetValue(env(), cls(), support::currentUser, str(path), str("e"));
                             EXPECT_EQ(value, nullptr);
                             EXPECT_TRUE(host.exceptionPending());
                             EXPECT_EQ(host.exceptionMessage(), "Error expanding registry strings");
                         }};
    check(expansion);
}

} // namespace
