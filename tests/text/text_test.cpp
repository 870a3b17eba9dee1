// Text beyond ASCII. Run against the Unicode DLL (ORVIWIN_TEXT=unicode), every
// sample is found again by the same Java string and agrees with an oracle
// that is not ours: Wine's reg.exe (its UTF-16 export, and its command line),
// the wide Win32 calls made here, and the system's own error text. Run against
// the default DLL, the same calls still hand the modified UTF-8 bytes over.
#include "scratch_key.h"
#include "support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

bool unicodeBuild() {
    const char* text = std::getenv("ORVIWIN_TEXT");
    return text != nullptr && std::strcmp(text, "unicode") == 0;
}

struct Sample {
    const char* what;
    std::u16string text;
};

// One of each kind of text beyond ASCII; U+0000 is a case of its own.
const Sample samples[] = {
    {"Latin-1", u"Zo\u00EB \u00DF\u00E9"},
    {"Greek and Cyrillic", u"\u0395\u03BB\u03BB\u03AC\u03B4\u03B1 \u041A\u0438\u0440\u0438\u043B\u043B"},
    {"CJK", u"\u65E5\u672C\u8A9E\u30C6\u30B9\u30C8"},
    {"a surrogate pair", u"emoji \xD83D\xDE00 end"},
    {"a lone surrogate", u"lone \xD800 end"},
};
const std::u16string withNul = std::u16string(u"before") + u'\0' + u"after";

std::wstring wide(const std::u16string& text) { return std::wstring(text.begin(), text.end()); }
std::u16string utf16(const std::wstring& text) { return std::u16string(text.begin(), text.end()); }
std::u16string utf16(const std::string& ascii) { return std::u16string(ascii.begin(), ascii.end()); }

// The UTF-8 of UTF-16 without a lone surrogate, as the host's ThrowNew message holds it.
std::string utf8(const std::wstring& text) {
    int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size, nullptr, nullptr);
    return out;
}

std::wstring systemText(DWORD code) {
    wchar_t* text = nullptr;
    FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_ALLOCATE_BUFFER, nullptr, code,
                   MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::wstring copy = text != nullptr ? text : L"";
    LocalFree(text);
    return copy;
}

// Runs Wine's reg.exe with a UTF-16 command line; its exit code.
DWORD runReg(const std::wstring& arguments) {
    wchar_t windows[MAX_PATH] = {};
    GetWindowsDirectoryW(windows, MAX_PATH);
    std::wstring command = L"\"" + std::wstring(windows) + L"\\system32\\reg.exe\" " + arguments;
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    std::vector<wchar_t> line(command.begin(), command.end());
    line.push_back(L'\0');
    if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr, &startup,
                        &process)) {
        ADD_FAILURE() << "could not start reg.exe: " << GetLastError();
        return 1;
    }
    WaitForSingleObject(process.hProcess, 60000);
    DWORD exitCode = 1;
    GetExitCodeProcess(process.hProcess, &exitCode);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return exitCode;
}

