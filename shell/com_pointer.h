// An interface pointer of one call, released once on every ordinary way out.
#pragma once

#include <unknwn.h>

namespace orviwin {

template <class Interface>
class ComPointer {
public:
    ComPointer() = default;
    ComPointer(const ComPointer&) = delete;
    ComPointer& operator=(const ComPointer&) = delete;
    ~ComPointer() { reset(); }

    Interface* operator->() const { return pointer_; }
    Interface* get() const { return pointer_; }

    // The slot a CoCreateInstance or QueryInterface fills; whatever was held
    // before is released first.
    void** out() {
        reset();
        return reinterpret_cast<void**>(&pointer_);
    }

    void reset() {
        if (pointer_ != nullptr) {
            Interface* held = pointer_;
            pointer_ = nullptr;
            held->Release();
        }
    }

private:
    Interface* pointer_ = nullptr;
};

} // namespace orviwin
