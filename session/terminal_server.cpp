// TerminalServer: whether the machine is a terminal server, and the session
// identifier and client name from the terminal-services entry resolved at load.
#include "session/heap_buffer.h"
#include "session/version.h"

#include "bridge/bridge.h"
#include "bridge/load.h"
#include "com_orvi_nalt_pemra_common_win32_TerminalServer.h"

#include <cstdio>
#include <cstring>

namespace orviwin {

static_assert(sizeof(OSVERSIONINFOA) == 148, "version record of the version query");
static_assert(sizeof(OSVERSIONINFOEXA) == 156, "version record of the verification");

int describeWindowsVersion(char* versionText, char* familyName) {
    if (versionText == nullptr || familyName == nullptr) {
        return -1;
    }
    OSVERSIONINFOA info = {};
    info.dwOSVersionInfoSize = sizeof info;
    if (!GetVersionExA(&info)) {
        return -2;
    }
    wsprintfA(versionText, "%d.%d", static_cast<int>(info.dwMajorVersion),
                  static_cast<int>(info.dwMinorVersion));
    // A family, not a release: every NT from major version 5 on is "Windows 2000".
    const char* family = nullptr;
    switch (info.dwPlatformId) {
    case VER_PLATFORM_WIN32_NT:
        family = info.dwMajorVersion <= 4 ? "Windows NT" : "Windows 2000";
        break;
    case VER_PLATFORM_WIN32s:
        family = "Win32s on Windows 3.1";
        break;
    case VER_PLATFORM_WIN32_WINDOWS:
        family = "Windows 95";
        break;
    default:
        break;
    }
    if (family != nullptr) {
        wsprintfA(familyName, "%s", family);
    }
    return 0;
}

namespace {

constexpr DWORD productSuiteBytes = 255;

// A key opened with RegOpenKeyA, closed when it goes out of scope.
class OpenedKey {
public:
    OpenedKey() = default;
    OpenedKey(const OpenedKey&) = delete;
    OpenedKey& operator=(const OpenedKey&) = delete;
    ~OpenedKey() {
        if (key_ != nullptr) {
            RegCloseKey(key_);
        }
    }

    bool open(HKEY parent, const char* name) {
        HKEY opened = nullptr;
        if (RegOpenKeyA(parent, name, &opened) != ERROR_SUCCESS) {
            return false;
        }
        key_ = opened;
        return true;
    }

    HKEY get() const { return key_; }

private:
    HKEY key_ = nullptr;
};

// NT 4 and earlier: the first entry of the ProductSuite multi-string.
bool registryNamesTerminalServer() {
    // One zero byte beyond what the query may fill, so that a value filling all
    // 255 bytes still ends inside the buffer.
    char suite[productSuiteBytes + 1] = {};
    {
        // Declared outermost first: they close in reverse order.
        OpenedKey system;
        OpenedKey currentControlSet;
        OpenedKey control;
        OpenedKey productOptions;
        if (system.open(HKEY_LOCAL_MACHINE, "SYSTEM") && currentControlSet.open(system.get(), "CurrentControlSet") &&
            control.open(currentControlSet.get(), "Control") && productOptions.open(control.get(), "ProductOptions")) {
            DWORD bytes = productSuiteBytes;
            RegQueryValueExA(productOptions.get(), "ProductSuite", nullptr, nullptr, reinterpret_cast<BYTE*>(suite),
                             &bytes);
        }
    }
    return std::strcmp(suite, "Terminal Server") == 0;
}

// NT 5 and later: ask the system to verify the terminal suite. Both functions
// are looked up at call time, in modules that every process has loaded.
bool verificationFindsTerminalSuite() {
    HMODULE ntdll = GetModuleHandleA("ntdll.dll");
    if (ntdll == nullptr) {
        return false;
    }
    auto setConditionMask = procAddress<decltype(&VerSetConditionMask)>(ntdll, "VerSetConditionMask");
    if (setConditionMask == nullptr) {
        return false;
    }
    ULONGLONG conditionMask = setConditionMask(0, VER_SUITENAME, VER_AND);
    HMODULE kernel32 = GetModuleHandleA("KERNEL32.DLL");
    if (kernel32 == nullptr) {
        return false;
    }
    auto verifyVersionInfo = procAddress<decltype(&VerifyVersionInfoA)>(kernel32, "VerifyVersionInfoA");
    if (verifyVersionInfo == nullptr) {
        return false;
    }
    OSVERSIONINFOEXA record = {};
    record.dwOSVersionInfoSize = sizeof record;
    record.wSuiteMask = VER_SUITE_TERMINAL;
    return verifyVersionInfo(&record, VER_SUITENAME, conditionMask) == 1;
}

// A buffer that the session query allocated, given back to the same module.
class SessionInformation {
public:
    SessionInformation() = default;
    SessionInformation(const SessionInformation&) = delete;
    SessionInformation& operator=(const SessionInformation&) = delete;
    ~SessionInformation() {
        if (buffer_ != nullptr && wtsFreeMemory != nullptr) {
            wtsFreeMemory(buffer_);
        }
    }

