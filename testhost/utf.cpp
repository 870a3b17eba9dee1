/*
 * Converts between UTF-16 and two byte encodings, standard UTF-8 and the JVM's modified form. Both
 * encoders share appendUnit and differ in what they feed it: the standard one joins surrogate
 * pairs into one code point first, the modified one passes each unit singly and writes zero as two
 * bytes. The decoders put U+FFFD where they cannot read a sequence, and only the modified one also
 * reports it.
 */
#include "utf.h"

#include <cstdint>

namespace jnihost {

std::u16string utf16FromUtf8(const std::string& utf8) {
    std::u16string out;
    size_t i = 0;
    while (i < utf8.size()) {
        uint8_t b = static_cast<uint8_t>(utf8[i]);
        // Stays U+FFFD with length 1 when the byte cannot start a sequence, so decoding resumes at
        // the next byte.
        uint32_t cp = 0xFFFD;
        size_t length = 1;
        if (b < 0x80) {
            cp = b;
        } else if ((b & 0xE0) == 0xC0) {
            length = 2;
            cp = b & 0x1F;
        } else if ((b & 0xF0) == 0xE0) {
            length = 3;
            cp = b & 0x0F;
        } else if ((b & 0xF8) == 0xF0) {
            length = 4;
            cp = b & 0x07;
        }
        // A sequence cut off by the end of the input becomes a single U+FFFD, whatever bytes of it
        // are there.
        if (i + length > utf8.size()) {
            out.push_back(0xFFFD);
            break;
        }
        for (size_t k = 1; k < length; ++k) {
            cp = (cp << 6) | (static_cast<uint8_t>(utf8[i + k]) & 0x3F);
        }
        if (cp >= 0x10000) {
            // U+1F600 leaves 0xF600: the upper ten bits, 0x3D, give D83D and the lower ten, 0x200,
            // give DE00.
            cp -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(cp));
        }
        i += length;
    }
    return out;
}

// Surrogates are not refused: a lone D800 comes out as ED A0 80. The four-byte branch serves
// utf8FromUtf16 alone, as modifiedUtf8 passes 16-bit units.
static void appendUnit(std::string& out, uint32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

std::string utf8FromUtf16(const std::u16string& utf16) {
    std::string out;
    for (size_t i = 0; i < utf16.size(); ++i) {
        uint32_t unit = utf16[i];
        // A surrogate without its partner fails this test and is encoded by itself.
        if (unit >= 0xD800 && unit < 0xDC00 && i + 1 < utf16.size() && utf16[i + 1] >= 0xDC00 &&
            utf16[i + 1] < 0xE000) {
            uint32_t cp = 0x10000 + ((unit - 0xD800) << 10) + (utf16[i + 1] - 0xDC00);
            appendUnit(out, cp);
            ++i;
        } else {
            appendUnit(out, unit);
        }
    }
    return out;
}

std::string modifiedUtf8(const std::u16string& utf16) {
    std::string out;
    for (char16_t unit : utf16) {
        if (unit == 0) {
            out.push_back(static_cast<char>(0xC0));
            out.push_back(static_cast<char>(0x80));
        } else {
            appendUnit(out, unit);
        }
    }
    return out;
}

// Appends to out without clearing it, and stops at the first zero byte. The tests run left to
// right, so a sequence cut short fails at the terminator and nothing beyond it is read.
bool fromModifiedUtf8(const char* bytes, std::u16string* out) {
    bool valid = true;
    const uint8_t* p = reinterpret_cast<const uint8_t*>(bytes);
    while (*p != 0) {
        uint8_t b = *p;
        if (b < 0x80) {
            out->push_back(b);
            p += 1;
        } else if ((b & 0xE0) == 0xC0 && (p[1] & 0xC0) == 0x80) {
            uint32_t unit = ((b & 0x1F) << 6) | (p[1] & 0x3F);
            // Overlong forms are invalid, except C0 80 for U+0000.
            if (unit < 0x80 && unit != 0) {
                valid = false;
            }
            out->push_back(static_cast<char16_t>(unit));
            p += 2;
        } else if ((b & 0xF0) == 0xE0 && (p[1] & 0xC0) == 0x80 && (p[2] & 0xC0) == 0x80) {
            uint32_t unit = ((b & 0x0F) << 12) | ((p[1] & 0x3F) << 6) | (p[2] & 0x3F);
            // Overlong here too: E0 81 81 would be 0x41, which fits in one byte. The unit is still
            // appended.
            if (unit < 0x800) {
                valid = false;
            }
            out->push_back(static_cast<char16_t>(unit));
            p += 3;
        } else {
            // Four-byte forms end up here, one byte at a time: F0 9F 98 80 yields four U+FFFD.
            valid = false;
            out->push_back(0xFFFD);
            p += 1;
        }
    }
    return valid;
}

} // namespace jnihost
