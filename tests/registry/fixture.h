// What the registry tests share beside tests/support: the exception left by a
// call, a window that counts environment broadcasts, the guarded allocator, a
// log of what a call did at its boundaries, and Wine's reg.exe.
#pragma once

#include "import_patch.h"
#include "scratch_key.h"
#include "support.h"

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <list>
#include <string>
#include <vector>

namespace regtest {

using support::currentUser;
using support::systemText;
constexpr jint localMachine = -2147483646; // 0x80000002 as the Java side passes it

using support::ImportPatch;
using support::registryExceptionClass;
using support::ScratchKey;

using Bytes = std::vector<uint8_t>;
std::string hex(const Bytes& bytes);

// A result of keyGetValue as one comparable text: "bytes:HEX", "string:TEXT", "int:N", "null".
std::string describe(jnihost::Env& host, jobject value);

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
    ImportPatch malloc_;
    ImportPatch free_;
};

// What the DLL did at its two boundaries while the log lives: the host's pins,
// releases and raises, and the DLL's key opens and closes, registry writes
// (a value set or deleted, a key deleted) and broadcasts, in the order made.
class CallLog {
public:
    struct Event {
        std::string kind; // "pin", "release", "throw", "open", "close", "write", "broadcast"
        HKEY key = nullptr; // of "open" and "close"
    };
    explicit CallLog(jnihost::Env& host);
    ~CallLog();
    CallLog(const CallLog&) = delete;
    CallLog& operator=(const CallLog&) = delete;
    void begin();                // call right before the export is called
    std::vector<Event> events(); // after the call
    std::string text();          // the kinds, space-separated
    bool installed() const;

private:
    std::list<ImportPatch> patches_;
};

// What SendMessageTimeoutA was last called with by the DLL, while a CallLog lives.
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
    const exports::Natives& api = support::natives();

    JNIEnv* env() { return host.env(); }
    jclass cls() { return host.declaringClass(); }
    jstring str(const std::string& text) { return host.string(text); }
    // The scratch key, or levels below it.
    jstring path(const std::string& levels = "") { return str(levels.empty() ? scratch.path() : scratch.sub(levels)); }
};

} // namespace regtest
