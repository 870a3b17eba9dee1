// What the Registry natives share: an owned key handle, an owned byte buffer
// and the environment-change broadcast.
#pragma once

#include <windows.h>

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
        HKEY key = nullptr;
        LSTATUS status = RegOpenKeyExA(root, path, 0, access, &key);
        if (status == ERROR_SUCCESS) {
            key_ = key;
        }
        return status;
    }

    LSTATUS create(HKEY root, const char* path, DWORD* disposition) {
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

// Tells every top-level window that the environment settings changed; returns
// the result of the send.
LRESULT broadcastEnvironmentChange();

} // namespace orviwin
