// Owners of the resources one call holds: a single template, and a traits type
// per kind that says what "empty" is and how the resource goes back. reset()
// gives it back once; later resets, and the destructor after one, do nothing.
#pragma once

#include "load.h"

#include <windows.h>
#include <objbase.h>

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
using Block = Owner<MallocTraits>;

// Replaces the block's contents with `size` uninitialised bytes (at least one);
// false when the allocation is refused.
inline bool allocate(Block& block, size_t size) {
    block.reset();
    block.adopt(static_cast<char*>(std::malloc(size != 0 ? size : 1)));
    return static_cast<bool>(block);
}

// A buffer the session query handed out, given back to the module it came from.
struct WtsMemoryTraits {
    using Handle = LPSTR;
    static void release(LPSTR buffer) {
        if (wtsFreeMemory != nullptr) {
            wtsFreeMemory(buffer);
        }
    }
};
using WtsBuffer = Owner<WtsMemoryTraits>;

// Text that the system allocated for the caller (FormatMessage's buffer).
struct LocalTextTraits {
    using Handle = char*;
    static void release(char* text) { LocalFree(text); }
};
using SystemText = Owner<LocalTextTraits>;

template <class Interface>
struct ComTraits {
    using Handle = Interface*;
    static void release(Interface* pointer) { pointer->Release(); }
};
template <class Interface>
using ComPointer = Owner<ComTraits<Interface>>;

// The slot of a ComPointer as CoCreateInstance and QueryInterface take it.
template <class Interface>
inline void** comSlot(ComPointer<Interface>& pointer) {
    return reinterpret_cast<void**>(pointer.out());
}

// COM on the calling thread for one call. S_FALSE (the thread was in an
// apartment already) still wants its CoUninitialize; a thread in the
// multithreaded apartment gets an error and is left as it was.
class ComApartment {
public:
    ComApartment() = default;
    ComApartment(const ComApartment&) = delete;
    ComApartment& operator=(const ComApartment&) = delete;
    ~ComApartment() { leave(); }

    void enter() { entered_ = SUCCEEDED(CoInitialize(nullptr)); }

    // Takes COM down only when enter() brought it up; once.
    void leave() {
        if (entered_) {
            entered_ = false;
            CoUninitialize();
        }
    }

private:
    bool entered_ = false;
};

} // namespace orviwin