    // Only called when the entry is resolved.
    BOOL query(WTS_INFO_CLASS infoClass) {
        return wtsQuerySessionInformation(WTS_CURRENT_SERVER_HANDLE, WTS_CURRENT_SESSION, infoClass, &buffer_,
                                          &bytes_);
    }

    const char* buffer() const { return buffer_; }
    DWORD bytes() const { return bytes_; }

private:
    LPSTR buffer_ = nullptr;
    DWORD bytes_ = 0;
};

} // namespace
} // namespace orviwin

using namespace orviwin;

JNIEXPORT jboolean JNICALL Java_com_orvi_nalt_pemra_common_win32_TerminalServer_isTerminalServer(JNIEnv*, jclass) {
    char versionText[versionDescriptionSize] = {};
    char familyName[versionDescriptionSize] = {};
    // A failure leaves the family name empty, which names no route.
    describeWindowsVersion(versionText, familyName);
    bool terminalServer = false;
    if (std::strcmp(familyName, "Windows NT") == 0) {
        terminalServer = registryNamesTerminalServer();
    } else if (std::strcmp(familyName, "Windows 2000") == 0) {
        terminalServer = verificationFindsTerminalSuite();
    }
    return terminalServer ? JNI_TRUE : JNI_FALSE;
}

JNIEXPORT jlong JNICALL Java_com_orvi_nalt_pemra_common_win32_TerminalServer_getSessionId(JNIEnv*, jclass) {
    if (wtsQuerySessionInformation == nullptr) {
        return 0;
    }
    SessionInformation information;
    DWORD sessionId = 0;
    // The identifier is read only when the query handed back all four bytes of it.
    if (information.query(WTSSessionId) && information.buffer() != nullptr &&
        information.bytes() >= sizeof sessionId) {
        std::memcpy(&sessionId, information.buffer(), sizeof sessionId);
    }
    return unsignedToJava(sessionId);
}

JNIEXPORT jstring JNICALL Java_com_orvi_nalt_pemra_common_win32_TerminalServer_getClientName(JNIEnv* env, jclass) {
    if (wtsQuerySessionInformation == nullptr) {
        return nullptr;
    }
    SessionInformation information;
    // Whatever the status, a name is made only from a buffer that came back.
    information.query(WTSClientName);
    if (information.buffer() == nullptr) {
        return nullptr;
    }
    // The name ends at its zero byte or at the byte count, whichever comes first;
    // an empty name (the count of 1 is only its zero byte) is no name.
    const size_t length = strnlen(information.buffer(), information.bytes());
    if (length == 0) {
        return nullptr;
    }
    if (length < information.bytes()) {
        return env->NewStringUTF(information.buffer());
    }
    HeapBuffer terminated;
    if (!terminated.allocate(static_cast<DWORD>(length + 1))) {
        return nullptr;
    }
    std::memcpy(terminated.get(), information.buffer(), length);
    terminated.get()[length] = '\0';
    return env->NewStringUTF(terminated.get());
}
