// What every export shares: argument and result conversions, and the pinned
// array type that gives its JNI resource back exactly once. The pinned string
// and the text of the two builds are in text.h, the owners of system resources
// in owner.h.
#pragma once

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

// The elements of a Java byte array, pinned with GetByteArrayElements and given
// back with ReleaseByteArrayElements in mode 0 (copied back, copy freed).
class PinnedArray {
public:
    explicit PinnedArray(JNIEnv* env) : env_(env) {}
    PinnedArray(const PinnedArray&) = delete;
    PinnedArray& operator=(const PinnedArray&) = delete;
    ~PinnedArray() { release(); }

    bool pin(jbyteArray array) {
        if (array != nullptr) {
            array_ = array;
            elements_ = env_->GetByteArrayElements(array, nullptr);
        }
        return elements_ != nullptr;
    }

    jbyte* get() const { return elements_; }
    // Only meaningful once pinned.
    jsize length() const { return env_->GetArrayLength(array_); }

    void release() {
        if (elements_ != nullptr) {
            jbyte* elements = elements_;
            elements_ = nullptr;
            env_->ReleaseByteArrayElements(array_, elements, 0);
        }
    }

private:
    JNIEnv* env_;
    jbyteArray array_ = nullptr;
    jbyte* elements_ = nullptr;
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
