// What each DLL exports: exactly the native methods, under the names a JVM
// of its width looks up, and nothing else.
#include "support.h"

#include <gtest/gtest.h>

#include <iterator>
#include <set>
#include <string>
#include <vector>

namespace {

// Written out by hand from the Java declarations, apart from the export table
// that every test finds the exports through, so that a slip in one shows.
struct ListedName {
    // The 64-bit name carries no decoration, since that platform has a single calling convention.
    const char* x64;
    // The 32-bit name has the stdcall form: a leading underscore, then @ and the bytes of
    // arguments on the stack. JNIEnv* and jclass take 8 of them, so @8 means no Java parameter,
    // and @16 for keyCreate means 8 more bytes behind those two.
    const char* x86;
};
const ListedName listedNames[] = {
    {"Java_com_orvi_nalt_pemra_common_win32_Registry_broadcastUpdate",
     "_Java_com_orvi_nalt_pemra_common_win32_Registry_broadcastUpdate@8"},
    {"Java_com_orvi_nalt_pemra_common_win32_Registry_keyCreate",
     "_Java_com_orvi_nalt_pemra_common_win32_Registry_keyCreate@16"},
    {"Java_com_orvi_nalt_pemra_common_win32_Registry_keyDelete",
     "_Java_com_orvi_nalt_pemra_common_win32_Registry_keyDelete@20"},
    {"Java_com_orvi_nalt_pemra_common_win32_Registry_keyDeleteValue",
     "_Java_com_orvi_nalt_pemra_common_win32_Registry_keyDeleteValue@24"},
    {"Java_com_orvi_nalt_pemra_common_win32_Registry_keyExists",
     "_Java_com_orvi_nalt_pemra_common_win32_Registry_keyExists@16"},
    {"Java_com_orvi_nalt_pemra_common_win32_Registry_keyGetValue",
     "_Java_com_orvi_nalt_pemra_common_win32_Registry_keyGetValue@20"},
    {"Java_com_orvi_nalt_pemra_common_win32_Registry_keyGetValueType",
     "_Java_com_orvi_nalt_pemra_common_win32_Registry_keyGetValueType@20"},
    {"Java_com_orvi_nalt_pemra_common_win32_Registry_keyHasSubKeys",
     "_Java_com_orvi_nalt_pemra_common_win32_Registry_keyHasSubKeys@16"},
    {"Java_com_orvi_nalt_pemra_common_win32_Registry_keyHasValue",
     "_Java_com_orvi_nalt_pemra_common_win32_Registry_keyHasValue@20"},
    {"Java_com_orvi_nalt_pemra_common_win32_Registry_keyHasValues",
     "_Java_com_orvi_nalt_pemra_common_win32_Registry_keyHasValues@16"},
    {"Java_com_orvi_nalt_pemra_common_win32_Registry_keySetValue",
     "_Java_com_orvi_nalt_pemra_common_win32_Registry_keySetValue@32"},
    {"Java_com_orvi_nalt_pemra_common_communication_win32_WinPipe_closeHandle",
     "_Java_com_orvi_nalt_pemra_common_communication_win32_WinPipe_closeHandle@12"},
    {"Java_com_orvi_nalt_pemra_common_communication_win32_WinPipe_connectNamedPipe",
     "_Java_com_orvi_nalt_pemra_common_communication_win32_WinPipe_connectNamedPipe@12"},
    {"Java_com_orvi_nalt_pemra_common_communication_win32_WinPipe_createFile",
     "_Java_com_orvi_nalt_pemra_common_communication_win32_WinPipe_createFile@16"},
    {"Java_com_orvi_nalt_pemra_common_communication_win32_WinPipe_createNamedPipe",
     "_Java_com_orvi_nalt_pemra_common_communication_win32_WinPipe_createNamedPipe@32"},
    {"Java_com_orvi_nalt_pemra_common_communication_win32_WinPipe_disconnect",
     "_Java_com_orvi_nalt_pemra_common_communication_win32_WinPipe_disconnect@12"},
    {"Java_com_orvi_nalt_pemra_common_communication_win32_WinPipe_flushFileBuffers",
     "_Java_com_orvi_nalt_pemra_common_communication_win32_WinPipe_flushFileBuffers@12"},
    {"Java_com_orvi_nalt_pemra_common_communication_win32_WinPipe_read",
     "_Java_com_orvi_nalt_pemra_common_communication_win32_WinPipe_read@20"},
    {"Java_com_orvi_nalt_pemra_common_communication_win32_WinPipe_waitForPipe",
     "_Java_com_orvi_nalt_pemra_common_communication_win32_WinPipe_waitForPipe@16"},
    {"Java_com_orvi_nalt_pemra_common_communication_win32_WinPipe_write",
     "_Java_com_orvi_nalt_pemra_common_communication_win32_WinPipe_write@20"},
    // The timed pipes and the peer.
    {"Java_com_orvi_nalt_pemra_common_communication_win32_WinPipe_createTimedPipe",
     "_Java_com_orvi_nalt_pemra_common_communication_win32_WinPipe_createTimedPipe@44"},
    {"Java_com_orvi_nalt_pemra_common_communication_win32_WinPipe_openTimedPipe",
     "_Java_com_orvi_nalt_pemra_common_communication_win32_WinPipe_openTimedPipe@16"},
    {"Java_com_orvi_nalt_pemra_common_communication_win32_WinPipe_connectTimed",
     "_Java_com_orvi_nalt_pemra_common_communication_win32_WinPipe_connectTimed@16"},
    {"Java_com_orvi_nalt_pemra_common_communication_win32_WinPipe_readTimed",
     "_Java_com_orvi_nalt_pemra_common_communication_win32_WinPipe_readTimed@24"},
    {"Java_com_orvi_nalt_pemra_common_communication_win32_WinPipe_writeTimed",
     "_Java_com_orvi_nalt_pemra_common_communication_win32_WinPipe_writeTimed@24"},
    {"Java_com_orvi_nalt_pemra_common_communication_win32_WinPipe_cancel",
     "_Java_com_orvi_nalt_pemra_common_communication_win32_WinPipe_cancel@12"},
    {"Java_com_orvi_nalt_pemra_common_communication_win32_WinPipe_clientProcessId",
     "_Java_com_orvi_nalt_pemra_common_communication_win32_WinPipe_clientProcessId@12"},
    {"Java_com_orvi_nalt_pemra_common_communication_win32_WinPipe_serverProcessId",
     "_Java_com_orvi_nalt_pemra_common_communication_win32_WinPipe_serverProcessId@12"},
    {"Java_com_orvi_nalt_pemra_common_communication_win32_WinPipe_clientAccount",
     "_Java_com_orvi_nalt_pemra_common_communication_win32_WinPipe_clientAccount@12"},
    {"Java_com_orvi_nalt_pemra_common_win32_TerminalServer_getClientName",
     "_Java_com_orvi_nalt_pemra_common_win32_TerminalServer_getClientName@8"},
    {"Java_com_orvi_nalt_pemra_common_win32_TerminalServer_getSessionId",
     "_Java_com_orvi_nalt_pemra_common_win32_TerminalServer_getSessionId@8"},
    {"Java_com_orvi_nalt_pemra_common_win32_TerminalServer_isTerminalServer",
     "_Java_com_orvi_nalt_pemra_common_win32_TerminalServer_isTerminalServer@8"},
    {"Java_com_orvi_nalt_pemra_common_win32_Environment_getEnvironmentVariable",
     "_Java_com_orvi_nalt_pemra_common_win32_Environment_getEnvironmentVariable@12"},
    {"Java_com_orvi_nalt_pemra_common_win32_Window_createWindow",
     "_Java_com_orvi_nalt_pemra_common_win32_Window_createWindow@40"},
    {"Java_com_orvi_nalt_pemra_common_win32_Window_destroyWindow",
     "_Java_com_orvi_nalt_pemra_common_win32_Window_destroyWindow@12"},
    {"Java_com_orvi_nalt_pemra_common_win32_Window_showWindow",
     "_Java_com_orvi_nalt_pemra_common_win32_Window_showWindow@16"},
    {"Java_com_orvi_nalt_pemra_common_win32_Win32File_winCreateShortcut",
     "_Java_com_orvi_nalt_pemra_common_win32_Win32File_winCreateShortcut@32"},
};


// The registry methods with a chosen view, the listings and the watch.
const ListedName listedRegistryViewNames[] = {
    {"Java_com_orvi_nalt_pemra_common_win32_Registry_keyExistsView",
     "_Java_com_orvi_nalt_pemra_common_win32_Registry_keyExistsView@20"},
    {"Java_com_orvi_nalt_pemra_common_win32_Registry_keyCreateView",
     "_Java_com_orvi_nalt_pemra_common_win32_Registry_keyCreateView@20"},
    {"Java_com_orvi_nalt_pemra_common_win32_Registry_keyDeleteView",
     "_Java_com_orvi_nalt_pemra_common_win32_Registry_keyDeleteView@24"},
    {"Java_com_orvi_nalt_pemra_common_win32_Registry_keyListSubKeysView",
     "_Java_com_orvi_nalt_pemra_common_win32_Registry_keyListSubKeysView@20"},
    {"Java_com_orvi_nalt_pemra_common_win32_Registry_keyListValuesView",
     "_Java_com_orvi_nalt_pemra_common_win32_Registry_keyListValuesView@20"},
    {"Java_com_orvi_nalt_pemra_common_win32_Registry_keyHasValueView",
     "_Java_com_orvi_nalt_pemra_common_win32_Registry_keyHasValueView@24"},
    {"Java_com_orvi_nalt_pemra_common_win32_Registry_keyGetValueTypeView",
     "_Java_com_orvi_nalt_pemra_common_win32_Registry_keyGetValueTypeView@24"},
    {"Java_com_orvi_nalt_pemra_common_win32_Registry_keyGetValueView",
     "_Java_com_orvi_nalt_pemra_common_win32_Registry_keyGetValueView@24"},
    {"Java_com_orvi_nalt_pemra_common_win32_Registry_keySetValueView",
     "_Java_com_orvi_nalt_pemra_common_win32_Registry_keySetValueView@36"},
    {"Java_com_orvi_nalt_pemra_common_win32_Registry_keyDeleteValueView",
     "_Java_com_orvi_nalt_pemra_common_win32_Registry_keyDeleteValueView@28"},
    {"Java_com_orvi_nalt_pemra_common_win32_Registry_keyWatchOpen",
     "_Java_com_orvi_nalt_pemra_common_win32_Registry_keyWatchOpen@24"},
    {"Java_com_orvi_nalt_pemra_common_win32_Registry_keyWatchWait",
     "_Java_com_orvi_nalt_pemra_common_win32_Registry_keyWatchWait@20"},
    {"Java_com_orvi_nalt_pemra_common_win32_Registry_keyWatchCancel",
     "_Java_com_orvi_nalt_pemra_common_win32_Registry_keyWatchCancel@16"},
    {"Java_com_orvi_nalt_pemra_common_win32_Registry_keyWatchClose",
     "_Java_com_orvi_nalt_pemra_common_win32_Registry_keyWatchClose@16"},
};

// Every listed name, those above and the registry methods with a view.
constexpr size_t listedCount = std::size(listedNames) + std::size(listedRegistryViewNames);

std::set<std::string> listedForThisWidth() {
    std::set<std::string> names;
    for (const ListedName& listed : listedNames) {
        names.insert(sizeof(void*) == 8 ? listed.x64 : listed.x86);
    }
    for (const ListedName& listed : listedRegistryViewNames) {
        names.insert(sizeof(void*) == 8 ? listed.x64 : listed.x86);
    }
    return names;
}

// Walks the export directory of the mapped image instead of asking GetProcAddress, which can only
// confirm names it is given and would not reveal an unexpected one. The module handle is the
// address where the image is mapped, so each relative address (RVA) in the headers is simply added
// to it.
std::set<std::string> exportedNames(HMODULE module) {
    auto base = reinterpret_cast<const BYTE*>(module);
    auto dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    // IMAGE_NT_HEADERS is the 32-bit or the 64-bit layout according to this program's build. The
    // data directories lie at different offsets in the two, so the cast holds only because both
    // widths agree.
    auto nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& directory = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
    std::set<std::string> names;
    // An image without exports has a zero address here. Going on would read the start of the image
    // as an export directory.
    if (directory.VirtualAddress == 0) {
        return names;
    }
    auto exports = reinterpret_cast<const IMAGE_EXPORT_DIRECTORY*>(base + directory.VirtualAddress);
    // The name table holds 32-bit RVAs at both widths, hence DWORD and not a pointer type.
    auto nameRvas = reinterpret_cast<const DWORD*>(base + exports->AddressOfNames);
    // NumberOfNames counts the named exports only, so a function exported by ordinal alone would
    // not appear in the result.
    for (DWORD i = 0; i < exports->NumberOfNames; ++i) {
        names.insert(reinterpret_cast<const char*>(base + nameRvas[i]));
    }
    return names;
}

TEST(Exports, AreExactlyTheListedNames) {
    HMODULE module = support::library().handle();
    ASSERT_NE(module, nullptr);
    EXPECT_EQ(std::size(listedNames), 37u);
    EXPECT_EQ(std::size(listedRegistryViewNames), 14u);
    EXPECT_EQ(listedForThisWidth().size(), listedCount) << "a name is listed twice";
    EXPECT_EQ(exportedNames(module), listedForThisWidth());
}

// The table the tests, the benchmark and the demo use names the same exports,
// and finds every one of them.
TEST(Exports, TheSharedTableNamesTheListedExports) {
    std::set<std::string> tabled;
    for (const exports::Row& row : exports::rows) {
        tabled.insert(exports::exportedName(row));
    }
    EXPECT_EQ(std::size(exports::rows), listedCount);
    EXPECT_EQ(tabled, listedForThisWidth());
    std::vector<std::string> missing;
    exports::find(support::library(), &missing);
    EXPECT_TRUE(missing.empty()) << support::joined(missing);
    // The benchmark and the demo name a missing export by the row of its member.
#define EXPECT_ROW_OF(package, cls, name, bytes) EXPECT_STREQ(exports::rowOf(&exports::Natives::name).method, #name);
    ORVIWIN_NATIVES(EXPECT_ROW_OF)
#undef EXPECT_ROW_OF
}

TEST(Exports, NothingElseAJvmLooksFor) {
    HMODULE module = support::library().handle();
    // A JVM calls these two hooks by itself when it loads or unloads a library. The decorated
    // spellings are the 32-bit ones, with 8 bytes for the two pointer arguments.
    for (const char* name : {"JNI_OnLoad", "JNI_OnUnload", "_JNI_OnLoad@8", "_JNI_OnUnload@8", "JNI_OnLoad@8"}) {
        EXPECT_EQ(GetProcAddress(module, name), nullptr) << name;
    }
}

TEST(Version, ResourceCarriesTheProjectVersion) {
    char path[MAX_PATH] = {};
    // The path is taken from the loaded module, so the resource read below belongs to the very DLL
    // under test.
    ASSERT_NE(GetModuleFileNameA(support::library().handle(), path, MAX_PATH), 0u);
    DWORD ignored = 0;
    DWORD size = GetFileVersionInfoSizeA(path, &ignored);
    ASSERT_GT(size, 0u);
    // VerQueryValueA returns pointers into this buffer, so it must outlive the values read from
    // it.
    std::string data(size, '\0');
    ASSERT_TRUE(GetFileVersionInfoA(path, 0, size, data.data()));
    auto text = [&](const char* key) {
        void* value = nullptr;
        UINT length = 0;
        // The strings sit in a block named by language and code page, here 0409 (US English) and
        // 04B0 (Unicode). A resource with another block name would give empty texts.
        std::string query = std::string("\\StringFileInfo\\040904B0\\") + key;
        if (!VerQueryValueA(data.data(), query.c_str(), &value, &length) || value == nullptr) {
            // A missing key becomes an empty string, so it fails the comparisons below instead of
            // crashing on a null pointer.
            return std::string();
        }
        return std::string(static_cast<const char*>(value));
    };
    EXPECT_EQ(text("FileVersion"), ORVIWIN_VERSION);
    EXPECT_EQ(text("ProductName"), "orviwin");
    EXPECT_FALSE(text("FileDescription").empty());
    void* fixed = nullptr;
    UINT length = 0;
    // The root query gives the binary version numbers, which the resource stores apart from its
    // strings, so the two can disagree and both are checked.
    ASSERT_TRUE(VerQueryValueA(data.data(), "\\", &fixed, &length));
    auto info = static_cast<const VS_FIXEDFILEINFO*>(fixed);
    char version[32];
    // Each 32-bit half packs two numbers: 1.4.2 is stored as 0x00010004 and 0x00020000. The fourth
    // number, the low word of the second half, is not compared.
    snprintf(version, sizeof version, "%lu.%lu.%lu", static_cast<unsigned long>(HIWORD(info->dwFileVersionMS)),
             static_cast<unsigned long>(LOWORD(info->dwFileVersionMS)),
             static_cast<unsigned long>(HIWORD(info->dwFileVersionLS)));
    EXPECT_EQ(std::string(version), ORVIWIN_VERSION);
}

} // namespace
