// isTerminalServer under one Windows version. This source is built once per
// version, each executable under its own name, which Wine's AppDefaults give
// that version; ORVIWIN_WINE_VERSION, ORVIWIN_PLATFORM, ORVIWIN_MAJOR and
// ORVIWIN_MINOR say which.
#include "handles.h"
#include "import_patch.h"
#include "product_options.h"
#include "support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <type_traits>
#include <vector>

namespace {

// The ways the function can reach its answer: false without asking the system, from the
// ProductSuite registry value, or from VerifyVersionInfoA.
enum class Route { None, Registry, Verification };

// Platform 2 is the NT family. Windows 95 reports platform 1 and gives None, NT 4.0 gives
// Registry, and Windows 2000, which is 5.0, gives Verification.
constexpr Route expectedRoute = ORVIWIN_PLATFORM != 2 ? Route::None
                                : ORVIWIN_MAJOR <= 4  ? Route::Registry
                                                      : Route::Verification;

// What the library asked of the system during one call. Keys are named by
// their full path, so that how the path is walked does not matter.
struct Asked {
    std::vector<std::string> opened;      // keys opened, each by its full path
    std::vector<std::string> failedOpens; // full paths that could not be opened
    std::vector<std::string> closed;      // keys closed, full paths
    int strayCloses = 0;                  // closes of a handle this call did not open
    std::vector<std::string> queries;     // "<key>\<value> bytes N", and how it was asked
    std::set<std::string> lookups;        // "ntdll.dll!VerSetConditionMask", module in lower case
    bool empty() const {
        return opened.empty() && failedOpens.empty() && closed.empty() && strayCloses == 0 && queries.empty() &&
               lookups.empty();
    }
};
// The replacement functions are plain function pointers with no object behind them, so they record
// into globals. Each Recording clears these when it starts, and they stay readable after it ends.
Asked asked;
// Holds the keys that are open at the moment. Closing removes the entry, so a handle value the
// system uses again is not taken for the old key.
std::map<HKEY, std::string> openKeys;
std::map<HMODULE, std::string> moduleNames;

// The real functions, which the replacements call on to. Recording fills in the first five;
// realVerify is set by recordLookup when the library looks that function up.
decltype(&RegOpenKeyA) realOpen;
decltype(&RegQueryValueExA) realQuery;
decltype(&RegCloseKey) realClose;
decltype(&GetModuleHandleA) realModule;
decltype(&GetProcAddress) realLookup;
decltype(&VerifyVersionInfoA) realVerify;

// The record is stored by value, because the library's own structure may be gone by the time a
// test examines it.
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
    auto found = openKeys.find(key);
    // A handle that was not opened through recordOpen, other than HKEY_LOCAL_MACHINE, shows up
    // under this text and so makes the path comparisons fail.
    return found == openKeys.end() ? "unknown key" : found->second;
}

LONG WINAPI recordOpen(HKEY parent, LPCSTR name, PHKEY result) {
    LONG status = realOpen(parent, name, result);
    // The path is built on the parent's, so opening SYSTEM and then a subkey of it records the
    // same final path as opening both in one call.
    const std::string path = keyName(parent) + "\\" + name;
    if (status == ERROR_SUCCESS) {
        asked.opened.push_back(path);
        openKeys[*result] = path;
    } else {
        asked.failedOpens.push_back(path);
    }
    return status;
}

LONG WINAPI recordQuery(HKEY key, LPCSTR name, LPDWORD reserved, LPDWORD type, LPBYTE data, LPDWORD bytes) {
    std::string query = keyName(key) + "\\" + name;
    // The size is read before the real call, which overwrites it with the length of the data. A
    // call with a 255-byte buffer and null for reserved and type gives just "bytes 255" after the
    // value's path.
    query += " bytes " + (bytes == nullptr ? std::string("none") : std::to_string(*bytes));
    if (reserved != nullptr) {
        query += " reserved";
    }
    if (type != nullptr) {
        query += " type";
    }
    if (data == nullptr) {
        query += " no buffer";
    }
    asked.queries.push_back(query);
    return realQuery(key, name, reserved, type, data, bytes);
}

