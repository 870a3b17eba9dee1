// What every export shares: argument and result conversions, and the pinned
// string and array types that give their JNI resources back exactly once.
// The owners of system resources are in owner.h.
#pragma once

#include <windows.h>
#include <jni.h>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <utility>

namespace orviwin {

// The system carries an ANSI string argument as a counted string of at most
// 65534 bytes. A longer one is not refused there: its count wraps, and the call
// acts on a prefix of the text (a key path of 65536 bytes names the root
// itself). Such a string is refused before it reaches the system.
constexpr size_t longestSystemString = 0xFFFE;
inline bool fitsSystemString(const char* bytes) { return strnlen(bytes, longestSystemString + 1) <= longestSystemString; }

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

// The modified UTF-8 bytes of a Java string, pinned with GetStringUTFChars.
// A null reference is never handed to JNI. release() gives the bytes back once;
// later calls, and the destructor after it, do nothing.
class PinnedString {
public:
    explicit PinnedString(JNIEnv* env) : env_(env) {}
    PinnedString(const PinnedString&) = delete;
    PinnedString& operator=(const PinnedString&) = delete;
    ~PinnedString() { release(); }

    // Pins the string unless it is null; true when its bytes are at hand.
    bool pin(jstring string) {
        if (string != nullptr) {
            string_ = string;
            chars_ = env_->GetStringUTFChars(string, nullptr);
        }
        return chars_ != nullptr;
    }

    const char* get() const { return chars_; }
    bool present() const { return chars_ != nullptr; }
    // Present and at least one byte long.
    bool nonEmpty() const { return chars_ != nullptr && chars_[0] != '\0'; }

    void release() {
        if (chars_ != nullptr) {
            const char* chars = chars_;
            chars_ = nullptr;
            env_->ReleaseStringUTFChars(string_, chars);
        }
    }

private:
    JNIEnv* env_;
    jstring string_ = nullptr;
    const char* chars_ = nullptr;
};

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