// What `reg export` writes for the key: UTF-16LE, exact key names and texts.
std::wstring regExport(const std::wstring& key) {
    wchar_t directory[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, directory);
    const std::wstring file = std::wstring(directory) + L"orviwin-text-" + std::to_wstring(GetCurrentProcessId()) + L".reg";
    EXPECT_EQ(runReg(L"export \"" + key + L"\" \"" + file + L"\" /y"), 0u);
    std::ifstream in(file.c_str(), std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    in.close();
    DeleteFileW(file.c_str());
    std::wstring text(bytes.size() / 2, L'\0');
    std::memcpy(text.data(), bytes.data(), text.size() * 2);
    return text;
}

class Text : public ::testing::Test {
protected:
    void SetUp() override {
        if (!unicodeBuild()) {
            GTEST_SKIP() << "the Unicode DLL's cases";
        }
    }
    const exports::Natives& x = support::natives();
    jnihost::Env host;
    JNIEnv* env() { return host.env(); }
    jclass cls() { return host.declaringClass(); }
    jstring str(const std::u16string& text) { return host.string(text); }
    std::string pending() {
        std::string message = host.exceptionPending() ? host.exceptionClass() + ": " + host.exceptionMessage() : "";
        host.clearException();
        return message;
    }
};

constexpr jint currentUser = static_cast<jint>(0x80000001);

// Key, value name and text of each sample written by the DLL are what reg.exe
// exports, and what reg.exe adds the DLL reads back under the same strings.
TEST_F(Text, RegistryNamesAndTextCrossWithRegExeBothWays) {
    support::ScratchKey scratch;
    const std::u16string base = utf16(scratch.path());
    for (const Sample& s : samples) {
        SCOPED_TRACE(s.what);
        const std::u16string key = base + u"\\dll " + s.text;
        jint created = host.call([&] { return x.keyCreate(env(), cls(), currentUser, str(key)); });
        EXPECT_EQ(created, 0);
        host.call([&] {
            x.keySetValue(env(), cls(), currentUser, str(key), str(s.text), REG_SZ, str(s.text + u" text"), JNI_FALSE);
        });
        EXPECT_EQ(pending(), "");
        const std::wstring exported = regExport(L"HKCU\\" + wide(key));
        EXPECT_NE(exported.find(L"[HKEY_CURRENT_USER\\" + wide(key) + L"]"), std::wstring::npos);
        EXPECT_NE(exported.find(L"\"" + wide(s.text) + L"\"=\"" + wide(s.text) + L" text\""), std::wstring::npos);

        const std::u16string added = base + u"\\reg " + s.text;
        EXPECT_EQ(runReg(L"add \"HKCU\\" + wide(added) + L"\" /v \"" + wide(s.text) + L"\" /t REG_SZ /d \"" +
                         wide(s.text) + L" data\" /f"),
                  0u);
        jboolean exists = host.call([&] { return x.keyExists(env(), cls(), currentUser, str(added)); });
        EXPECT_TRUE(exists);
        jobject value = host.call([&] { return x.keyGetValue(env(), cls(), currentUser, str(added), str(s.text)); });
        EXPECT_EQ(pending(), "");
        ASSERT_TRUE(value != nullptr && host.isString(value));
        EXPECT_TRUE(host.utf16(static_cast<jstring>(value)) == s.text + u" data");
        jboolean deleted = host.call([&] {
            return x.keyDeleteValue(env(), cls(), currentUser, str(added), str(s.text), JNI_FALSE), JNI_TRUE;
        });
        EXPECT_TRUE(deleted);
        EXPECT_EQ(pending(), "");
        EXPECT_FALSE(host.call([&] { return x.keyHasValue(env(), cls(), currentUser, str(added), str(s.text)); }));
    }
    EXPECT_JNI_CLEAN(host);
}

// Text is stored as UTF-16 with its NUL: (length + 1) * 2 bytes.
TEST_F(Text, TextIsStoredAsUtf16WithItsNul) {
    support::ScratchKey scratch;
    const std::u16string key = utf16(scratch.path());
    for (jint type : {REG_SZ, REG_EXPAND_SZ}) {
        const std::u16string text = samples[3].text;
        host.call([&] { x.keySetValue(env(), cls(), currentUser, str(key), str(u"v"), type, str(text), JNI_FALSE); });
        EXPECT_EQ(pending(), "");
        HKEY opened = nullptr;
        ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, wide(key).c_str(), 0, KEY_READ, &opened), ERROR_SUCCESS);
        wchar_t data[64] = {};
        DWORD storedType = 0, size = sizeof data;
        EXPECT_EQ(RegQueryValueExW(opened, L"v", nullptr, &storedType, reinterpret_cast<BYTE*>(data), &size),
                  ERROR_SUCCESS);
        RegCloseKey(opened);
        EXPECT_EQ(storedType, static_cast<DWORD>(type));
        EXPECT_EQ(size, (text.size() + 1) * 2);
        EXPECT_TRUE(utf16(std::wstring(data)) == text);
    }
    EXPECT_JNI_CLEAN(host);
}