LONG WINAPI recordClose(HKEY key) {
    auto found = openKeys.find(key);
    if (found == openKeys.end()) {
        // A second close of the same key lands here too, since the first one removed its entry.
        ++asked.strayCloses;
    } else {
        asked.closed.push_back(found->second);
        // The erase comes after the path has been copied, because found->second dies with the
        // entry. The real close still follows, so the handle count stays true.
        openKeys.erase(found);
    }
    return realClose(key);
}

// This one is not patched into the import table: recordLookup hands it out in place of the address
// the library asked for.
BOOL WINAPI recordVerify(LPOSVERSIONINFOEXA record, DWORD typeMask, DWORDLONG conditionMask) {
    BOOL answer = realVerify(record, typeMask, conditionMask);
    verifications.push_back({*record, typeMask, conditionMask, answer});
    return answer;
}

HMODULE WINAPI recordModule(LPCSTR name) {
    HMODULE module = realModule(name);
    std::string lower = name == nullptr ? "null" : name;
    for (char& c : lower) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    // The name is remembered by handle, so that recordLookup can tell which module a function is
    // looked up in. Lower case makes the spelling the library uses irrelevant.
    moduleNames[module] = lower;
    return module;
}

FARPROC WINAPI recordLookup(HMODULE module, LPCSTR name) {
    auto found = moduleNames.find(module);
    const std::string from = found == moduleNames.end() ? "unknown module" : found->second;
    // GetProcAddress takes either a string or an ordinal below 0x10000 in the same parameter. An
    // ordinal is no pointer, so it must be passed on before name is read as text.
    if (HIWORD(reinterpret_cast<ULONG_PTR>(name)) == 0) {
        asked.lookups.insert(from + "!by ordinal");
        return realLookup(module, name);
    }
    asked.lookups.insert(from + "!" + name);
    FARPROC function = realLookup(module, name);
    // A missing function stays null, so the library sees the same failure as without the
    // recording.
    if (function != nullptr && std::strcmp(name, "VerifyVersionInfoA") == 0) {
        realVerify = reinterpret_cast<decltype(&VerifyVersionInfoA)>(reinterpret_cast<void*>(function));
        return reinterpret_cast<FARPROC>(reinterpret_cast<void*>(recordVerify));
    }
    return function;
}

// The library's imports, recorded for as long as the object lives.
class Recording {
public:
    // The patches are in place before the body sets the real pointers, so the library must not be
    // called until the constructor has finished. The function type for original is the pointer
    // type with its pointer removed.
    Recording()
        : open_("advapi32.dll", "RegOpenKeyA", reinterpret_cast<void*>(recordOpen)),
          query_("advapi32.dll", "RegQueryValueExA", reinterpret_cast<void*>(recordQuery)),
          close_("advapi32.dll", "RegCloseKey", reinterpret_cast<void*>(recordClose)),
          module_("kernel32.dll", "GetModuleHandleA", reinterpret_cast<void*>(recordModule)),
          lookup_("kernel32.dll", "GetProcAddress", reinterpret_cast<void*>(recordLookup)) {
        realOpen = open_.original<std::remove_pointer_t<decltype(realOpen)>>();
        realQuery = query_.original<std::remove_pointer_t<decltype(realQuery)>>();
        realClose = close_.original<std::remove_pointer_t<decltype(realClose)>>();
        realModule = module_.original<std::remove_pointer_t<decltype(realModule)>>();
        realLookup = lookup_.original<std::remove_pointer_t<decltype(realLookup)>>();
        asked = Asked{};
        openKeys.clear();
        moduleNames.clear();
        verifications.clear();
    }

    // Tests check this before the call, since an import that was not patched would leave the
    // record empty and look like a system that was not asked.
    bool complete() const {
        return open_.installed() && query_.installed() && close_.installed() && module_.installed() &&
               lookup_.installed();
    }

private:
    support::ImportPatch open_, query_, close_, module_, lookup_;
};

// Every key the call opened was closed, once.
void expectEveryKeyClosed() {
    // Sorted copies are compared because the order of closing does not matter. Duplicates are
    // kept, so a key opened twice must also be closed twice.
    std::vector<std::string> opened = asked.opened;
    std::vector<std::string> closed = asked.closed;
    std::sort(opened.begin(), opened.end());
    std::sort(closed.begin(), closed.end());
    EXPECT_EQ(closed, opened) << "keys opened and closed";
    // The message is evaluated only when the check fails, so begin() is not dereferenced on an
    // empty map.
    EXPECT_TRUE(openKeys.empty()) << openKeys.begin()->second << " was left open";
    EXPECT_EQ(asked.strayCloses, 0);
}

