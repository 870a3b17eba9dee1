/*
 * Binds the exports once into a table of typed function pointers and supplies the helpers that
 * tests put around a call. A result becomes short text through describe(), the pending exception
 * through raisedBy(), and judge() compares the pair with the wanted one. The scratch keys go to
 * the Win32 registry functions directly, so a test can prepare and check state without the exports
 * under test. Names of keys, pipes and directories join the process id with an interlocked
 * counter, which keeps threads and parallel runs apart.
 */
#include "natives.h"

#include <cstdio>
#include <functional>

namespace robust {

// A const at namespace scope is local to its file by default; the extern declaration in the header
// is what lets other files link to it, and the same holds for edgeInts.
const char* const registryExceptionClass = "com/orvi/nalt/pemra/common/win32/RegistryException";
const jint edgeInts[4] = {0, -1, intMin, intMax};

// The local static is filled by the first caller; the language makes threads that arrive meanwhile
// wait until the table is complete.
const Natives& natives() {
    static const Natives found = [] {
        Natives n{};
        const char* registry = "com/orvi/nalt/pemra/common/win32/Registry";
        const char* pipe = "com/orvi/nalt/pemra/common/communication/win32/WinPipe";
        const char* terminal = "com/orvi/nalt/pemra/common/win32/TerminalServer";
// The member name also serves as the export's method name, so the two cannot drift apart, and the
// type comes from the JNI header's declaration. The last argument is the size of the parameters at
// four bytes each, JNIEnv and class included: getSessionId takes just those two, hence 8, and
// createWindow takes ten, hence 40. It must change with the signature.
#define ROBUST_FIND(cls, jniClass, method, bytes)                                                                      \
    n.method = support::exported<std::remove_pointer_t<decltype(n.method)>>(cls, #method, bytes)
        ROBUST_FIND(registry, Registry, broadcastUpdate, 8);
        ROBUST_FIND(registry, Registry, keyCreate, 16);
        ROBUST_FIND(registry, Registry, keyDelete, 20);
        ROBUST_FIND(registry, Registry, keyDeleteValue, 24);
        ROBUST_FIND(registry, Registry, keyExists, 16);
        ROBUST_FIND(registry, Registry, keyGetValue, 20);
        ROBUST_FIND(registry, Registry, keyGetValueType, 20);
        ROBUST_FIND(registry, Registry, keyHasSubKeys, 16);
        ROBUST_FIND(registry, Registry, keyHasValue, 20);
        ROBUST_FIND(registry, Registry, keyHasValues, 16);
        ROBUST_FIND(registry, Registry, keySetValue, 32);
        ROBUST_FIND(pipe, WinPipe, closeHandle, 12);
        ROBUST_FIND(pipe, WinPipe, connectNamedPipe, 12);
        ROBUST_FIND(pipe, WinPipe, createFile, 16);
        ROBUST_FIND(pipe, WinPipe, createNamedPipe, 32);
        ROBUST_FIND(pipe, WinPipe, disconnect, 12);
        ROBUST_FIND(pipe, WinPipe, flushFileBuffers, 12);
        ROBUST_FIND(pipe, WinPipe, read, 20);
        ROBUST_FIND(pipe, WinPipe, waitForPipe, 16);
        ROBUST_FIND(pipe, WinPipe, write, 20);
        ROBUST_FIND(terminal, TerminalServer, getClientName, 8);
        ROBUST_FIND(terminal, TerminalServer, getSessionId, 8);
        ROBUST_FIND(terminal, TerminalServer, isTerminalServer, 8);
        ROBUST_FIND("com/orvi/nalt/pemra/common/win32/Environment", Environment, getEnvironmentVariable, 12);
        ROBUST_FIND("com/orvi/nalt/pemra/common/win32/Window", Window, createWindow, 40);
        ROBUST_FIND("com/orvi/nalt/pemra/common/win32/Window", Window, destroyWindow, 12);
        ROBUST_FIND("com/orvi/nalt/pemra/common/win32/Window", Window, showWindow, 16);
        ROBUST_FIND("com/orvi/nalt/pemra/common/win32/Win32File", Win32File, winCreateShortcut, 32);
#undef ROBUST_FIND
        return n;
    }();
    return found;
}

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

// Class and message are read before clearException(), since afterwards there is no exception left
// to ask.
std::string raisedBy(jnihost::Env& host) {
    if (!host.exceptionPending()) {
        return "";
    }
    std::string raised = host.exceptionClass() == registryExceptionClass ? host.exceptionMessage()
                                                                          : "vm:" + host.exceptionClass();
    host.clearException();
    return raised;
}

namespace {
// The hash has at least eight digits, and up to sixteen where size_t is 64 bits wide. The standard
// promises equal std::hash results only within one run, so these texts are for comparing, not for
// storing as expected values.
std::string hashed(const char* kind, size_t length, size_t hash) {
    char text[64];
    std::snprintf(text, sizeof text, "%s:%zu:%08zx", kind, length, hash);
    return text;
}
} // namespace

std::string describe(const std::u16string& text) {
    return hashed("string", text.size(), std::hash<std::u16string>()(text));
}

// The standard library has no hash for a byte vector, so the bytes go through a string; passing
// the size keeps zero bytes in it.
std::string describe(const std::vector<uint8_t>& bytes) {
    return hashed("bytes", bytes.size(),
                  std::hash<std::string>()(std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size())));
}

std::string describe(jnihost::Env& host, jobject object) {
    if (object == nullptr) {
        return "null";
    }
    if (host.isString(object)) {
        return describe(host.utf16(static_cast<jstring>(object)));
    }
    if (host.isByteArray(object)) {
        return describe(host.bytes(static_cast<jbyteArray>(object)));
    }
    if (host.isInteger(object)) {
        return "int:" + std::to_string(host.intValue(object));
    }
    return "other";
}

// Returns "" when the answer is acceptable, otherwise the complaint. Say "0" is wanted and "-1" is
// the failure value: "-1" with a "vm:" exception passes if an injection happened, and is reported
// if none did.
std::string judge(jnihost::Env& host, const Answer& got, const Answer& wanted, const std::string& failureValue) {
    if (got.value == wanted.value && got.raised == wanted.raised) {
        return "";
    }
    // An unexpected RegistryException message is refused even after an injection. rfind from
    // position 0 tests for the prefix alone.
    if (host.injectionHappened() && (got.value == wanted.value || got.value == failureValue) &&
        (got.raised.empty() || got.raised == wanted.raised || got.raised.rfind("vm:", 0) == 0)) {
        return "";
    }
    return "gave " + got.text() + ", wanted " + wanted.text();
}

// Without the length 3 the constructor would stop at the U+0000 and give just "a".
std::u16string withNul() { return std::u16string(u"a\0b", 3); }
std::u16string withLoneSurrogate() { return std::u16string{u'a', char16_t(0xD800), u'b'}; }
// Four code units long: U+1F600 becomes the pair D83D DE00.
std::u16string withSupplementary() { return u"a\U0001F600b"; }

// Encodes each UTF-16 unit by itself and does not join surrogate pairs, so U+1F600 gives six
// bytes, ED A0 BD ED B8 80, where standard UTF-8 has four.
std::string modifiedUtf8(const std::u16string& text) {
    std::string out;
    for (char16_t c : text) {
        // Zero is kept out of the one-byte case and falls to the next one, which writes C0 80; the
        // result therefore holds no zero byte that would end a C string early.
        if (c != 0 && c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

ScratchKey::ScratchKey() {
    static LONG counter = 0;
    path_ = "Software\\orviwin-robust-" + std::to_string(GetCurrentProcessId()) + "-" +
            std::to_string(InterlockedIncrement(&counter));
    create("");
}

// The tree goes first because RegDeleteKeyA refuses a key that still has subkeys. The results are
// ignored, so a key that a test has already deleted does no harm.
ScratchKey::~ScratchKey() {
    RegDeleteTreeA(HKEY_CURRENT_USER, path_.c_str());
    RegDeleteKeyA(HKEY_CURRENT_USER, path_.c_str());
}

// Empty levels mean the scratch key itself. Any failure to open for reading counts as absent, not
// just a missing key.
bool ScratchKey::exists(const std::string& levels) const {
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, (levels.empty() ? path_ : sub(levels)).c_str(), 0, KEY_READ, &key) !=
        ERROR_SUCCESS) {
        return false;
    }
    RegCloseKey(key);
    return true;
}

// Makes missing levels in between as well, and just opens a key that is already there.
void ScratchKey::create(const std::string& levels) const {
    HKEY key = nullptr;
    if (RegCreateKeyExA(HKEY_CURRENT_USER, (levels.empty() ? path_ : sub(levels)).c_str(), 0, nullptr, 0,
                        KEY_ALL_ACCESS, nullptr, &key, nullptr) == ERROR_SUCCESS) {
        RegCloseKey(key);
    }
}

void ScratchKey::removeBelow(const std::string& levels) const {
    RegDeleteTreeA(HKEY_CURRENT_USER, sub(levels).c_str());
    RegDeleteKeyA(HKEY_CURRENT_USER, sub(levels).c_str());
}

// Type and size are passed on independently, so a value can be stored whose length does not fit
// its type, such as a REG_DWORD of three bytes.
void ScratchKey::setRaw(const std::string& value, DWORD type, const std::vector<uint8_t>& bytes) const {
    RegSetKeyValueA(HKEY_CURRENT_USER, path_.c_str(), value.c_str(), type, bytes.data(),
                    static_cast<DWORD>(bytes.size()));
}

// No buffers are given, so this asks only whether the value is there, whatever its type.
bool ScratchKey::hasRaw(const std::string& value) const {
    return RegGetValueA(HKEY_CURRENT_USER, path_.c_str(), value.c_str(), RRF_RT_ANY | RRF_NOEXPAND, nullptr, nullptr,
                        nullptr) == ERROR_SUCCESS;
}

void ScratchKey::removeRaw(const std::string& value) const {
    RegDeleteKeyValueA(HKEY_CURRENT_USER, path_.c_str(), value.c_str());
}

std::string uniquePipe(const char* tag) {
    static LONG counter = 0;
    return "\\\\.\\pipe\\orviwin-robust-" + std::to_string(GetCurrentProcessId()) + "-" +
           std::to_string(InterlockedIncrement(&counter)) + "-" + tag;
}

// GetTempPathA's result ends with a backslash, so the name is appended directly.
std::string freshDirectory(const char* tag) {
    static LONG counter = 0;
    char temp[MAX_PATH];
    GetTempPathA(MAX_PATH, temp);
    std::string directory = std::string(temp) + "orviwin-robust-" + std::to_string(GetCurrentProcessId()) + "-" +
                            std::to_string(InterlockedIncrement(&counter)) + "-" + tag;
    CreateDirectoryA(directory.c_str(), nullptr);
    return directory + "\\";
}

// True for a directory too.
bool fileExists(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// Only the number outlives CloseHandle; the system may give it to the next handle opened, so take
// it immediately before use.
jint closedHandle() {
    HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    CloseHandle(event);
    return java(event);
}

} // namespace robust
