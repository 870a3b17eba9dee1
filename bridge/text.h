// The text of the library's two builds. The default build hands a Java
// string's modified UTF-8 bytes to the ANSI functions and reads what they
// return the same way; the Unicode build (ORVIWIN_UNICODE, with the Windows
// headers' UNICODE) hands the string's UTF-16 to the wide functions and makes
// results from the UTF-16 they return. Everything that differs between the two
// is here: the character type, the pinned string, the result maker, the
// longest name the system reads whole, and the few text steps the families
// call. The families name the Windows functions by their neutral names
// (RegOpenKeyEx, CreateFile), which the headers map to the A or W function.
#pragma once

#include <windows.h>
#include <jni.h>

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <cwchar>

#if defined(ORVIWIN_UNICODE) != defined(UNICODE)
#error "ORVIWIN_UNICODE and UNICODE are set together"
#endif

namespace orviwin {

#if defined(ORVIWIN_UNICODE)
using Text = WCHAR;
constexpr bool unicodeText = true;
#else
using Text = char;
constexpr bool unicodeText = false;
#endif

// The longest string argument the system reads whole, in the build's units.
// The wide functions carry a name as a counted UTF-16 string whose count the
// system caps at 0xFFFC bytes, so a name of 32767 units acts as its first
// 32766, with no error. The ANSI functions convert a string into such a
// string first, a unit for each byte: past 32766 bytes some calls act on a
// prefix (a shortcut's texts, a key path of 65536 bytes that names the root
// itself) and some fault inside the system (the deletion of a key, the lookup
// of a variable). A longer string is refused before it reaches the system.
constexpr size_t longestSystemString = 0x7FFE;

// Strings of up to this many UTF-16 units are copied into the pinned string
// itself, with one region copy; longer ones go
// through the JVM's own copy.
constexpr size_t inlineStringUnits = MAX_PATH;

// The length of a text in its own units, up to its NUL or looking no further than `limit`.
inline size_t textLength(const char* text) { return std::strlen(text); }
inline size_t textLength(const WCHAR* text) { return std::wcslen(text); }
inline size_t textLength(const char* text, size_t limit) { return strnlen(text, limit); }
inline size_t textLength(const WCHAR* text, size_t limit) { return wcsnlen(text, limit); }

// The length of the text's start that holds only characters of `set`.
inline size_t textSpan(const char* text, const char* set) { return std::strspn(text, set); }
inline size_t textSpan(const WCHAR* text, const WCHAR* set) { return std::wcsspn(text, set); }

// A buffer of bytes seen as the text it holds.
inline Text* textIn(char* bytes) { return reinterpret_cast<Text*>(bytes); }

#if !defined(ORVIWIN_UNICODE)

// The modified UTF-8 bytes of a Java string. Up to 3 bytes a character for
// inlineStringUnits characters are copied once into the object with
// GetStringUTFRegion, which cannot fail and needs no release; a longer string
// is pinned with GetStringUTFChars and given back with ReleaseStringUTFChars.
// A null reference is never handed to JNI. release() gives back what is held,
// once; later calls, and the destructor after it, do nothing.
class PinnedString {
public:
    explicit PinnedString(JNIEnv* env) : env_(env) {}
    PinnedString(const PinnedString&) = delete;
    PinnedString& operator=(const PinnedString&) = delete;
    ~PinnedString() { release(); }

    // Pins the string unless it is null; true when its bytes are at hand.
    // Out of line, so that one copy serves every export.
    bool pin(jstring string);

    const char* get() const { return chars_; }
    bool present() const { return chars_ != nullptr; }
    // Present and at least one byte long.
    bool nonEmpty() const { return chars_ != nullptr && chars_[0] != '\0'; }
    // Modified UTF-8 holds no zero byte: the bytes are always the whole string.
    bool whole() const { return true; }
    // Whether the string holds U+0000, which modified UTF-8 writes as C0 80.
    bool holdsNul() const { return chars_ != nullptr && std::strstr(chars_, "\xC0\x80") != nullptr; }
    // The byte count, measured once at the pin.
    size_t length() const { return length_; }