// Stored UTF-16 without its NUL, or with an odd byte count, ends at the last
// whole character of the stored bytes.
TEST_F(Text, StoredTextWithoutItsNulOrWithAnOddSizeEndsAtItsLastWholeCharacter) {
    support::ScratchKey scratch;
    const std::u16string key = utf16(scratch.path());
    const std::u16string text = u"\u00E9t\u00E9";
    std::vector<uint8_t> bytes(text.size() * 2);
    std::memcpy(bytes.data(), text.data(), bytes.size());
    struct Case {
        const char* what;
        std::vector<uint8_t> stored;
        std::u16string read;
    } cases[] = {
        {"no NUL", bytes, text},
        {"odd size", std::vector<uint8_t>(bytes.begin(), bytes.end() - 1), text.substr(0, 2)},
        {"one byte", {0x41}, u""},
    };
    HKEY opened = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, wide(key).c_str(), 0, KEY_ALL_ACCESS, &opened), ERROR_SUCCESS);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(RegSetValueExW(opened, L"v", 0, REG_SZ, c.stored.data(), static_cast<DWORD>(c.stored.size())),
                  ERROR_SUCCESS);
        jobject value = host.call([&] { return x.keyGetValue(env(), cls(), currentUser, str(key), str(u"v")); });
        EXPECT_EQ(pending(), "");
        ASSERT_TRUE(value != nullptr && host.isString(value));
        EXPECT_TRUE(host.utf16(static_cast<jstring>(value)) == c.read);
    }
    // Only text is ended so: the last byte of an odd-sized value of another type is data.
    const std::vector<uint8_t> odd = {9, 8, 7};
    ASSERT_EQ(RegSetValueExW(opened, L"b", 0, REG_BINARY, odd.data(), 3), ERROR_SUCCESS);
    jobject binary = host.call([&] { return x.keyGetValue(env(), cls(), currentUser, str(key), str(u"b")); });
    ASSERT_TRUE(binary != nullptr && host.isByteArray(binary));
    EXPECT_EQ(host.bytes(static_cast<jbyteArray>(binary)), odd);
    RegCloseKey(opened);
    EXPECT_JNI_CLEAN(host);
}

// The message of a refused text write is the system's own text, in UTF-16
// made modified UTF-8 for the JVM.
TEST_F(Text, ARefusedWriteRaisesTheSystemsOwnText) {
    support::ScratchKey scratch;
    const std::u16string key = utf16(scratch.path());
    const std::u16string longName(16384, u'n');
    HKEY opened = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, wide(key).c_str(), 0, KEY_ALL_ACCESS, &opened), ERROR_SUCCESS);
    const LSTATUS direct = RegSetValueExW(opened, wide(longName).c_str(), 0, REG_SZ,
                                          reinterpret_cast<const BYTE*>(L"t"), 4);
    RegCloseKey(opened);
    ASSERT_NE(direct, ERROR_SUCCESS);
    host.call([&] { x.keySetValue(env(), cls(), currentUser, str(key), str(longName), REG_SZ, str(u"t"), JNI_FALSE); });
    EXPECT_EQ(pending(), std::string(support::registryExceptionClass) + ": " + utf8(systemText(direct)));
    EXPECT_JNI_CLEAN(host);
}

