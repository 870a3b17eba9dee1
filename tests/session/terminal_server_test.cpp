// isTerminalServer under one Windows version. This source is built once per
// version, each executable under its own name, which Wine's AppDefaults give
// that version; ORVIWIN_WINE_VERSION, ORVIWIN_PLATFORM, ORVIWIN_MAJOR and
// ORVIWIN_MINOR say which.
#include "handles.h"
#include "import_hook.h"
#include "product_options.h"
#include "support.h"

#include "com_orvi_nalt_pemra_common_win32_TerminalServer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

enum class Route { None, Registry, Verification };

constexpr Route expectedRoute = ORVIWIN_PLATFORM != 2 ? Route::None
                                : ORVIWIN_MAJOR <= 4  ? Route::Registry
                                                      : Route::Verification;

// What the library asked of the system during one call, in order.
std::vector<std::string> events;
std::map<HKEY, std::string> keyNames;

decltype(&RegOpenKeyA) realOpen;
decltype(&RegQueryValueExA) realQuery;
decltype(&RegCloseKey) realClose;
decltype(&GetModuleHandleA) realModule;
decltype(&GetProcAddress) realLookup;
decltype(&VerifyVersionInfoA) realVerify;

struct Verification {
    OSVERSIONINFOEXA record;
    DWORD typeMask;
    DWORDLONG conditionMask;
    BOOL answer;
};
std::vector<Verification> verifications;

std::string keyName(HKEY key) {
    if (key == HKEY_LOCAL_MACHINE) {
        return "HKEY_LOCAL_MACHINE";
    }
    auto found = keyNames.find(key);
    return found == keyNames.end() ? "unknown key" : found->second;
}

LONG WINAPI recordOpen(HKEY parent, LPCSTR name, PHKEY result) {
    LONG status = realOpen(parent, name, result);
    events.push_back("open " + keyName(parent) + "\\" + name + (status == ERROR_SUCCESS ? "" : " failed"));
    if (status == ERROR_SUCCESS) {
        keyNames[*result] = name;
    }
    return status;
}

LONG WINAPI recordQuery(HKEY key, LPCSTR name, LPDWORD reserved, LPDWORD type, LPBYTE data, LPDWORD bytes) {
    std::string event = "query " + keyName(key) + "\\" + name;
    event += " bytes " + (bytes == nullptr ? std::string("none") : std::to_string(*bytes));
    if (reserved != nullptr) {
        event += " reserved";
    }
    if (type != nullptr) {
        event += " type";
    }
    if (data == nullptr) {
        event += " no buffer";
    }
    events.push_back(event);
    return realQuery(key, name, reserved, type, data, bytes);
}

LONG WINAPI recordClose(HKEY key) {
    events.push_back("close " + keyName(key));
    keyNames.erase(key);
    return realClose(key);
}

BOOL WINAPI recordVerify(LPOSVERSIONINFOEXA record, DWORD typeMask, DWORDLONG conditionMask) {
    BOOL answer = realVerify(record, typeMask, conditionMask);
    verifications.push_back({*record, typeMask, conditionMask, answer});
    return answer;
}

HMODULE WINAPI recordModule(LPCSTR name) {
    events.push_back(std::string("module ") + (name == nullptr ? "null" : name));
    return realModule(name);
}

FARPROC WINAPI recordLookup(HMODULE module, LPCSTR name) {
    if (HIWORD(reinterpret_cast<ULONG_PTR>(name)) == 0) {
        events.push_back("lookup by ordinal");
        return realLookup(module, name);
    }
    events.push_back(std::string("lookup ") + name);
    FARPROC found = realLookup(module, name);
    if (found != nullptr && std::strcmp(name, "VerifyVersionInfoA") == 0) {
        realVerify = reinterpret_cast<decltype(&VerifyVersionInfoA)>(reinterpret_cast<void*>(found));
        return reinterpret_cast<FARPROC>(reinterpret_cast<void*>(recordVerify));
    }
    return found;
}

// The library's imports, recorded for as long as the object lives.
class Recording {
public:
    explicit Recording(HMODULE library)
        : open_(library, "advapi32.dll", "RegOpenKeyA", reinterpret_cast<void*>(recordOpen)),
          query_(library, "advapi32.dll", "RegQueryValueExA", reinterpret_cast<void*>(recordQuery)),
          close_(library, "advapi32.dll", "RegCloseKey", reinterpret_cast<void*>(recordClose)),
          module_(library, "kernel32.dll", "GetModuleHandleA", reinterpret_cast<void*>(recordModule)),
          lookup_(library, "kernel32.dll", "GetProcAddress", reinterpret_cast<void*>(recordLookup)) {
        realOpen = reinterpret_cast<decltype(realOpen)>(open_.original());
        realQuery = reinterpret_cast<decltype(realQuery)>(query_.original());
        realClose = reinterpret_cast<decltype(realClose)>(close_.original());
        realModule = reinterpret_cast<decltype(realModule)>(module_.original());
        realLookup = reinterpret_cast<decltype(realLookup)>(lookup_.original());
        events.clear();
        keyNames.clear();
        verifications.clear();
    }

