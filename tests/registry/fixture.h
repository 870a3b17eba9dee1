// What the registry tests share: the exports, scratch keys, raw access to the
// registry beside the DLL, the exception left by a call, a window that counts
// environment broadcasts, and replacements of the DLL's imports.
#pragma once

#include "com_orvi_nalt_pemra_common_win32_Registry.h"
#include "support.h"

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

namespace regtest {

constexpr jint currentUser = static_cast<jint>(0x80000001);
constexpr jint localMachine = -2147483646; // 0x80000002 as the Java side passes it
extern const char* const registryExceptionClass;

#define REGTEST_EXPORT(method) decltype(Java_com_orvi_nalt_pemra_common_win32_Registry_##method)*
struct Exports {
    REGTEST_EXPORT(keyExists) keyExists;
    REGTEST_EXPORT(keyCreate) keyCreate;
    REGTEST_EXPORT(keyDelete) keyDelete;
    REGTEST_EXPORT(keyHasSubKeys) keyHasSubKeys;
    REGTEST_EXPORT(keyHasValues) keyHasValues;
    REGTEST_EXPORT(broadcastUpdate) broadcastUpdate;
    REGTEST_EXPORT(keyHasValue) keyHasValue;
    REGTEST_EXPORT(keyGetValueType) keyGetValueType;
    REGTEST_EXPORT(keyGetValue) keyGetValue;
    REGTEST_EXPORT(keySetValue) keySetValue;
    REGTEST_EXPORT(keyDeleteValue) keyDeleteValue;
};
#undef REGTEST_EXPORT
const Exports& exports();

using Bytes = std::vector<uint8_t>;
std::string hex(const Bytes& bytes);

// A result of keyGetValue as one comparable text: "bytes:HEX", "string:TEXT", "int:N", "null".
std::string describe(jnihost::Env& host, jobject value);

// A key with a unique name under Software of the root, created on construction
// and deleted with everything below it on destruction (access denials that a
// test set up are lifted first).
class ScratchKey {
public:
    explicit ScratchKey(HKEY root = HKEY_CURRENT_USER);
    ~ScratchKey();
    ScratchKey(const ScratchKey&) = delete;
    ScratchKey& operator=(const ScratchKey&) = delete;

    const std::string& path() const { return path_; } // "Software\\orviwin-test-..."
    std::string name() const;                          // the last level only
    std::string sub(const std::string& levels) const { return path_ + "\\" + levels; }

    // Direct registry access from the test, not through the DLL.
    void createSub(const std::string& levels) const;
    bool subExists(const std::string& levels) const;
    void setRaw(const std::string& levels, const char* value, DWORD type, const Bytes& bytes) const;
    void setRaw(const char* value, DWORD type, const Bytes& bytes) const { setRaw("", value, type, bytes); }
    // False when the value is missing.
    bool raw(const char* value, DWORD* type, Bytes* bytes) const;
    // Makes the subkey unreadable and unwritable for everyone (an empty DACL).
    void lockSub(const std::string& levels);

private:
    HKEY root_;
    std::string path_;
    std::vector<std::string> locked_;
};

// The exception that the last call left pending, taken (and cleared) from the host.
struct Raised {
    bool pending = false;
    std::string className;
    std::string message;
};
Raised takeException(jnihost::Env& host);

// A hidden top-level window on a thread of its own that pumps messages and
// counts WM_WININICHANGE messages whose lParam is "Environment". The send of
// a broadcast returns only after the window has handled it.
class BroadcastCounter {
public:
    static BroadcastCounter& instance();
    int count() const { return count_.load(); }
    bool ready() const { return window_ != nullptr; }

private:
    BroadcastCounter();
    static LRESULT CALLBACK windowProc(HWND, UINT, WPARAM, LPARAM);
    static DWORD WINAPI pump(void*);
    HWND window_ = nullptr;
    std::atomic<int> count_{0};
};

// Replaces one imported function in the DLL's import address table for the
// life of the object.
class ImportHook {
public:
    ImportHook(const char* dll, const char* function, void* replacement);
    ~ImportHook();
    ImportHook(const ImportHook&) = delete;
    ImportHook& operator=(const ImportHook&) = delete;
    bool installed() const { return slot_ != nullptr; }
    void* original() const { return original_; }

private:
    void** slot_ = nullptr;
    void* original_ = nullptr;
};

// The DLL's malloc and free, replaced for the life of the object: every block
// is filled with non-zero bytes and ends right before a no-access page, so a
// read one byte past it faults; and
// the n-th allocation (1-based, 0 for none) can be refused.
class GuardedAllocator {
public:
    explicit GuardedAllocator(int refuse = 0);
    ~GuardedAllocator();
    GuardedAllocator(const GuardedAllocator&) = delete;
    GuardedAllocator& operator=(const GuardedAllocator&) = delete;
    bool installed() const;
    int allocations() const;
    int outstanding() const; // guarded blocks not freed yet

private:
    ImportHook malloc_;
    ImportHook free_;
};

// A record of the DLL's key closes and broadcasts, interleaved with the host's
// JNI calls, while it lives. events() gives "close", "broadcast" and the JNI
// names that matter to the order of releases ("release", "throw").
class OrderLog {
public:
    explicit OrderLog(jnihost::Env& host);
    ~OrderLog();
    OrderLog(const OrderLog&) = delete;
    OrderLog& operator=(const OrderLog&) = delete;
    void begin();            // call right before the export is called
    std::string events();    // after the call: the events, space-separated
    bool installed() const { return close_.installed() && send_.installed(); }

private:
    ImportHook close_;
    ImportHook send_;
};

// What SendMessageTimeoutA was last called with by the DLL, while an OrderLog lives.
struct SendRecord {
    int calls = 0;
    HWND window = nullptr;
    UINT message = 0;
    WPARAM wParam = 0;
    std::string text;
    UINT flags = 0;
    UINT timeout = 0;
    bool resultPointerNull = false;
};
const SendRecord& lastSend();

// Runs a program of Wine (reg.exe of the 64-bit side when wide64 is true, else
// of the process's own width) and returns its standard output; exitCode gets its status.
std::string runReg(const std::string& arguments, bool wide64 = false, DWORD* exitCode = nullptr);

// A test with its own host and scratch key under HKEY_CURRENT_USER\Software.
class RegistryTest : public ::testing::Test {
protected:
    jnihost::Env host;
    ScratchKey scratch;
    const Exports& x = exports();

    JNIEnv* env() { return host.env(); }
    jclass cls() { return host.declaringClass(); }
    jstring str(const std::string& text) { return host.string(text); }
    // The scratch key, or levels below it.
    jstring path(const std::string& levels = "") { return str(levels.empty() ? scratch.path() : scratch.sub(levels)); }
};

} // namespace regtest