// A string holding U+0000 would be cut there by every wide function: each
// method refuses it before any system call, with its answer for a name that
// Windows cannot take.
TEST_F(Text, AStringHoldingUPlus0000IsRefusedAsANameWindowsCannotTake) {
    support::ScratchKey scratch;
    const std::u16string base = utf16(scratch.path());
    const std::u16string cut = base + u"\\before";
    const std::string invalid = std::string(support::registryExceptionClass) + ": " + utf8(systemText(87));

    EXPECT_EQ(host.call([&] { return x.keyCreate(env(), cls(), currentUser, str(base + u"\\" + withNul)); }), 87);
    EXPECT_FALSE(scratch.exists("before"));
    EXPECT_FALSE(host.call([&] { return x.keyExists(env(), cls(), currentUser, str(base + u"\\" + withNul)); }));
    host.call([&] { x.keySetValue(env(), cls(), currentUser, str(base), str(withNul), REG_SZ, str(u"t"), JNI_FALSE); });
    EXPECT_EQ(pending(), invalid);
    host.call([&] { x.keySetValue(env(), cls(), currentUser, str(base), str(u"v"), REG_SZ, str(withNul), JNI_FALSE); });
    EXPECT_EQ(pending(), invalid);
    EXPECT_FALSE(scratch.hasRaw("before"));
    EXPECT_FALSE(scratch.hasRaw("v"));
    SetEnvironmentVariableW(L"before", L"set");
    EXPECT_EQ(host.call([&] { return x.getEnvironmentVariable(env(), cls(), str(withNul)); }), nullptr);
    SetEnvironmentVariableW(L"before", nullptr);

    const std::u16string pipe = u"\\\\.\\pipe\\orviwin-text-" + utf16(std::to_string(GetCurrentProcessId()));
    HANDLE served = CreateNamedPipeW(wide(pipe).c_str(), PIPE_ACCESS_DUPLEX, PIPE_TYPE_MESSAGE, 4, 512, 512, 0, nullptr);
    ASSERT_NE(served, INVALID_HANDLE_VALUE);
    EXPECT_EQ(host.call([&] { return x.createNamedPipe(env(), cls(), str(pipe + withNul), 3, 0, 4, 512, 512); }), -1);
    EXPECT_EQ(host.call([&] { return x.createFile(env(), cls(), str(pipe + withNul), GENERIC_READ | GENERIC_WRITE); }),
              -1);
    EXPECT_FALSE(host.call([&] { return x.waitForPipe(env(), cls(), str(pipe + withNul), 0); }));
    CloseHandle(served);

    EXPECT_EQ(host.call([&] { return x.createWindow(env(), cls(), str(withNul), str(u"orviwin-text"), 0, 0, 0, 0, 1, 1); }),
              0);
    wchar_t directory[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, directory);
    const std::u16string link = utf16(std::wstring(directory)) + u"orviwin-text.lnk";
    for (int field = 0; field < 5; ++field) {
        SCOPED_TRACE(field);
        auto text = [&](int index, const std::u16string& plain) { return str(index == field ? plain + withNul : plain); };
        jint result = host.call([&] {
            return x.winCreateShortcut(env(), cls(), text(0, u"C:\\windows\\notepad.exe"), text(1, u"/a"),
                                       text(2, link), text(3, u"d"), text(4, u"C:\\windows"), 1);
        });
        EXPECT_EQ(result, 87);
        EXPECT_EQ(GetFileAttributesW(wide(link).c_str()), INVALID_FILE_ATTRIBUTES);
    }
    EXPECT_JNI_CLEAN(host);
}

// A variable set with SetEnvironmentVariableW is found by the same Java string.
TEST_F(Text, EnvironmentVariablesAreFoundByTheSameString) {
    for (const Sample& s : samples) {
        SCOPED_TRACE(s.what);
        const std::u16string name = u"ORVIWIN " + s.text;
        ASSERT_TRUE(SetEnvironmentVariableW(wide(name).c_str(), wide(s.text + u" value").c_str()));
        jstring value = host.call([&] { return x.getEnvironmentVariable(env(), cls(), str(name)); });
        ASSERT_NE(value, nullptr);
        EXPECT_TRUE(host.utf16(value) == s.text + u" value");
        SetEnvironmentVariableW(wide(name).c_str(), nullptr);
    }
    EXPECT_JNI_CLEAN(host);
}