const std::string productOptionsKey = "HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Control\\ProductOptions";
// The registry route reads ProductSuite through a buffer of 255 bytes.
const std::string suiteQuery = productOptionsKey + "\\ProductSuite bytes 255";
// As sets, these compare without regard to the order of the lookups or to repeats.
const std::set<std::string> verificationLookups = {"ntdll.dll!VerSetConditionMask",
                                                   "kernel32.dll!VerifyVersionInfoA"};

decltype(exports::Natives::isTerminalServer) isTerminalServer() { return support::natives().isTerminalServer; }

TEST(WindowsVersion, IsTheOneThisExecutableIsNamedFor) {
    OSVERSIONINFOA info = {};
    // GetVersionExA goes by this size and fails if it is not set beforehand.
    info.dwOSVersionInfoSize = sizeof info;
    ASSERT_TRUE(GetVersionExA(&info));
    // If the Wine setting did not take effect, expectedRoute would not fit the running system, and
    // this test shows that as the cause.
    EXPECT_EQ(info.dwPlatformId, DWORD{ORVIWIN_PLATFORM}) << "Wine's AppDefaults Version " << ORVIWIN_WINE_VERSION;
    EXPECT_EQ(info.dwMajorVersion, DWORD{ORVIWIN_MAJOR});
    EXPECT_EQ(info.dwMinorVersion, DWORD{ORVIWIN_MINOR});
}

// How the ProductOptions key is set up, and the registry route's answer for it.
struct SuiteCase {
    const char* name;
    // NoValue leaves the key there without ProductSuite, while NoKey deletes the whole key, so the
    // library fails at the query in one case and at the open in the other.
    enum { Suite, NoValue, NoKey } setup;
    std::string suite; // the stored multi-string, zero bytes included
    // Counts only on the registry route; the other routes must not depend on the stored value.
    bool registryAnswer;
};

// Only a first string that is exactly "Terminal Server", in that case, gives true. The lengths
// include the zeros: 15 + 2 = 17 for one name, and 14 + 1 + 15 + 2 = 32 for two. The filling case
// has 15 + 240 = 255 bytes.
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

