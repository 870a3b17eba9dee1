// What the Registry natives share: an owned key handle, an owned byte buffer
// and the environment-change broadcast.
#pragma once

#include "bridge/bridge.h"
#include "bridge/raise.h"

#include <windows.h>
#include <shlwapi.h>

#include <cstddef>
#include <cstdlib>

namespace orviwin {

// A registry key opened by one call. close() closes it once; later calls, and
// the destructor after it, do nothing. A failed open or create leaves it empty.
class RegistryKey {
public:
    RegistryKey() = default;
    RegistryKey(const RegistryKey&) = delete;
    RegistryKey& operator=(const RegistryKey&) = delete;
    ~RegistryKey() { close(); }

    LSTATUS open(HKEY root, const char* path, REGSAM access) {
        if (!fitsSystemString(path)) {
            return ERROR_INVALID_PARAMETER;
        }
        HKEY key = nullptr;
        LSTATUS status = RegOpenKeyExA(root, path, 0, access, &key);
        if (status == ERROR_SUCCESS) {
            key_ = key;
        }
        return status;
    }

    LSTATUS create(HKEY root, const char* path, DWORD* disposition) {
        if (!fitsSystemString(path)) {
            return ERROR_INVALID_PARAMETER;
        }
        HKEY key = nullptr;
        LSTATUS status = RegCreateKeyExA(root, path, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr,
                                         &key, disposition);
        if (status == ERROR_SUCCESS) {
            key_ = key;
        }
        return status;
    }

    HKEY get() const { return key_; }

    void close() {
        if (key_ != nullptr) {
            HKEY key = key_;
            key_ = nullptr;
            RegCloseKey(key);
        }
    }

private:
    HKEY key_ = nullptr;
};

// A buffer of one call, from malloc, so that a refused allocation is an answer
// rather than an abort. release() frees it once.
class Buffer {
public:
    Buffer() = default;
    Buffer(const Buffer&) = delete;
    Buffer& operator=(const Buffer&) = delete;
    ~Buffer() { release(); }

    // Frees what was held and allocates size bytes (at least one); false when refused.
    bool allocate(size_t size) {
        release();
        data_ = static_cast<char*>(std::malloc(size != 0 ? size : 1));
        return data_ != nullptr;
    }

    char* get() const { return data_; }

    void release() {
        if (data_ != nullptr) {
            char* data = data_;
            data_ = nullptr;
            std::free(data);
        }
    }

private:
    char* data_ = nullptr;
};

// The value and tree calls of the natives. A name the system would read cut
// short gets the answer the system gives any name it cannot take.
inline LSTATUS queryValue(HKEY key, const char* name, DWORD* type, BYTE* data, DWORD* size) {
    return fitsSystemString(name) ? RegQueryValueExA(key, name, nullptr, type, data, size) : ERROR_INVALID_PARAMETER;
}

inline LSTATUS setValue(HKEY key, const char* name, DWORD type, const BYTE* data, DWORD size) {
    return fitsSystemString(name) ? RegSetValueExA(key, name, 0, type, data, size) : ERROR_INVALID_PARAMETER;
}

inline LSTATUS deleteValue(HKEY key, const char* name) {
    return fitsSystemString(name) ? RegDeleteValueA(key, name) : ERROR_INVALID_PARAMETER;
}

inline LSTATUS deleteTree(HKEY root, const char* path) {
    return fitsSystemString(path) ? SHDeleteKeyA(root, path) : ERROR_INVALID_PARAMETER;
}

// The first steps of the methods that read a key: pin the path, open the key
// for reading, give the path back, and raise a failed open.
enum class ReadOpen { NotPinned, Failed, Opened };
inline ReadOpen openForReading(JNIEnv* env, jint root, jstring path, RegistryKey& key) {
    PinnedString pinnedPath(env);
    if (!pinnedPath.pin(path)) {
        return ReadOpen::NotPinned;
    }
    LSTATUS status = key.open(handleFromJava<HKEY>(root), pinnedPath.get(), KEY_READ);
    pinnedPath.release();
    if (status != ERROR_SUCCESS) {
        raiseRegistryException(env, "Error opening registry key");
        return ReadOpen::Failed;
    }
    return ReadOpen::Opened;
}

// Tells every top-level window that the environment settings changed; returns
// the result of the send.
LRESULT broadcastEnvironmentChange();

} // namespace orviwin