    bool complete() const {
        return realOpen != nullptr && realQuery != nullptr && realClose != nullptr && realModule != nullptr &&
               realLookup != nullptr;
    }

private:
    session::ImportHook open_, query_, close_, module_, lookup_;
};

const char* const terminalServerClass = "com/orvi/nalt/pemra/common/win32/TerminalServer";

decltype(Java_com_orvi_nalt_pemra_common_win32_TerminalServer_isTerminalServer)* isTerminalServer() {
    return support::exported<decltype(Java_com_orvi_nalt_pemra_common_win32_TerminalServer_isTerminalServer)>(
        terminalServerClass, "isTerminalServer", 8);
}

TEST(WindowsVersion, IsTheOneThisExecutableIsNamedFor) {
    OSVERSIONINFOA info = {};
    info.dwOSVersionInfoSize = sizeof info;
    ASSERT_TRUE(GetVersionExA(&info));
    EXPECT_EQ(info.dwPlatformId, DWORD{ORVIWIN_PLATFORM}) << "Wine's AppDefaults Version " << ORVIWIN_WINE_VERSION;
    EXPECT_EQ(info.dwMajorVersion, DWORD{ORVIWIN_MAJOR});
    EXPECT_EQ(info.dwMinorVersion, DWORD{ORVIWIN_MINOR});
}

// How the ProductOptions key is set up, and the registry route's answer for it.
struct SuiteCase {
    const char* name;
    enum { Suite, NoValue, NoKey } setup;
    std::string suite; // the stored multi-string, zero bytes included
    bool registryAnswer;
};

const SuiteCase suiteCases[] = {
    {"Terminal Server alone", SuiteCase::Suite, std::string("Terminal Server\0\0", 17), true},
    {"Terminal Server second", SuiteCase::Suite, std::string("Small Business\0Terminal Server\0\0", 32), false},
    {"Terminal Server first of two", SuiteCase::Suite, std::string("Terminal Server\0Small Business\0\0", 32), true},
    {"lower case", SuiteCase::Suite, std::string("terminal server\0\0", 17), false},
    {"a longer name", SuiteCase::Suite, std::string("Terminal Servers\0\0", 18), false},
    // 255 bytes without a zero: the comparison must stop inside the buffer.
    {"filling the buffer", SuiteCase::Suite, "Terminal Server" + std::string(240, 'X'), false},
    {"no ProductSuite value", SuiteCase::NoValue, "", false},
    {"no ProductOptions key", SuiteCase::NoKey, "", false},
};

std::vector<std::string> expectedEvents(const SuiteCase& suiteCase) {
    switch (expectedRoute) {
    case Route::None:
        return {};
    case Route::Verification:
        return {"module ntdll.dll", "lookup VerSetConditionMask", "module KERNEL32.DLL", "lookup VerifyVersionInfoA"};
    case Route::Registry:
        break;
    }
    const std::string machine = "open HKEY_LOCAL_MACHINE\\SYSTEM";
    if (suiteCase.setup == SuiteCase::NoKey) {
        return {machine,
                "open SYSTEM\\CurrentControlSet",
                "open CurrentControlSet\\Control",
                "open Control\\ProductOptions failed",
                "close Control",
                "close CurrentControlSet",
                "close SYSTEM"};
    }
    return {machine,
            "open SYSTEM\\CurrentControlSet",
            "open CurrentControlSet\\Control",
            "open Control\\ProductOptions",
            "query ProductOptions\\ProductSuite bytes 255",
            "close ProductOptions",
            "close Control",
            "close CurrentControlSet",
            "close SYSTEM"};
}

TEST(IsTerminalServer, ByProductSuite) {
    auto function = isTerminalServer();
    ASSERT_NE(function, nullptr);
    jnihost::Env host;
    for (const SuiteCase& suiteCase : suiteCases) {
        SCOPED_TRACE(std::string(ORVIWIN_WINE_VERSION) + ", " + suiteCase.name);
        session::ProductOptions productOptions;
        switch (suiteCase.setup) {
        case SuiteCase::Suite:
            productOptions.setSuite(suiteCase.suite);
            break;
        case SuiteCase::NoValue:
            productOptions.removeSuite();
            break;
        case SuiteCase::NoKey:
            productOptions.removeKey();
            break;
        }
        const support::HandleSet keysBefore = support::liveHandles("Key");
        jboolean answer;
        {
            Recording recording(support::library().handle());
            ASSERT_TRUE(recording.complete());
            answer = host.call([&] { return function(host.env(), host.declaringClass()); });
        }
        EXPECT_EQ(support::liveHandles("Key"), keysBefore) << "a key was left open";
        EXPECT_EQ(events, expectedEvents(suiteCase));
        EXPECT_TRUE(host.jniLog().empty());
        EXPECT_JNI_CLEAN(host);
        if (expectedRoute == Route::Registry) {
            EXPECT_EQ(answer, suiteCase.registryAnswer ? JNI_TRUE : JNI_FALSE);
        } else if (expectedRoute == Route::Verification) {
            // The answer is the system's verification of the terminal suite,
            // whatever the registry says.
            ASSERT_EQ(verifications.size(), 1u);
            EXPECT_EQ(answer, verifications[0].answer == 1 ? JNI_TRUE : JNI_FALSE);
        } else {
            EXPECT_EQ(answer, JNI_FALSE);
        }
    }
}

