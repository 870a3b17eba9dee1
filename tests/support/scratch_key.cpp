/*
 * Creates registry keys whose names record the owning process, and deletes them with their
 * subtrees. The constructor first sweeps the root: staleKeys parses process ids out of key names,
 * processEnded checks them, and removeTree deletes what ended processes left. Later calls address
 * the key through root_ and path_ and hold no handle between them. lock records in locked_ the
 * subkeys it closes off, and the destructor lifts those denials before it deletes the tree.
 */
#include "scratch_key.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <vector>

namespace support {
namespace {
std::atomic<int> scratchCounter{0};

constexpr char prefix[] = "orviwin-test-";

// Whether the process of this id has ended, or never was. A process we may not
// query, or one that still runs, counts as alive.
bool processEnded(DWORD pid) {
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
    if (process == nullptr) {
        // OpenProcess reports ERROR_INVALID_PARAMETER when no process has the id. Another error,
        // such as access denied, does not prove that the process is gone, so its key is kept.
        return GetLastError() == ERROR_INVALID_PARAMETER;
    }
    DWORD code = STILL_ACTIVE;
    // A process can still be opened after it ended while someone holds a handle to it, so the exit
    // code decides. One that exited with 259, the value of STILL_ACTIVE, counts as running.
    const bool ended = GetExitCodeProcess(process, &code) && code != STILL_ACTIVE;
    CloseHandle(process);
    return ended;
}

// Grants everyone everything on the key and below, so that subkeys a test
// locked with an empty DACL before it died can be deleted.
void unlockTree(HKEY root, const std::string& path) {
    HKEY key = nullptr;
    // The owner of a key may change its DACL even when that DACL grants nothing, so asking for
    // WRITE_DAC alone works on a locked key. This must come before the enumeration below, which a
    // locked key would refuse.
    if (RegOpenKeyExA(root, path.c_str(), 0, WRITE_DAC, &key) == ERROR_SUCCESS) {
        SECURITY_DESCRIPTOR open;
        InitializeSecurityDescriptor(&open, SECURITY_DESCRIPTOR_REVISION);
        SetSecurityDescriptorDacl(&open, TRUE, nullptr, FALSE); // a null DACL grants everything
        RegSetKeySecurity(key, DACL_SECURITY_INFORMATION, &open);
        RegCloseKey(key);
    }
    // The names are gathered first and the handle closed, so the recursion does not hold one open
    // handle per level.
    std::vector<std::string> children;
    if (RegOpenKeyExA(root, path.c_str(), 0, KEY_ENUMERATE_SUB_KEYS, &key) == ERROR_SUCCESS) {
        char name[256];
        for (DWORD i = 0;; ++i) {
            DWORD size = sizeof name;
            if (RegEnumKeyExA(key, i, name, &size, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) {
                break;
            }
            children.emplace_back(name, size);
        }
        RegCloseKey(key);
    }
    for (const std::string& child : children) {
        unlockTree(root, path + "\\" + child);
    }
}

// The scratch keys under root's Software whose process has ended: left by a
// run that died before its destructors ran. Keys of live processes stay.
std::vector<std::string> staleKeys(HKEY root) {
    std::vector<std::string> stale;
    HKEY software = nullptr;
    if (RegOpenKeyExA(root, "Software", 0, KEY_ENUMERATE_SUB_KEYS, &software) != ERROR_SUCCESS) {
        return stale;
    }
    char name[256];
    for (DWORD i = 0;; ++i) {
        DWORD size = sizeof name;
        if (RegEnumKeyExA(software, i, name, &size, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) {
            break;
        }
        unsigned long pid = 0;
        char end = 0;
        const std::string text(name, size);
        // For "orviwin-test-4242-81000-1" the 13 characters of the prefix are skipped and sscanf
        // reads 4242 and '-', giving 2. "orviwin-test-4242" gives 1 and is left alone, as is a
        // number followed by another character. The process is queried last, only for names that
        // fit.
        if (text.rfind(prefix, 0) == 0 && std::sscanf(text.c_str() + sizeof prefix - 1, "%lu%c", &pid, &end) == 2 &&
            end == '-' && pid != GetCurrentProcessId() && processEnded(static_cast<DWORD>(pid))) {
            stale.push_back("Software\\" + text);
        }
    }
    RegCloseKey(software);
    return stale;
}

// Before each scratch key: another process may have died since the last one.
// Two processes removing the same stale key at once is harmless.
void removeStaleKeys(HKEY root) {
    // staleKeys returns a finished list because deleting during an enumeration by index would
    // shift the later keys and skip some.
    for (const std::string& path : staleKeys(root)) {
        ScratchKey::removeTree(root, path);
    }
}

} // namespace

void ScratchKey::removeTree(HKEY root, const std::string& path) {
    // The walk that rewrites DACLs runs only when the plain delete fails. A missing key ends up
    // there too: unlockTree opens nothing and the second delete changes nothing.
    if (RegDeleteTreeA(root, path.c_str()) != ERROR_SUCCESS) {
        unlockTree(root, path);
        RegDeleteTreeA(root, path.c_str());
    }
}

ScratchKey::ScratchKey(HKEY root) : root_(root) {
    removeStaleKeys(root_);
    char name[96];
    // The process id must stand between the prefix and a dash, since staleKeys parses it there.
    // The longest name takes 9 + 13 + 10 + 1 + 20 + 1 + 11 = 65 characters, so it fits the buffer.
    std::snprintf(name, sizeof name, "Software\\%s%lu-%llu-%d", prefix, GetCurrentProcessId(),
                  static_cast<unsigned long long>(GetTickCount64()), ++scratchCounter);
    path_ = name;
    HKEY key = nullptr;
    LSTATUS status = RegCreateKeyExA(root_, path_.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr);
    EXPECT_EQ(status, ERROR_SUCCESS) << "creating " << path_;
    if (status == ERROR_SUCCESS) {
        RegCloseKey(key);
    }
}

ScratchKey::~ScratchKey() {
    // Only subkeys recorded by lock are opened up here; one that the test has since deleted fails
    // to open and is skipped.
    for (const std::string& levels : locked_) {
        HKEY key = nullptr;
        if (RegOpenKeyExA(root_, sub(levels).c_str(), 0, WRITE_DAC, &key) == ERROR_SUCCESS) {
            SECURITY_DESCRIPTOR open;
            InitializeSecurityDescriptor(&open, SECURITY_DESCRIPTOR_REVISION);
            SetSecurityDescriptorDacl(&open, TRUE, nullptr, FALSE); // a null DACL grants everything
            RegSetKeySecurity(key, DACL_SECURITY_INFORMATION, &open);
            RegCloseKey(key);
        }
    }
    LSTATUS status = RegDeleteTreeA(root_, path_.c_str());
    // A test may have deleted the whole key itself, so its absence is not a failure.
    if (status != ERROR_FILE_NOT_FOUND) {
        EXPECT_EQ(status, ERROR_SUCCESS) << "deleting " << path_;
    }
}

std::string ScratchKey::name() const { return path_.substr(path_.rfind('\\') + 1); }

bool ScratchKey::exists(const std::string& levels) const {
    HKEY key = nullptr;
    if (RegOpenKeyExA(root_, at(levels).c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) {
        return false;
    }
    RegCloseKey(key);
    return true;
}

void ScratchKey::create(const std::string& levels) const {
    HKEY key = nullptr;
    LSTATUS status = RegCreateKeyExA(root_, at(levels).c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr);
    EXPECT_EQ(status, ERROR_SUCCESS) << "creating " << at(levels);
    if (status == ERROR_SUCCESS) {
        RegCloseKey(key);
    }
}

void ScratchKey::removeBelow(const std::string& levels) const { RegDeleteTreeA(root_, sub(levels).c_str()); }

void ScratchKey::lock(const std::string& levels) {
    create(levels);
    HKEY key = nullptr;
    // On failure this returns from lock at once, so the subkey is not recorded in locked_.
    ASSERT_EQ(RegOpenKeyExA(root_, sub(levels).c_str(), 0, WRITE_DAC, &key), ERROR_SUCCESS);
    SECURITY_DESCRIPTOR closed;
    InitializeSecurityDescriptor(&closed, SECURITY_DESCRIPTOR_REVISION);
    ACL empty;
    // The size covers just the ACL header, leaving no room for an entry.
    InitializeAcl(&empty, sizeof empty, ACL_REVISION);
    SetSecurityDescriptorDacl(&closed, TRUE, &empty, FALSE); // an empty DACL grants nothing
    EXPECT_EQ(RegSetKeySecurity(key, DACL_SECURITY_INFORMATION, &closed), ERROR_SUCCESS);
    RegCloseKey(key);
    locked_.push_back(levels);
}

void ScratchKey::setRaw(const std::string& levels, const std::string& value, DWORD type,
                        const std::vector<uint8_t>& bytes) const {
    EXPECT_EQ(RegSetKeyValueA(root_, at(levels).c_str(), value.c_str(), type, bytes.data(),
                              static_cast<DWORD>(bytes.size())),
              ERROR_SUCCESS)
        << "writing " << at(levels) << "\\" << value;
}

bool ScratchKey::raw(const std::string& levels, const std::string& value, DWORD* type,
                     std::vector<uint8_t>* bytes) const {
    HKEY key = nullptr;
    if (RegOpenKeyExA(root_, at(levels).c_str(), 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) {
        return false;
    }
    DWORD size = 0;
    // The first query passes no buffer and yields only the type and size; the second fills a
    // buffer of that size. If the value grew in between, the second query fails and the result is
    // false. A missing value leaves bytes untouched.
    bool found = RegQueryValueExA(key, value.c_str(), nullptr, type, nullptr, &size) == ERROR_SUCCESS;
    if (found) {
        bytes->assign(size, 0);
        found = RegQueryValueExA(key, value.c_str(), nullptr, type, bytes->data(), &size) == ERROR_SUCCESS;
        bytes->resize(size);
    }
    RegCloseKey(key);
    return found;
}

bool ScratchKey::hasRaw(const std::string& value) const {
    // Null outputs make this a pure existence test for a value of whatever type; RRF_NOEXPAND
    // keeps REG_EXPAND_SZ text from being expanded.
    return RegGetValueA(root_, path_.c_str(), value.c_str(), RRF_RT_ANY | RRF_NOEXPAND, nullptr, nullptr, nullptr) ==
           ERROR_SUCCESS;
}

void ScratchKey::removeRaw(const std::string& value) const {
    RegDeleteKeyValueA(root_, path_.c_str(), value.c_str());
}

} // namespace support
