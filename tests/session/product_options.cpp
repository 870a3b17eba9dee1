/*
 * Saves a registry key's values on construction, lets a test change or delete them, and rebuilds
 * the key on destruction. The destructor deletes the key first, so values added by the test go
 * too, and recreates it only if the constructor found it. Changes take effect in the real registry
 * at once, so the object must outlive the calls that depend on them.
 */
#include "product_options.h"

#include <gtest/gtest.h>

namespace session {
namespace {

const char* const controlPath = "SYSTEM\\CurrentControlSet\\Control";
const char* const productOptionsPath = "SYSTEM\\CurrentControlSet\\Control\\ProductOptions";

// The caller must close the returned handle. A failure is recorded as a test failure and gives
// null, on which callers stop.
HKEY openOrCreate() {
    HKEY key = nullptr;
    LONG status = RegCreateKeyExA(HKEY_LOCAL_MACHINE, productOptionsPath, 0, nullptr, REG_OPTION_NON_VOLATILE,
                                  KEY_ALL_ACCESS, nullptr, &key, nullptr);
    EXPECT_EQ(status, ERROR_SUCCESS) << "creating " << productOptionsPath;
    return status == ERROR_SUCCESS ? key : nullptr;
}

} // namespace

ProductOptions::ProductOptions() {
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, productOptionsPath, 0, KEY_READ, &key) != ERROR_SUCCESS) {
        return;
    }
    existed_ = true;
    for (DWORD index = 0;; ++index) {
        char name[256];
        // Both lengths go in as capacities and come back as sizes used, so they are set afresh for
        // each value.
        DWORD nameLength = sizeof name;
        DWORD type = 0;
        BYTE data[4096];
        DWORD bytes = sizeof data;
        if (RegEnumValueA(key, index, name, &nameLength, nullptr, &type, data, &bytes) != ERROR_SUCCESS) {
            break;
        }
        saved_.push_back({std::string(name, nameLength), type, std::vector<BYTE>(data, data + bytes)});
    }
    RegCloseKey(key);
}

ProductOptions::~ProductOptions() {
    removeKey();
    if (!existed_) {
        return;
    }
    HKEY key = openOrCreate();
    if (key == nullptr) {
        return;
    }
    for (const Value& value : saved_) {
        EXPECT_EQ(RegSetValueExA(key, value.name.c_str(), 0, value.type, value.data.data(),
                                 static_cast<DWORD>(value.data.size())),
                  ERROR_SUCCESS)
            << "restoring " << value.name;
    }
    RegCloseKey(key);
}

void ProductOptions::setSuite(const std::string& bytes, DWORD type) {
    HKEY key = openOrCreate();
    if (key == nullptr) {
        return;
    }
    EXPECT_EQ(RegSetValueExA(key, "ProductSuite", 0, type, reinterpret_cast<const BYTE*>(bytes.data()),
                             static_cast<DWORD>(bytes.size())),
              ERROR_SUCCESS);
    RegCloseKey(key);
}

void ProductOptions::removeSuite() {
    // This creates a missing key, so afterwards the key exists without the value, unlike after
    // removeKey.
    HKEY key = openOrCreate();
    if (key == nullptr) {
        return;
    }
    LONG status = RegDeleteValueA(key, "ProductSuite");
    EXPECT_TRUE(status == ERROR_SUCCESS || status == ERROR_FILE_NOT_FOUND) << status;
    RegCloseKey(key);
}

void ProductOptions::removeKey() {
    HKEY control = nullptr;
    ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, controlPath, 0, KEY_ALL_ACCESS, &control), ERROR_SUCCESS);
    // The tree is deleted through its parent, so ProductOptions itself goes as well as its
    // contents.
    LONG status = RegDeleteTreeA(control, "ProductOptions");
    EXPECT_TRUE(status == ERROR_SUCCESS || status == ERROR_FILE_NOT_FOUND) << status;
    RegCloseKey(control);
}

} // namespace session
