// Owners of the resources one call holds: a single template, and a traits type
// per kind that says what "empty" is and how the resource goes back. reset()
// gives it back once; later resets, and the destructor after one, do nothing.
#pragma once

#include "text.h"

#include <windows.h>

#include <cstddef>
#include <cstdlib>

namespace orviwin {

template <class Traits>
class Owner {
public:
    using Handle = typename Traits::Handle;

    Owner() = default;
    Owner(const Owner&) = delete;
    Owner& operator=(const Owner&) = delete;
    ~Owner() { reset(); }

    Handle get() const { return handle_; }
    Handle operator->() const { return handle_; }
    explicit operator bool() const { return handle_ != Handle{}; }

    // Gives back what was held and holds `handle` instead.
    void adopt(Handle handle) {
        reset();
        handle_ = handle;
    }

    // The slot an out-parameter fills; whatever was held is given back first.
    Handle* out() {
        reset();
        return &handle_;
    }

    // Exchanges what the two owners hold.
    void swap(Owner& other) {
        Handle held = handle_;
        handle_ = other.handle_;
        other.handle_ = held;
    }

    void reset() {
        if (handle_ != Handle{}) {
            Handle handle = handle_;
            handle_ = Handle{};
            Traits::release(handle);
        }
    }

private:
    Handle handle_{};
};

struct RegistryKeyTraits {
    using Handle = HKEY;
    static void release(HKEY key) { RegCloseKey(key); }
};
using RegistryKey = Owner<RegistryKeyTraits>;

// From malloc, so that a refused allocation is an answer rather than an abort
// (and the tests' guarded allocator sees every block).
struct MallocTraits {
    using Handle = char*;
    static void release(char* block) { std::free(block); }
};
using MallocBuffer = Owner<MallocTraits>;

// Replaces the buffer's contents with `size` uninitialised bytes (at least one);
// false when the allocation is refused.
inline bool allocate(MallocBuffer& buffer, size_t size) {
    buffer.reset();
    buffer.adopt(static_cast<char*>(std::malloc(size != 0 ? size : 1)));
    return static_cast<bool>(buffer);
}

// A kernel object: an event, a token (the pipes' timed calls, the registry watch).
struct KernelHandleTraits {
    using Handle = HANDLE;
    static void release(HANDLE handle) { CloseHandle(handle); }
};
using KernelHandle = Owner<KernelHandleTraits>;

// Text that the system allocated for the caller (FormatMessage's buffer).
struct LocalTextTraits {
    using Handle = Text*;
    static void release(Text* text) { LocalFree(text); }
};
using SystemText = Owner<LocalTextTraits>;

} // namespace orviwin
