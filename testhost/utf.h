// Text conversions of the host: standard UTF-8 and UTF-16 for the tests, and
// the JVM's modified UTF-8 for the JNI surface.
#pragma once

#include <string>

namespace jnihost {

std::u16string utf16FromUtf8(const std::string& utf8);
std::string utf8FromUtf16(const std::u16string& utf16);

// The JVM's modified UTF-8: U+0000 as C0 80, every UTF-16 unit on its own
// (so a supplementary character is two 3-byte sequences, a lone surrogate one).
std::string modifiedUtf8(const std::u16string& utf16);

// Decodes modified UTF-8; false when the bytes are not well formed (the units
// decoded so far, with U+FFFD for each bad byte, are still returned).
bool fromModifiedUtf8(const char* bytes, std::u16string* out);

} // namespace jnihost
