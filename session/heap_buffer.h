// A call-local byte buffer on the process heap, for texts too long for the
// stack. An allocation that fails leaves it empty instead of ending the process.
#pragma once

#include <windows.h>

namespace orviwin {

class HeapBuffer {
public:
    HeapBuffer() = default;
    HeapBuffer(const HeapBuffer&) = delete;
    HeapBuffer& operator=(const HeapBuffer&) = delete;
    ~HeapBuffer() { free(); }

    // Replaces the contents with `bytes` uninitialised bytes; false when the heap refuses.
    bool allocate(DWORD bytes) {
        free();
        data_ = static_cast<char*>(HeapAlloc(GetProcessHeap(), 0, bytes));
        return data_ != nullptr;
    }

    char* get() const { return data_; }

private:
    void free() {
        if (data_ != nullptr) {
            HeapFree(GetProcessHeap(), 0, data_);
            data_ = nullptr;
        }
    }

    char* data_ = nullptr;
};

} // namespace orviwin