TEST(IsTerminalServer, ByProductSuite) {
    auto function = isTerminalServer();
    ASSERT_NE(function, nullptr);
    jnihost::Env host;
    for (const SuiteCase& suiteCase : suiteCases) {
        SCOPED_TRACE(std::string(ORVIWIN_WINE_VERSION) + ", " + suiteCase.name);
        // Made anew for each case, so its destructor puts the registry back before the next case
        // changes it.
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
        // The set is taken after the registry is prepared, so a difference afterwards comes from
        // the call.
        const support::HandleSet keysBefore = support::liveHandles("Key");
        jboolean answer;
        {
            // The inner block ends the recording right after the call, so the checks below run
            // with the library's imports restored.
            Recording recording;
            ASSERT_TRUE(recording.complete());
            answer = host.call([&] { return function(host.env(), host.declaringClass()); });
        }
        EXPECT_EQ(support::liveHandles("Key"), keysBefore) << "a key was left open";
        expectEveryKeyClosed();
        switch (expectedRoute) {
        case Route::None:
            EXPECT_TRUE(asked.empty()) << "the system was asked something";
            break;
        case Route::Verification:
            EXPECT_EQ(asked.lookups, verificationLookups);
            EXPECT_TRUE(asked.opened.empty() && asked.failedOpens.empty()) << "the registry was opened";
            break;
        case Route::Registry:
            EXPECT_TRUE(asked.lookups.empty()) << "a system function was looked up";
            if (suiteCase.setup == SuiteCase::NoKey) {
                // The full path has to be among the failed opens, however many steps led to it.
                EXPECT_NE(std::find(asked.failedOpens.begin(), asked.failedOpens.end(), productOptionsKey),
                          asked.failedOpens.end())
                    << "ProductOptions was not looked for";
                EXPECT_TRUE(asked.queries.empty()) << "a value was read";
            } else {
                // Exactly one query is allowed, with the 255-byte buffer.
                EXPECT_EQ(asked.queries, std::vector<std::string>{suiteQuery});
            }
            break;
        }
        EXPECT_TRUE(host.jniLog().empty());
        EXPECT_JNI_CLEAN(host);
        if (expectedRoute == Route::Registry) {
            EXPECT_EQ(answer, suiteCase.registryAnswer ? JNI_TRUE : JNI_FALSE);
        } else if (expectedRoute == Route::Verification) {
            // The answer is the system's verification of the terminal suite,
            // whatever the registry says.
            ASSERT_EQ(verifications.size(), 1u);
            // The size check above must be fatal, since this reads the first element. Only an
            // answer of exactly 1 counts as true.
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
    // The size is noted before the failure exit, so the test can check it for the case without a
    // version as well.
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
    // Platform 3 has major version 5 to show that the platform must be exactly 2. Read as signed,
    // 0xFFFFFFFF would be -1, fall under the limit of 4 and lead to the registry.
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
    // The registry would answer true here, so the false expected for Route::None also shows that
    // the value was not used.
    productOptions.setSuite(std::string("Terminal Server\0\0", 17));
    for (const VersionCase& c : cases) {
        SCOPED_TRACE(c.name);
        versionSucceeds = c.succeeds;
        versionReported = {};
        versionReported.dwPlatformId = c.platform;
        versionReported.dwMajorVersion = c.major;
        // Reset for each case, so a size left from the case before cannot hide a call that was not
        // made.
        versionAskedSize = 0;
        // Declared outside the recording's block, so the reported version stays in force for the
        // whole call and is withdrawn at the end of the case.
        support::ImportPatch version("kernel32.dll", "GetVersionExA", reinterpret_cast<void*>(standInVersion));
        ASSERT_TRUE(version.installed());
        jboolean answer;
        {
            Recording recording;
            ASSERT_TRUE(recording.complete());
            answer = host.call([&] { return function(host.env(), host.declaringClass()); });
        }
        // 148 is the size of OSVERSIONINFOA: five 4-byte fields and 128 characters.
        EXPECT_EQ(versionAskedSize, 148u);
        switch (c.route) {
        case Route::None:
            EXPECT_TRUE(asked.empty()) << "the system was asked something";
            EXPECT_EQ(answer, JNI_FALSE);
            break;
        case Route::Registry:
            EXPECT_EQ(asked.queries, std::vector<std::string>{suiteQuery});
            EXPECT_TRUE(asked.lookups.empty()) << "a system function was looked up";
            EXPECT_EQ(answer, JNI_TRUE);
            break;
        case Route::Verification:
            EXPECT_EQ(asked.lookups, verificationLookups);
            EXPECT_TRUE(asked.opened.empty()) << "the registry was opened";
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
        Recording recording;
        ASSERT_TRUE(recording.complete());
        host.call([&] { return function(host.env(), host.declaringClass()); });
    }
    ASSERT_EQ(verifications.size(), 1u);
    const Verification& verification = verifications[0];
    // Everything but the two fields set below stays zero. The comparison covers the whole record,
    // so a stray version number or text in it would fail.
    OSVERSIONINFOEXA expected = {};
    // 156 is the size of OSVERSIONINFOEXA: the 148 bytes of the shorter structure, three 2-byte
    // fields and two single bytes.
    expected.dwOSVersionInfoSize = 156;
    expected.wSuiteMask = VER_SUITE_TERMINAL;
    EXPECT_EQ(std::memcmp(&verification.record, &expected, sizeof expected), 0)
        << "size " << verification.record.dwOSVersionInfoSize << ", suite mask " << verification.record.wSuiteMask;
    // With the suite bit alone, the system compares no version numbers, so the zeros in the record
    // play no part in the answer.
    EXPECT_EQ(verification.typeMask, DWORD{VER_SUITENAME});
    // VER_AND demands that all suites named in the mask are present; here that is the terminal
    // suite alone.
    EXPECT_EQ(verification.conditionMask, VerSetConditionMask(0, VER_SUITENAME, VER_AND));
    // Wine verifies no terminal suite on any NT version it emulates, so only
    // the false answer of this route can be seen here.
    EXPECT_EQ(verification.answer, FALSE);
}

} // namespace
