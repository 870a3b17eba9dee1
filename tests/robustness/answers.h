// What the library-wide tests share: all 28 exports, answers as comparable
// text, scratch registry keys, pipe names and shortcut directories of their own.
#pragma once

#include "scratch_key.h"
#include "support.h"

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

namespace robust {

// The shared export table, scratch key and exception class, under the names this suite uses.
using Natives = exports::Natives;
using support::currentUser;
using support::natives;
using support::registryExceptionClass;
using support::ScratchKey;
using support::systemText;

constexpr jint pipeDuplex = PIPE_ACCESS_DUPLEX;
constexpr jint readWrite = static_cast<jint>(GENERIC_READ | GENERIC_WRITE);
constexpr jint intMin = INT32_MIN;
constexpr jint intMax = INT32_MAX;
// The four ints every int argument is tried with.
extern const jint edgeInts[4];
std::string intName(jint value); // "0", "-1", "MIN_VALUE", "MAX_VALUE" or the number

// What a call left behind, as comparable text: the result ("true", "-1", "" for
// void, or the fingerprint of an object), and the exception pending after it (the RegistryException message,
// "vm:<class>" for any other, "" for none). Taking it clears the exception.
struct Answer {
    std::string value;
    std::string raised;
    std::string text() const;
};
std::string raisedBy(jnihost::Env& host);
// An object as short comparable text, whatever its size: "null",
// "string:<length>:<hash>", "bytes:<length>:<hash>", "int:7" or "other".
std::string fingerprint(jnihost::Env& host, jobject object);
std::string fingerprint(const std::u16string& text);
std::string fingerprint(const std::vector<uint8_t>& bytes);
inline std::string boolean(jboolean value) { return value ? "true" : "false"; }

// The answer is the wanted one; under an injected JVM failure the failure value
// (and any exception the JVM left, or the wanted one) is right as well.
std::string judge(jnihost::Env& host, const Answer& got, const Answer& wanted, const std::string& failureValue);

// Texts that a Java string can hold and modified UTF-8 writes in its own way.
std::u16string withNul();           // "a" U+0000 "b"
std::u16string withLoneSurrogate(); // "a" U+D800 "b"
std::u16string withSupplementary(); // "a" U+1F600 "b"
// The modified UTF-8 bytes the system receives for a text.
std::string modifiedUtf8(const std::u16string& text);
// size letters, 'a' to 'z' over and over; and an ASCII text as UTF-16.
std::string ascii(size_t size);
inline std::u16string wide(const std::string& asciiText) { return std::u16string(asciiText.begin(), asciiText.end()); }

// A fresh directory under the temporary directory, with a trailing backslash.
std::string freshDirectory(const char* tag);
bool fileExists(const std::string& path);

inline HANDLE win32(jint handle) { return reinterpret_cast<HANDLE>(static_cast<intptr_t>(handle)); }
inline HWND window(jint handle) { return reinterpret_cast<HWND>(static_cast<intptr_t>(handle)); }
inline jint java(HANDLE handle) { return static_cast<jint>(reinterpret_cast<intptr_t>(handle)); }

// A handle value that was valid and is closed now; an event made and closed
// right before the call, so that nothing else can have been given its slot.
jint closedHandle();
// A number that no handle of the process has and no window has.
constexpr jint arbitraryHandle = 0x7FFFFFF8;

} // namespace robust
