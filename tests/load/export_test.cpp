// What each DLL exports: exactly the native methods built so far, under the
// names a JVM of its width looks up, and nothing else.
#include "export_table.h"
#include "support.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

std::set<std::string> exportedNames(HMODULE module) {
    auto base = reinterpret_cast<const BYTE*>(module);
    auto dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    auto nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& directory = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
    std::set<std::string> names;
    if (directory.VirtualAddress == 0) {
        return names;
    }
    auto exports = reinterpret_cast<const IMAGE_EXPORT_DIRECTORY*>(base + directory.VirtualAddress);
    auto nameRvas = reinterpret_cast<const DWORD*>(base + exports->AddressOfNames);
    for (DWORD i = 0; i < exports->NumberOfNames; ++i) {
        names.insert(reinterpret_cast<const char*>(base + nameRvas[i]));
    }
    return names;
}

TEST(Exports, AreExactlyTheBuiltNativeMethods) {
    HMODULE module = support::library().handle();
    ASSERT_NE(module, nullptr);
    std::set<std::string> expected;
    for (const ExportRow& row : exportTable) {
        const std::string name = jnihost::Library::exportName(row.slashedClass, row.method, row.argumentBytes);
        FARPROC found = GetProcAddress(module, name.c_str());
        if (row.built) {
            expected.insert(name);
            EXPECT_NE(found, nullptr) << name;
        } else {
            EXPECT_EQ(found, nullptr) << name << " is exported but not marked built";
        }
    }
    EXPECT_EQ(exportedNames(module), expected);
}

TEST(Exports, NothingElseAJvmLooksFor) {
    HMODULE module = support::library().handle();
    for (const char* name : {"JNI_OnLoad", "JNI_OnUnload", "_JNI_OnLoad@8", "_JNI_OnUnload@8", "JNI_OnLoad@8"}) {
        EXPECT_EQ(GetProcAddress(module, name), nullptr) << name;
    }
}

TEST(Exports, TheTableHasEveryNativeMethodOnce) {
    std::set<std::string> names;
    for (const ExportRow& row : exportTable) {
        names.insert(std::string(row.slashedClass) + "." + row.method);
    }
    EXPECT_EQ(names.size(), 28u);
}

TEST(Version, ResourceCarriesTheProjectVersion) {
    char path[MAX_PATH] = {};
    ASSERT_NE(GetModuleFileNameA(support::library().handle(), path, MAX_PATH), 0u);
    DWORD ignored = 0;
    DWORD size = GetFileVersionInfoSizeA(path, &ignored);
    ASSERT_GT(size, 0u);
    std::string data(size, '\0');
    ASSERT_TRUE(GetFileVersionInfoA(path, 0, size, data.data()));
    auto text = [&](const char* key) {
        void* value = nullptr;
        UINT length = 0;
        std::string query = std::string("\\StringFileInfo\\040904B0\\") + key;
        if (!VerQueryValueA(data.data(), query.c_str(), &value, &length) || value == nullptr) {
            return std::string();
        }
        return std::string(static_cast<const char*>(value));
    };
    EXPECT_EQ(text("FileVersion"), ORVIWIN_VERSION);
    EXPECT_EQ(text("ProductName"), "orviwin");
    EXPECT_FALSE(text("FileDescription").empty());
    void* fixed = nullptr;
    UINT length = 0;
    ASSERT_TRUE(VerQueryValueA(data.data(), "\\", &fixed, &length));
    auto info = static_cast<const VS_FIXEDFILEINFO*>(fixed);
    char version[32];
    snprintf(version, sizeof version, "%lu.%lu.%lu", static_cast<unsigned long>(HIWORD(info->dwFileVersionMS)),
             static_cast<unsigned long>(LOWORD(info->dwFileVersionMS)),
             static_cast<unsigned long>(HIWORD(info->dwFileVersionLS)));
    EXPECT_EQ(std::string(version), ORVIWIN_VERSION);
}

} // namespace