    void release() {
        chars_ = nullptr;
        if (pinned_ != nullptr) {
            const char* chars = pinned_;
            pinned_ = nullptr;
            env_->ReleaseStringUTFChars(string_, chars);
        }
    }

private:
    JNIEnv* env_;
    jstring string_ = nullptr;
    const char* chars_ = nullptr;
    const char* pinned_ = nullptr; // the JVM's copy of a long string
    size_t length_ = 0;
    char shortCopy_[3 * inlineStringUnits + 1];
};

// Whether the system reads the whole string (no wrapped count).
inline bool fitsSystemString(const char* bytes) { return strnlen(bytes, longestSystemString + 1) <= longestSystemString; }

// A string result from the ANSI text that Windows returned, ended by its NUL.
inline jstring newJavaString(JNIEnv* env, const char* text) { return env->NewStringUTF(text); }

// Text stored in `size` bytes, with a NUL after them, is ended already.
inline void endStoredText(char*, size_t) {}

// A file name as IPersistFile::Save takes it, converted from the ANSI code
// page into `wide`; false when it cannot be, with the conversion's error as
// the thread's last error (ERROR_INSUFFICIENT_BUFFER for a name longer than
// the buffer).
inline bool wideFileName(const char* path, WCHAR (&wide)[MAX_PATH]) {
    return MultiByteToWideChar(CP_ACP, 0, path, -1, wide, MAX_PATH) != 0;
}

#else

// The UTF-16 characters of a Java string, as a NUL-terminated copy with a
// header just before its characters: the length the system reads whole, or
// wholeNever when the string holds U+0000. Up to inlineStringUnits characters
// are copied once into the object itself with GetStringRegion, which cannot
// fail and needs no release; a longer string takes one block, filled from
// GetStringChars, whose characters are given back as soon as they are copied.
// The string is measured once, at the pin. A null reference is never handed
// to JNI. release() gives back what is still held, once.
class PinnedString {
public:
    explicit PinnedString(JNIEnv* env) : env_(env) {}
    PinnedString(const PinnedString&) = delete;
    PinnedString& operator=(const PinnedString&) = delete;
    ~PinnedString() { release(); }

    // Pins the string unless it is null; true when its characters are at hand.
    // A copy that cannot be allocated leaves the string absent with nothing
    // pending. Out of line, so that one copy serves every export.
    bool pin(jstring string);

    const WCHAR* get() const { return text_; }
    bool present() const { return text_ != nullptr; }
    bool nonEmpty() const { return text_ != nullptr && text_[0] != L'\0'; }
    // False when the string holds U+0000, where every wide function would end it.
    bool whole() const { return text_ != nullptr && whole_; }
    bool holdsNul() const { return text_ != nullptr && !whole_; }
    // The Java length in UTF-16 units, measured once at the pin.
    size_t length() const { return length_; }

    // The length the system reads of a text that a PinnedString holds:
    // wholeNever when U+0000 would end it early.
    static constexpr size_t wholeNever = static_cast<size_t>(-1);
    static size_t readableLengthOf(const WCHAR* text) {
        size_t readable = 0;
        std::memcpy(&readable, reinterpret_cast<const char*>(text) - sizeof readable, sizeof readable);
        return readable;
    }

    void release() {
        releaseChars();
        if (text_ != nullptr) {
            char* block = reinterpret_cast<char*>(text_) - sizeof(size_t);
            text_ = nullptr;
            if (block != shortCopy_) {
                std::free(block);
            }
        }
    }

private:
    void releaseChars() {
        if (chars_ != nullptr) {
            const jchar* chars = chars_;
            chars_ = nullptr;
            env_->ReleaseStringChars(string_, chars);
        }
    }

    JNIEnv* env_;
    jstring string_ = nullptr;
    const jchar* chars_ = nullptr;
    WCHAR* text_ = nullptr;
    size_t length_ = 0;
    bool whole_ = false;
    alignas(size_t) char shortCopy_[sizeof(size_t) + (inlineStringUnits + 1) * sizeof(WCHAR)];
};

// Whether the system reads the whole of a pinned string's text: no U+0000
// inside, and a length it can count. Read from the pin's own measure.
inline bool fitsSystemString(const WCHAR* text) { return PinnedString::readableLengthOf(text) <= longestSystemString; }

inline jstring newJavaString(JNIEnv* env, const WCHAR* text) {
    return env->NewString(reinterpret_cast<const jchar*>(text), static_cast<jsize>(std::wcslen(text)));
}

// Ends text stored in `size` bytes at its last whole character, in place; the
// buffer holds a character beyond the bytes. Only text is ended so: the last
// byte of an odd-sized value of another type is data.
inline void endStoredText(char* bytes, size_t size) { reinterpret_cast<WCHAR*>(bytes)[size / sizeof(WCHAR)] = L'\0'; }

// The file name for IPersistFile::Save as it is, copied into `wide`; false
// with ERROR_INSUFFICIENT_BUFFER as the thread's last error for a name the
// buffer cannot hold with its NUL, as the conversion of the default build.
inline bool wideFileName(const WCHAR* path, WCHAR (&wide)[MAX_PATH]) {
    const size_t length = wcsnlen(path, MAX_PATH);
    if (length >= MAX_PATH) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return false;
    }
    std::memcpy(wide, path, (length + 1) * sizeof(WCHAR));
    return true;
}

#endif

} // namespace orviwin
