// The COM owners of the shortcut export: interface pointers released once,
// and the apartment that one call brings up and takes down.
#pragma once

#include "bridge/owner.h"

#include <windows.h>
#include <objbase.h>

namespace orviwin {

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
