// TerminalServer: whether the machine is a terminal server, and the session
// identifier and client name from the terminal-services entry resolved at load.
#include "bridge/bridge.h"
#include "bridge/load.h"
#include "bridge/owner.h"
#include "session/version.h"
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

// A buffer the session query handed out, given back to the module it came from.
struct WtsMemoryTraits {
    using Handle = Text*;
    static void release(Text* buffer) {
        if (wtsFreeMemory != nullptr) {
            wtsFreeMemory(buffer);
        }
    }
};
using WtsBuffer = Owner<WtsMemoryTraits>;

// Opens a subkey with RegOpenKeyA; a failed open leaves the key empty.
bool openSubKey(HKEY parent, const char* name, RegistryKey& key) {
    HKEY opened = nullptr;
    if (RegOpenKeyA(parent, name, &opened) != ERROR_SUCCESS) {
        return false;
    }
    key.adopt(opened);
    return true;
}

// NT 4 and earlier: the first entry of the ProductSuite multi-string.
bool registryNamesTerminalServer() {
    // One zero byte beyond what the query may fill, so that a value filling all
    // 255 bytes still ends inside the buffer.
    char suite[productSuiteBytes + 1] = {};
    {
        // Declared outermost first: they close in reverse order.
        RegistryKey system;
        RegistryKey currentControlSet;
        RegistryKey control;
        RegistryKey productOptions;
        if (openSubKey(HKEY_LOCAL_MACHINE, "SYSTEM", system) &&
            openSubKey(system.get(), "CurrentControlSet", currentControlSet) &&
            openSubKey(currentControlSet.get(), "Control", control) &&
            openSubKey(control.get(), "ProductOptions", productOptions)) {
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

// Asks the resolved entry about the current session; the buffer it hands out
// goes back to the same module when `buffer` lets go of it.
BOOL querySession(WTS_INFO_CLASS infoClass, WtsBuffer& buffer, DWORD& bytes) {
    return wtsQuerySessionInformation(WTS_CURRENT_SERVER_HANDLE, WTS_CURRENT_SESSION, infoClass, buffer.out(), &bytes);
}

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
    // 1. The process's session from the kernel: the answer of the session
    // query on Windows, without a round trip to the terminal services, and
    // also where their library cannot tell (Wine's).
    DWORD ownSession = 0;
    if (processIdToSessionId != nullptr && processIdToSessionId(GetCurrentProcessId(), &ownSession)) {
        return unsignedToJava(ownSession);
    }
    // 2. Else the terminal-services query.
    if (wtsQuerySessionInformation == nullptr) {
        return 0;
    }
    WtsBuffer buffer;
    DWORD bytes = 0;
    DWORD sessionId = 0;
    // The identifier is read only when the query handed back all four bytes of it.
    if (querySession(WTSSessionId, buffer, bytes) && buffer && bytes >= sizeof sessionId) {
        std::memcpy(&sessionId, buffer.get(), sizeof sessionId);
    }
    return unsignedToJava(sessionId);
}

JNIEXPORT jstring JNICALL Java_com_orvi_nalt_pemra_common_win32_TerminalServer_getClientName(JNIEnv* env, jclass) {
    if (wtsQuerySessionInformation == nullptr) {
        return nullptr;
    }
    WtsBuffer buffer;
    DWORD bytes = 0;
    // Whatever the status, a name is made only from a buffer that came back.
    querySession(WTSClientName, buffer, bytes);
    if (!buffer) {
        return nullptr;
    }
    // The name ends at its NUL or at the byte count, whichever comes first (half
    // a character at the end of the count is not read); an empty name (a count
    // that holds only the NUL) is no name.
    const size_t length = textLength(buffer.get(), bytes / sizeof(Text));
    if (length == 0) {
        return nullptr;
    }
    if (length < bytes / sizeof(Text)) {
        return newJavaString(env, buffer.get());
    }
    MallocBuffer terminated;
    if (!allocate(terminated, (length + 1) * sizeof(Text))) {
        return nullptr;
    }
    std::memcpy(terminated.get(), buffer.get(), length * sizeof(Text));
    textIn(terminated.get())[length] = 0;
    return newJavaString(env, textIn(terminated.get()));
}
