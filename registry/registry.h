// What the Registry natives share: the key and value calls, the step that
// opens the key a method works in, and the environment-change broadcast.
#pragma once

#include "bridge/bridge.h"
#include "bridge/owner.h"
#include "bridge/raise.h"

#include <windows.h>
#include <shlwapi.h>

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

[[nodiscard]] inline LSTATUS createKey(HKEY root, const Text* path, RegistryKey& key, DWORD* disposition) {
    if (!fitsSystemString(path)) {
        return ERROR_INVALID_PARAMETER;
    }
    HKEY created = nullptr;
    LSTATUS status = RegCreateKeyEx(root, path, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr,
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
[[nodiscard]] inline Opening openNamedKey(JNIEnv* env, jint root, jstring path, REGSAM access, RegistryKey& key) {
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

// Tells every top-level window that the environment settings changed; returns
// the result of the send.
LRESULT broadcastEnvironmentChange();

} // namespace orviwin
