// What every export shares: argument and result conversions, and the copy of
// the part of a byte array that a call uses. The pinned string
// and the text of the two builds are in text.h, the owners of system resources
// in owner.h.
#pragma once

#include "owner.h"
#include "text.h"

#include <windows.h>
#include <jni.h>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <utility>

namespace orviwin {

// A Java int that carries a handle is sign-extended to pointer width, so that
// the predefined registry roots and INVALID_HANDLE_VALUE keep their values.
template <class Handle = HANDLE>
inline Handle handleFromJava(jint value) {
    return reinterpret_cast<Handle>(static_cast<intptr_t>(value));
}

// A handle goes back to Java as its low 32 bits.
inline jint handleToJava(const void* handle) {
    return static_cast<jint>(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(handle)));
}

inline bool flagFromJava(jboolean flag) { return (flag & 0xFF) != 0; }

// A Win32 BOOL passed on as a jboolean keeps its low 8 bits.
inline jboolean boolToJava(BOOL value) { return static_cast<jboolean>(value & 0xFF); }

// Unsigned 32-bit values from Windows are widened with zero extension.
inline jlong unsignedToJava(DWORD value) { return static_cast<jlong>(static_cast<uint64_t>(value)); }

// GetProcAddress typed as the function it finds.
template <class Function>
inline Function procAddress(HMODULE module, const char* name) {
    return reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

// The bytes of a Java byte array that one call uses, copied by region: in,
// only the bytes handed to the system; out, only the bytes the system
// produced. The caller's other bytes, which another thread may be writing
// meanwhile, are never read or written, and the cost follows the length used,
// not the array. Up to inlineBytes stay in the object itself, on the stack; a
// longer copy takes one block of its length.
class ArrayCopy {
public:
    explicit ArrayCopy(JNIEnv* env) : env_(env) {}
    ArrayCopy(const ArrayCopy&) = delete;
    ArrayCopy& operator=(const ArrayCopy&) = delete;

    // The array's length, or -1 for a null reference, which JNI never sees.
    jsize lengthOf(jbyteArray array) const { return array != nullptr ? env_->GetArrayLength(array) : -1; }

    // Room for `length` bytes; false for a negative length, or when the block
    // cannot be had, with nothing pending.
    bool reserve(jsize length) {
        if (length < 0) {
            return false;
        }
        if (static_cast<size_t>(length) <= inlineBytes) {
            data_ = inline_;
            return true;
        }
        data_ = allocate(block_, static_cast<size_t>(length)) ? reinterpret_cast<jbyte*>(block_.get()) : nullptr;
        return data_ != nullptr;
    }

    // The first `length` bytes of the array into the room reserved for them;
    // the length lies within the array, so nothing can be pending after it.
    void fetch(jbyteArray array, jsize length) {
        if (length > 0) {
            env_->GetByteArrayRegion(array, 0, length, data_);
        }
    }

    // The first `length` bytes of the room back to the start of the array.
    void store(jbyteArray array, jsize length) {
        if (length > 0) {
            env_->SetByteArrayRegion(array, 0, length, data_);
        }
    }

    jbyte* get() const { return data_; }

private:
    static constexpr size_t inlineBytes = 4096;

    JNIEnv* env_;
    jbyte* data_ = nullptr;
    MallocBuffer block_;
    jbyte inline_[inlineBytes];
};

// Pins each string in argument order; a null reference is skipped and the next
// one is pinned. Once the JVM fails to give a string's bytes it may have an
// error pending, and then only releases are allowed, so the strings after it
// are left unpinned and count as absent.
inline void pinInOrder(std::initializer_list<std::pair<PinnedString*, jstring>> strings) {
    for (const auto& [pinned, string] : strings) {
        if (string != nullptr && !pinned->pin(string)) {
            return;
        }
    }
}

} // namespace orviwin