// A window's title and class, read back with GetWindowTextW and GetClassNameW.
TEST_F(Text, WindowTitlesAndClassesAreTheStrings) {
    for (const Sample& s : samples) {
        SCOPED_TRACE(s.what);
        const std::u16string className = u"orviwin-text " + s.text;
        jint window = host.call([&] {
            return x.createWindow(env(), cls(), str(s.text), str(className), 0, 0, 10, 10, 100, 50);
        });
        ASSERT_NE(window, 0);
        HWND handle = reinterpret_cast<HWND>(static_cast<intptr_t>(window));
        wchar_t title[64] = {}, registered[64] = {};
        GetWindowTextW(handle, title, 64);
        GetClassNameW(handle, registered, 64);
        EXPECT_TRUE(utf16(std::wstring(title)) == s.text);
        EXPECT_TRUE(utf16(std::wstring(registered)) == className);
        host.call([&] { x.destroyWindow(env(), cls(), window); });
    }
    EXPECT_JNI_CLEAN(host);
}

// A pipe served under a name beyond ASCII is opened by a plain client with the
// wide name, and a pipe the client serves is opened by the DLL.
TEST_F(Text, PipesAreFoundByTheirWideNames) {
    for (const Sample& s : samples) {
        SCOPED_TRACE(s.what);
        const std::u16string name =
            u"\\\\.\\pipe\\orviwin " + utf16(std::to_string(GetCurrentProcessId())) + u" " + s.text;
        jint served = host.call([&] { return x.createNamedPipe(env(), cls(), str(name), 3, 4, 512, 512, 0); });
        ASSERT_NE(served, -1);
        EXPECT_TRUE(host.call([&] { return x.waitForPipe(env(), cls(), str(name), 0); }));
        HANDLE client = CreateFileW(wide(name).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        EXPECT_NE(client, INVALID_HANDLE_VALUE);
        DWORD written = 0;
        EXPECT_TRUE(WriteFile(client, "hello", 5, &written, nullptr));
        jbyteArray buffer = host.byteArray(std::vector<uint8_t>(8));
        EXPECT_EQ(host.call([&] { return x.read(env(), cls(), served, buffer, 8); }), 5);
        CloseHandle(client);
        host.call([&] { return x.closeHandle(env(), cls(), served); });

        HANDLE server = CreateNamedPipeW(wide(name).c_str(), PIPE_ACCESS_DUPLEX, PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE,
                                         1, 512, 512, 0, nullptr);
        ASSERT_NE(server, INVALID_HANDLE_VALUE);
        jint opened = host.call([&] { return x.createFile(env(), cls(), str(name), GENERIC_READ | GENERIC_WRITE); });
        EXPECT_NE(opened, -1);
        host.call([&] { return x.closeHandle(env(), cls(), opened); });
        CloseHandle(server);
    }
    EXPECT_JNI_CLEAN(host);
}

// The default DLL: the modified UTF-8 bytes reach the ANSI functions as they
// are, so a name beyond ASCII is found again by the same string, and Windows
// sees its bytes as ANSI characters.
TEST(DefaultText, NamesBeyondAsciiAreTheirModifiedUtf8Bytes) {
    if (unicodeBuild()) {
        GTEST_SKIP() << "the default DLL's cases";
    }
    const exports::Natives& x = support::natives();
    jnihost::Env host;
    support::ScratchKey scratch;
    const std::u16string key = utf16(scratch.path()) + u"\\Zo\u00EB";
    EXPECT_EQ(host.call([&] { return x.keyCreate(host.env(), host.declaringClass(), currentUser, host.string(key)); }), 0);
    EXPECT_TRUE(scratch.exists("Zo\xC3\xAB"));
    EXPECT_TRUE(host.call([&] { return x.keyExists(host.env(), host.declaringClass(), currentUser, host.string(key)); }));
    EXPECT_EQ(std::count(host.jniLog().begin(), host.jniLog().end(), "GetStringUTFRegion"), 1);
    EXPECT_JNI_CLEAN(host);
}

} // namespace
