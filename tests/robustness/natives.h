// What the library-wide tests share: all 28 exports, answers as comparable
// text, scratch registry keys, pipe names and shortcut directories of their own.
#pragma once

#include "com_orvi_nalt_pemra_common_communication_win32_WinPipe.h"
#include "com_orvi_nalt_pemra_common_win32_Environment.h"
#include "com_orvi_nalt_pemra_common_win32_Registry.h"
#include "com_orvi_nalt_pemra_common_win32_TerminalServer.h"
#include "com_orvi_nalt_pemra_common_win32_Win32File.h"
#include "com_orvi_nalt_pemra_common_win32_Window.h"
#include "support.h"

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

namespace robust {

#define ROBUST_WIN32(cls, method) decltype(Java_com_orvi_nalt_pemra_common_win32_##cls##_##method)*
#define ROBUST_PIPE(method) decltype(Java_com_orvi_nalt_pemra_common_communication_win32_WinPipe_##method)*
struct Natives {
    ROBUST_WIN32(Registry, broadcastUpdate) broadcastUpdate;
    ROBUST_WIN32(Registry, keyCreate) keyCreate;
    ROBUST_WIN32(Registry, keyDelete) keyDelete;
    ROBUST_WIN32(Registry, keyDeleteValue) keyDeleteValue;
    ROBUST_WIN32(Registry, keyExists) keyExists;
    ROBUST_WIN32(Registry, keyGetValue) keyGetValue;
    ROBUST_WIN32(Registry, keyGetValueType) keyGetValueType;
    ROBUST_WIN32(Registry, keyHasSubKeys) keyHasSubKeys;
    ROBUST_WIN32(Registry, keyHasValue) keyHasValue;
    ROBUST_WIN32(Registry, keyHasValues) keyHasValues;
    ROBUST_WIN32(Registry, keySetValue) keySetValue;
    ROBUST_PIPE(closeHandle) closeHandle;
    ROBUST_PIPE(connectNamedPipe) connectNamedPipe;
    ROBUST_PIPE(createFile) createFile;
    ROBUST_PIPE(createNamedPipe) createNamedPipe;
    ROBUST_PIPE(disconnect) disconnect;
    ROBUST_PIPE(flushFileBuffers) flushFileBuffers;
    ROBUST_PIPE(read) read;
    ROBUST_PIPE(waitForPipe) waitForPipe;
    ROBUST_PIPE(write) write;
    ROBUST_WIN32(TerminalServer, getClientName) getClientName;
    ROBUST_WIN32(TerminalServer, getSessionId) getSessionId;
    ROBUST_WIN32(TerminalServer, isTerminalServer) isTerminalServer;
    ROBUST_WIN32(Environment, getEnvironmentVariable) getEnvironmentVariable;
    ROBUST_WIN32(Window, createWindow) createWindow;
    ROBUST_WIN32(Window, destroyWindow) destroyWindow;
    ROBUST_WIN32(Window, showWindow) showWindow;
    ROBUST_WIN32(Win32File, winCreateShortcut) winCreateShortcut;
};
#undef ROBUST_WIN32
#undef ROBUST_PIPE
// Found once by their exported names.
const Natives& natives();

constexpr jint currentUser = static_cast<jint>(0x80000001);
constexpr jint pipeDuplex = PIPE_ACCESS_DUPLEX;
constexpr jint readWrite = static_cast<jint>(GENERIC_READ | GENERIC_WRITE);
constexpr jint intMin = INT32_MIN;
constexpr jint intMax = INT32_MAX;
// The four ints every int argument is tried with.
extern const jint edgeInts[4];
std::string intName(jint value); // "0", "-1", "MIN_VALUE", "MAX_VALUE" or the number

extern const char* const registryExceptionClass;

// What a call left behind, as comparable text: the result ("true", "-1",
// "null", "string:<length>:<hash>", "bytes:<length>:<hash>", "int:7", "" for
// void), and the exception pending after it (the RegistryException message,
// "vm:<class>" for any other, "" for none). Taking it clears the exception.
struct Answer {
    std::string value;
    std::string raised;
    std::string text() const;
};
std::string raisedBy(jnihost::Env& host);
std::string describe(jnihost::Env& host, jobject object);
std::string describe(const std::u16string& text);
std::string describe(const std::vector<uint8_t>& bytes);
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

// A key with a unique name under HKEY_CURRENT_USER\Software, removed with its
// subtree when the object goes.
class ScratchKey {
public:
    ScratchKey();
    ~ScratchKey();
    ScratchKey(const ScratchKey&) = delete;
    ScratchKey& operator=(const ScratchKey&) = delete;
    const std::string& path() const { return path_; }
    std::string sub(const std::string& levels) const { return path_ + "\\" + levels; }
    // Direct registry access, beside the library.
    bool exists(const std::string& levels) const;
    void create(const std::string& levels) const;
    void removeBelow(const std::string& levels) const; // the subkey and its subtree
    void setRaw(const std::string& value, DWORD type, const std::vector<uint8_t>& bytes) const;
    bool hasRaw(const std::string& value) const;
    void removeRaw(const std::string& value) const;

private:
    std::string path_;
};

// A pipe name that nothing else uses: \\.\pipe\orviwin-robust-<pid>-<n>-<tag>.
std::string uniquePipe(const char* tag);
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