// Versions no Wine setting gives, reported to the DLL by a stand-in GetVersionExA.
BOOL versionSucceeds;
OSVERSIONINFOA versionReported;
DWORD versionAskedSize;

BOOL WINAPI standInVersion(LPOSVERSIONINFOA info) {
    versionAskedSize = info->dwOSVersionInfoSize;
    if (!versionSucceeds) {
        return FALSE;
    }
    info->dwMajorVersion = versionReported.dwMajorVersion;
    info->dwMinorVersion = versionReported.dwMinorVersion;
    info->dwPlatformId = versionReported.dwPlatformId;
    return TRUE;
}

TEST(IsTerminalServer, ByReportedVersion) {
    if (std::strcmp(ORVIWIN_WINE_VERSION, "nt40") != 0) {
        GTEST_SKIP() << "run once, in the nt40 executable";
    }
    struct VersionCase {
        const char* name;
        BOOL succeeds;
        DWORD platform;
        DWORD major;
        Route route;
    };
    const VersionCase cases[] = {
        {"no version", FALSE, 0, 0, Route::None},
        {"platform 3", TRUE, 3, 5, Route::None},
        {"NT 3", TRUE, 2, 3, Route::Registry},
        // The major version counts as unsigned.
        {"NT major 0xFFFFFFFF", TRUE, 2, 0xFFFFFFFFu, Route::Verification},
    };
    auto function = isTerminalServer();
    ASSERT_NE(function, nullptr);
    jnihost::Env host;
    session::ProductOptions productOptions;
    productOptions.setSuite(std::string("Terminal Server\0\0", 17));
    for (const VersionCase& c : cases) {
        SCOPED_TRACE(c.name);
        versionSucceeds = c.succeeds;
        versionReported = {};
        versionReported.dwPlatformId = c.platform;
        versionReported.dwMajorVersion = c.major;
        versionAskedSize = 0;
        session::ImportHook version(support::library().handle(), "kernel32.dll", "GetVersionExA",
                                    reinterpret_cast<void*>(standInVersion));
        ASSERT_NE(version.original(), nullptr);
        jboolean answer;
        {
            Recording recording(support::library().handle());
            ASSERT_TRUE(recording.complete());
            answer = host.call([&] { return function(host.env(), host.declaringClass()); });
        }
        EXPECT_EQ(versionAskedSize, 148u);
        switch (c.route) {
        case Route::None:
            EXPECT_TRUE(events.empty()) << support::joined(events);
            EXPECT_EQ(answer, JNI_FALSE);
            break;
        case Route::Registry:
            ASSERT_FALSE(events.empty());
            EXPECT_EQ(events[0], "open HKEY_LOCAL_MACHINE\\SYSTEM");
            EXPECT_EQ(answer, JNI_TRUE);
            break;
        case Route::Verification:
            ASSERT_FALSE(events.empty());
            EXPECT_EQ(events[0], "module ntdll.dll");
            ASSERT_EQ(verifications.size(), 1u);
            EXPECT_EQ(answer, verifications[0].answer == 1 ? JNI_TRUE : JNI_FALSE);
            break;
        }
        EXPECT_JNI_CLEAN(host);
    }
}

TEST(IsTerminalServer, VerifiesTheTerminalSuiteAlone) {
    if (expectedRoute != Route::Verification) {
        GTEST_SKIP() << ORVIWIN_WINE_VERSION << " takes no verification";
    }
    auto function = isTerminalServer();
    ASSERT_NE(function, nullptr);
    jnihost::Env host;
    {
        Recording recording(support::library().handle());
        ASSERT_TRUE(recording.complete());
        host.call([&] { return function(host.env(), host.declaringClass()); });
    }
    ASSERT_EQ(verifications.size(), 1u);
    const Verification& verification = verifications[0];
    OSVERSIONINFOEXA expected = {};
    expected.dwOSVersionInfoSize = 156;
    expected.wSuiteMask = VER_SUITE_TERMINAL;
    EXPECT_EQ(std::memcmp(&verification.record, &expected, sizeof expected), 0)
        << "size " << verification.record.dwOSVersionInfoSize << ", suite mask " << verification.record.wSuiteMask;
    EXPECT_EQ(verification.typeMask, DWORD{VER_SUITENAME});
    EXPECT_EQ(verification.conditionMask, VerSetConditionMask(0, VER_SUITENAME, VER_AND));
    // Wine verifies no terminal suite on any NT version it emulates, so only
    // the false answer of this route can be seen here.
    EXPECT_EQ(verification.answer, FALSE);
}

} // namespace
