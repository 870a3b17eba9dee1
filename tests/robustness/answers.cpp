/*
 * Reduces what a native call left behind to short text and compares it with the wanted outcome, so
 * that tests can report a mismatch as one readable line. A value goes through fingerprint and a
 * pending exception through raisedBy; judge then sets the two beside the expected pair. The rest
 * makes inputs: awkward texts, directories and a stale handle. The only state kept here between
 * calls is the directory counter.
 */
#include "answers.h"

#include <cstdio>
#include <functional>

namespace robust {

const jint edgeInts[4] = {0, -1, intMin, intMax};

std::string intName(jint value) {
    switch (value) {
    case intMin:
        return "MIN_VALUE";
    case intMax:
        return "MAX_VALUE";
    default:
        return std::to_string(value);
    }
}

std::string Answer::text() const { return "[" + value + (raised.empty() ? "" : " raised \"" + raised + "\"") + "]"; }

std::string raisedBy(jnihost::Env& host) {
    if (!host.exceptionPending()) {
        return "";
    }
    // Class and message are read while the exception is still pending; clearing comes last.
    std::string raised = host.exceptionClass() == registryExceptionClass ? host.exceptionMessage()
                                                                          : "vm:" + host.exceptionClass();
    host.clearException();
    return raised;
}

namespace {
std::string hashed(const char* kind, size_t length, size_t hash) {
    // The longest result fits: "string:", 20 digits, a colon and 16 hex digits make 44 characters.
    char text[64];
    std::snprintf(text, sizeof text, "%s:%zu:%08zx", kind, length, hash);
    return text;
}
} // namespace

std::string fingerprint(const std::u16string& text) {
    return hashed("string", text.size(), std::hash<std::u16string>()(text));
}

std::string fingerprint(const std::vector<uint8_t>& bytes) {
    // std::hash has no specialization for a byte vector, hence the string; its explicit length
    // keeps zero bytes in the hash.
    return hashed("bytes", bytes.size(),
                  std::hash<std::string>()(std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size())));
}

std::string fingerprint(jnihost::Env& host, jobject object) {
    if (object == nullptr) {
        return "null";
    }
    if (host.isString(object)) {
        return fingerprint(host.utf16(static_cast<jstring>(object)));
    }
    if (host.isByteArray(object)) {
        return fingerprint(host.bytes(static_cast<jbyteArray>(object)));
    }
    if (host.isInteger(object)) {
        return "int:" + std::to_string(host.intValue(object));
    }
    if (host.isLong(object)) {
        return "long:" + std::to_string(host.longValue(object));
    }
    if (host.isObjectArray(object, "[Ljava/lang/String;")) {
        std::string text = "strings:";
        for (jobject element : host.elements(object)) {
            // Elements recurse, so {"a", null} gives "strings:string:1:<hash>,null,".
            text += fingerprint(host, element) + ",";
        }
        return text;
    }
    if (host.isObjectArray(object, "[Ljava/lang/Object;")) {
        std::string text = "objects:";
        for (jobject element : host.elements(object)) {
            text += fingerprint(host, element) + ";";
        }
        return text;
    }
    if (host.isIntArray(object)) {
        std::string text = "ints:";
        for (int32_t value : host.ints(object)) {
            text += std::to_string(value) + ",";
        }
        return text;
    }
    return "other";
}

std::string judge(jnihost::Env& host, const Answer& got, const Answer& wanted, const std::string& failureValue) {
    if (got.value == wanted.value && got.raised == wanted.raised) {
        return "";
    }
    // With an injection, wanted "true" and failure value "false", a "false" passes alone or with a
    // "vm:" exception, but not with an unexpected registry message.
    if (host.injectionHappened() && (got.value == wanted.value || got.value == failureValue) &&
        (got.raised.empty() || got.raised == wanted.raised || got.raised.rfind("vm:", 0) == 0)) {
        return "";
    }
    return "gave " + got.text() + ", wanted " + wanted.text();
}

// Without the length 3 the constructor would stop at the NUL and yield just "a".
std::u16string withNul() { return std::u16string(u"a\0b", 3); }
std::u16string withLoneSurrogate() { return std::u16string{u'a', char16_t(0xD800), u'b'}; }
std::u16string withSupplementary() { return u"a\U0001F600b"; }

std::string modifiedUtf8(const std::u16string& text) {
    std::string out;
    for (char16_t c : text) {
        // NUL is sent on to the two-byte form, C0 80, so the output never holds a zero byte.
        if (c != 0 && c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            // Surrogates are encoded one by one: U+1F600 is D83D DE00 and becomes ED A0 BD ED B8
            // 80, six bytes.
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

std::string ascii(size_t size) {
    std::string text(size, 'a');
    for (size_t i = 0; i < size; ++i) {
        text[i] = static_cast<char>('a' + i % 26);
    }
    return text;
}

std::string freshDirectory(const char* tag) {
    static LONG counter = 0;
    char temp[MAX_PATH];
    GetTempPathA(MAX_PATH, temp);
    // Process id and atomic counter keep names apart across processes and threads.
    std::string directory = std::string(temp) + "orviwin-robust-" + std::to_string(GetCurrentProcessId()) + "-" +
                            std::to_string(InterlockedIncrement(&counter)) + "-" + tag;
    CreateDirectoryA(directory.c_str(), nullptr);
    return directory + "\\";
}

bool fileExists(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

jint closedHandle() {
    HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    CloseHandle(event);
    return java(event);
}

} // namespace robust
