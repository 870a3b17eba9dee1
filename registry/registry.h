// What the Registry natives share: the key and value calls, the step that
// opens the key a method works in, and the environment-change broadcast.
#pragma once

#include "bridge/bridge.h"
#include "bridge/owner.h"
#include "bridge/raise.h"

#include <windows.h>
#include <shlwapi.h>

#include <cstring>

namespace orviwin {

// The registry calls of the natives. A name the system would read cut short
// (too long, or holding U+0000 in the Unicode build) gets the answer the
// system gives any name it cannot take. A failed open or
// create leaves the key empty.
[[nodiscard]] inline LSTATUS openKey(HKEY root, const Text* path, REGSAM access, RegistryKey& key) {
    if (!fitsSystemString(path)) {
        return ERROR_INVALID_PARAMETER;
    }
    HKEY opened = nullptr;
    LSTATUS status = RegOpenKeyEx(root, path, 0, access, &opened);
    if (status == ERROR_SUCCESS) {
        key.adopt(opened);
    }
    return status;
}

[[nodiscard]] inline LSTATUS createKey(HKEY root, const Text* path, RegistryKey& key, DWORD* disposition,
                                       REGSAM view = 0) {
    if (!fitsSystemString(path)) {
        return ERROR_INVALID_PARAMETER;
    }
    HKEY created = nullptr;
    LSTATUS status = RegCreateKeyEx(root, path, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS | view, nullptr,
                                     &created, disposition);
    if (status == ERROR_SUCCESS) {
        key.adopt(created);
    }
    return status;
}

[[nodiscard]] inline LSTATUS queryValue(HKEY key, const Text* name, DWORD* type, BYTE* data, DWORD* size) {
    return fitsSystemString(name) ? RegQueryValueEx(key, name, nullptr, type, data, size) : ERROR_INVALID_PARAMETER;
}

[[nodiscard]] inline LSTATUS setValue(HKEY key, const Text* name, DWORD type, const BYTE* data, DWORD size) {
    return fitsSystemString(name) ? RegSetValueEx(key, name, 0, type, data, size) : ERROR_INVALID_PARAMETER;
}

[[nodiscard]] inline LSTATUS deleteValue(HKEY key, const Text* name) {
    return fitsSystemString(name) ? RegDeleteValue(key, name) : ERROR_INVALID_PARAMETER;
}

// A key without subkeys goes in one call. The system refuses one that has
// subkeys (ERROR_ACCESS_DENIED), and Wine a path it cannot open for that
// call, so every refusal but a missing key goes on to the tree deletion,
// one key at a time, whose answer is then the method's, as it always was.
[[nodiscard]] inline LSTATUS deleteTree(HKEY root, const Text* path) {
    if (!fitsSystemString(path)) {
        return ERROR_INVALID_PARAMETER;
    }
    LSTATUS status = RegDeleteKey(root, path);
    return status == ERROR_SUCCESS || status == ERROR_FILE_NOT_FOUND ? status : SHDeleteKey(root, path);
}

// A value as the registry stores it: its type and its bytes, with one text
// character beyond the stored size that the registry never sees, so that text
// stored without its NUL is ended there instead of running past the data (in
// UTF-16 the text readers end it before half a character at an odd size).
// Values of up to inlineBytes are read into the object itself.
struct StoredValue {
    static constexpr DWORD inlineBytes = 8192;

    StoredValue() = default;
    StoredValue(const StoredValue&) = delete;
    StoredValue& operator=(const StoredValue&) = delete;

    DWORD type = 0;
    DWORD size = 0;
    char* data = nullptr; // inlineData or the block
    MallocBuffer block;
    alignas(Text) char inlineData[inlineBytes + sizeof(Text)];
};

// Reads the value's type and bytes with one query, and queries again only
// when the system answers ERROR_MORE_DATA; false when it cannot be read whole
// (missing, refused, a block that cannot be had, or still growing after a
// few rounds).
[[nodiscard]] bool readStoredValue(HKEY key, const Text* name, StoredValue& value);

// How the opening steps of a method ended: before any work (a null argument,
// or a string the JVM could not give, with its error pending), with the key
// not opened and that raised, or with the key (and the value name) at hand.
enum class Opening { EndedEarly, KeyFailed, Opened };

// The first steps of every method that works in one existing key: pin the
// path, open the key with `access`, give the path back, and raise a failed open.
// One copy serves every method.
[[nodiscard]] __attribute__((noinline)) inline Opening openNamedKey(JNIEnv* env, jint root, jstring path, REGSAM access, RegistryKey& key) {
    PinnedString pinnedPath(env);
    if (!pinnedPath.pin(path)) {
        return Opening::EndedEarly;
    }
    LSTATUS status = openKey(handleFromJava<HKEY>(root), pinnedPath.get(), access, key);
    pinnedPath.release();
    if (status != ERROR_SUCCESS) {
        raiseRegistryException(env, "Error opening registry key");
        return Opening::KeyFailed;
    }
    return Opening::Opened;
}

// The views a caller may choose: its own (0), the 64-bit one, the 32-bit one.
// Any other number is raised and false returned, before anything else is done.
[[nodiscard]] inline bool checkView(JNIEnv* env, jint view) {
    if (view == 0 || view == KEY_WOW64_64KEY || view == KEY_WOW64_32KEY) {
        return true;
    }
    raiseRegistryException(env, "Invalid registry view");
    return false;
}

// Whether a key path names the root itself (nothing but separators): deleting
// it would wipe everything below, all of HKEY_CURRENT_USER for one empty string.
inline bool namesRoot(const Text* path) { return path[textSpan(path, TEXT("\\"))] == 0; }

// Deletes the key and its subtree in the view, level by level.
LSTATUS deleteTreeInView(HKEY parent, const Text* path, REGSAM view);

// A buffer of T that grows as items are appended, from malloc like every
// buffer of the library; append() is false when it cannot grow.
template <class T>
class Growing {
public:
    bool append(const T* items, size_t count) {
        if (count > capacity_ - used_) {
            size_t wanted = capacity_ * 2 > used_ + count ? capacity_ * 2 : used_ + count + 64;
            if (wanted > MAXDWORD / sizeof(T)) {
                return false;
            }
            MallocBuffer grown;
            if (!allocate(grown, wanted * sizeof(T))) {
                return false;
            }
            if (used_ != 0) {
                std::memcpy(grown.get(), block_.get(), used_ * sizeof(T));
            }
            block_.swap(grown);
            capacity_ = wanted;
        }
        if (count != 0) {
            std::memcpy(block_.get() + used_ * sizeof(T), items, count * sizeof(T));
        }
        used_ += count;
        return true;
    }
    bool append(T item) { return append(&item, 1); }
    void clear() { used_ = 0; }
    const T* data() const { return reinterpret_cast<const T*>(block_.get()); }
    size_t size() const { return used_; }

private:
    MallocBuffer block_;
    size_t used_ = 0;
    size_t capacity_ = 0;
};

// Tells every top-level window that the environment settings changed; returns
// the result of the send.
LRESULT broadcastEnvironmentChange();

} // namespace orviwin
