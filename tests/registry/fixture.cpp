#include "fixture.h"

#include <shlwapi.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <utility>

namespace regtest {

std::string hex(const Bytes& bytes) {
    std::string text;
    // Two digits and the NUL take three of the four chars. The zero padding keeps every byte two
    // digits wide, so {7, 0} gives "0700".
    char pair[4];
    for (uint8_t b : bytes) {
        std::snprintf(pair, sizeof pair, "%02X", b);
        text += pair;
    }
    return text;
}

// Null is answered before the host is asked for a type, and each cast follows its type check. An
// empty array gives "bytes:", which stays distinct from "null".
std::string describe(jnihost::Env& host, jobject value) {
    if (value == nullptr) {
        return "null";
    }
    if (host.isByteArray(value)) {
        return "bytes:" + hex(host.bytes(static_cast<jbyteArray>(value)));
    }
    if (host.isString(value)) {
        return "string:" + host.utf8(static_cast<jstring>(value));
    }
    if (host.isInteger(value)) {
        return "int:" + std::to_string(host.intValue(value));
    }
    return "other";
}

Raised takeException(jnihost::Env& host) {
    // With nothing pending, className and message stay empty, so a test can compare message with
    // "" to mean that nothing was raised.
    Raised raised;
    raised.pending = host.exceptionPending();
    if (raised.pending) {
        raised.className = host.exceptionClass();
        raised.message = host.exceptionMessage();
        host.clearException();
    }
    return raised;
}

// ---------------------------------------------------------------- broadcast window

BroadcastCounter& BroadcastCounter::instance() {
    // Built on the first call and kept for the process, so all tests share one count that is not
    // reset; compare it before and after a call.
    static BroadcastCounter counter;
    return counter;
}

BroadcastCounter::BroadcastCounter() {
    HANDLE started = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    // The array lives on this stack. pump reads both entries before it signals started, and the
    // wait below keeps them alive until that signal.
    void* context[2] = {this, started};
    HANDLE thread = CreateThread(nullptr, 0, &BroadcastCounter::pump, context, 0, nullptr);
    if (thread != nullptr) {
        WaitForSingleObject(started, 10000);
        // Closing the handle does not end the thread; it goes on pumping.
        CloseHandle(thread);
    }
    CloseHandle(started);
}

LRESULT CALLBACK BroadcastCounter::windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // lParam is tested before strcmp reads through it. Notices with no text, or about another
    // section, go to the default procedure.
    if (message == WM_WININICHANGE && wParam == 0 && lParam != 0 &&
        std::strcmp(reinterpret_cast<const char*>(lParam), "Environment") == 0) {
        // Runs on the pump thread while tests read the count from theirs, hence the atomic.
        ++instance().count_;
        return 0;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

// The window has to be created on the thread that pumps, because Windows delivers messages to the
// creating thread.
DWORD WINAPI BroadcastCounter::pump(void* argument) {
    void** context = static_cast<void**>(argument);
    auto* self = static_cast<BroadcastCounter*>(context[0]);
    HANDLE started = context[1];
    WNDCLASSA windowClass{};
    windowClass.lpfnWndProc = &BroadcastCounter::windowProc;
    windowClass.hInstance = GetModuleHandleA(nullptr);
    windowClass.lpszClassName = "orviwinTestBroadcastCounter";
    RegisterClassA(&windowClass);
    // Top-level and never shown: a broadcast reaches it, nobody sees it.
    self->window_ = CreateWindowExA(0, windowClass.lpszClassName, "", WS_OVERLAPPED, 0, 0, 10, 10, nullptr, nullptr,
                                    windowClass.hInstance, nullptr);
    // Signalled even when no window came of it, so the constructor does not sit out its ten
    // seconds; ready() then reports false.
    SetEvent(started);
    MSG message;
    // Messages sent from other threads reach windowProc inside GetMessageA itself. The test for >
    // 0 ends the loop on WM_QUIT (0) and on an error (-1) alike.
    while (self->window_ != nullptr && GetMessageA(&message, nullptr, 0, 0) > 0) {
        DispatchMessageA(&message);
    }
    return 0;
}

// ---------------------------------------------------------------- guarded allocator

namespace {

// The DLL knows only user, while VirtualFree with MEM_RELEASE demands the base of the reservation,
// so both are kept.
struct GuardedBlock {
    void* user;
    void* base;
};
int refuseAt = 0;
int allocationCount = 0;
std::vector<GuardedBlock> guardedBlocks;
void(__cdecl* originalFree)(void*) = nullptr;

// With 4096-byte pages, 5000 bytes need (5000 + 4095) / 4096 = 2 data pages plus the guard, and
// user is base + 8192 - 5000 = base + 3192. Size 0 still gets one data page, and user is then the
// guard's first byte. The end of the block is aligned, not its start.
void* __cdecl guardedMalloc(size_t size) {
    // The count is raised first, so it is at least 1 here and a refuseAt of 0 never matches. A
    // refused call is counted too.
    if (++allocationCount == refuseAt) {
        return nullptr;
    }
    SYSTEM_INFO system;
    GetSystemInfo(&system);
    const size_t page = system.dwPageSize;
    const size_t dataPages = (size + page - 1) / page + (size == 0 ? 1 : 0);
    auto base = static_cast<BYTE*>(VirtualAlloc(nullptr, (dataPages + 1) * page, MEM_COMMIT | MEM_RESERVE,
                                                PAGE_READWRITE));
    if (base == nullptr) {
        return nullptr;
    }
    DWORD old = 0;
    VirtualProtect(base + dataPages * page, page, PAGE_NOACCESS, &old);
    // Filled with no NUL anywhere, so that a text the DLL failed to end runs into the guard.
    BYTE* user = base + dataPages * page - size;
    std::memset(user, 0xA5, size);
    guardedBlocks.push_back({user, base});
    return user;
}

// A pointer not in the list, such as one allocated before the patch or null, goes to the original
// free. Releasing the pages makes a later read through the pointer fault as well.
void __cdecl guardedFree(void* user) {
    for (size_t i = 0; i < guardedBlocks.size(); ++i) {
        if (guardedBlocks[i].user == user) {
            VirtualFree(guardedBlocks[i].base, 0, MEM_RELEASE);
            guardedBlocks.erase(guardedBlocks.begin() + static_cast<std::ptrdiff_t>(i));
            return;
        }
    }
    if (originalFree != nullptr) {
        originalFree(user);
    }
}

} // namespace

// The patches are live before the body sets the counters and originalFree, so the DLL must not run
// during construction.
GuardedAllocator::GuardedAllocator(int refuse)
    : malloc_("msvcrt.dll", "malloc", reinterpret_cast<void*>(&guardedMalloc)),
      free_("msvcrt.dll", "free", reinterpret_cast<void*>(&guardedFree)) {
    refuseAt = refuse;
    allocationCount = 0;
    originalFree = reinterpret_cast<void(__cdecl*)(void*)>(free_.original());
}

GuardedAllocator::~GuardedAllocator() {
    // The patches go only after this body, as members are destroyed last. Pointers the DLL still
    // holds from guardedMalloc are dead from here on.
    refuseAt = 0;
    // Blocks left by a call that faulted; the next test starts without them.
    for (const GuardedBlock& block : guardedBlocks) {
        VirtualFree(block.base, 0, MEM_RELEASE);
    }
    guardedBlocks.clear();
}

bool GuardedAllocator::installed() const { return malloc_.installed() && free_.installed(); }
int GuardedAllocator::allocations() const { return allocationCount; }
int GuardedAllocator::outstanding() const { return static_cast<int>(guardedBlocks.size()); }

// ---------------------------------------------------------------- call log

namespace {

jnihost::Env* logHost = nullptr;
size_t jniSeen = 0;
std::vector<CallLog::Event> logEvents;
SendRecord sendRecord;
decltype(&RegOpenKeyExA) originalOpen = nullptr;
decltype(&RegCreateKeyExA) originalCreate = nullptr;
decltype(&RegCloseKey) originalClose = nullptr;
decltype(&RegSetValueExA) originalSetValue = nullptr;
decltype(&RegDeleteValueA) originalDeleteValue = nullptr;
decltype(&SHDeleteKeyA) originalDeleteKey = nullptr;
decltype(&RegDeleteKeyA) originalDeleteLeaf = nullptr;
decltype(&SendMessageTimeoutA) originalSend = nullptr;

// The host's JNI calls made since the last event, placed before it.
void takeJniEvents() {
    const std::vector<std::string>& log = logHost->jniLog();
    for (; jniSeen < log.size(); ++jniSeen) {
        const std::string& name = log[jniSeen];
        if (name == "GetStringUTFChars" || name == "GetByteArrayElements") {
            logEvents.push_back({"pin"});
        } else if (name == "GetStringUTFRegion" || name == "GetStringRegion") {
            // A short string copied into the library's own room: nothing to give back.
            logEvents.push_back({"copy"});
        } else if (name == "ReleaseStringUTFChars" || name == "ReleaseByteArrayElements") {
            logEvents.push_back({"release"});
        } else if (name == "ThrowNew") {
            logEvents.push_back({"throw"});
        }
    }
}

// JNI calls are noticed only here or in events(), so they must be taken in before the new event to
// keep the true order: a pin followed by an open reads "pin open".
void logged(const char* kind, HKEY key = nullptr) {
    takeJniEvents();
    logEvents.push_back({kind, key});
}

LSTATUS WINAPI loggedOpen(HKEY root, LPCSTR path, DWORD options, REGSAM access, PHKEY key) {
    LSTATUS status = originalOpen(root, path, options, access, key);
    // A failed open leaves no handle to close and is not logged, so each "open" should have a
    // "close" with the same key.
    if (status == ERROR_SUCCESS) {
        logged("open", *key);
    }
    return status;
}

LSTATUS WINAPI loggedCreate(HKEY root, LPCSTR path, DWORD reserved, LPSTR keyClass, DWORD options, REGSAM access,
                            const LPSECURITY_ATTRIBUTES security, PHKEY key, LPDWORD disposition) {
    LSTATUS status = originalCreate(root, path, reserved, keyClass, options, access, security, key, disposition);
    if (status == ERROR_SUCCESS) {
        // Logged as "open" because this handle needs closing just the same, whether the key was
        // new or not.
        logged("open", *key);
    }
    return status;
}

LSTATUS WINAPI loggedClose(HKEY key) {
    // Logged before the close, while the handle still belongs to this key.
    logged("close", key);
    return originalClose(key);
}

LSTATUS WINAPI loggedSetValue(HKEY key, LPCSTR name, DWORD reserved, DWORD type, const BYTE* data, DWORD size) {
    LSTATUS status = originalSetValue(key, name, reserved, type, data, size);
    // Logged whatever the status, so "write" marks an attempt and not a success.
    logged("write");
    return status;
}

LSTATUS WINAPI loggedDeleteValue(HKEY key, LPCSTR name) {
    LSTATUS status = originalDeleteValue(key, name);
    logged("write");
    return status;
}

LSTATUS WINAPI loggedDeleteKey(HKEY root, LPCSTR path) {
    LSTATUS status = originalDeleteKey(root, path);
    logged("write");
    return status;
}

LSTATUS WINAPI loggedDeleteLeaf(HKEY root, LPCSTR path) {
    LSTATUS status = originalDeleteLeaf(root, path);
    logged("write");
    return status;
}

LRESULT WINAPI loggedSend(HWND window, UINT message, WPARAM wParam, LPARAM lParam, UINT flags, UINT timeout,
                          PDWORD_PTR result) {
    logged("broadcast");
    ++sendRecord.calls;
    sendRecord.window = window;
    sendRecord.message = message;
    sendRecord.wParam = wParam;
    // Copied, because the pointer belongs to the caller. A null lParam is recorded as an empty
    // text.
    sendRecord.text = lParam != 0 ? reinterpret_cast<const char*>(lParam) : "";
    sendRecord.flags = flags;
    sendRecord.timeout = timeout;
    sendRecord.resultPointerNull = result == nullptr;
    return originalSend(window, message, wParam, lParam, flags, timeout, result);
}

template <class StandIn, class Function>
void patch(std::list<ImportPatch>& patches, const char* dll, const char* name, StandIn* standIn, Function** original) {
    *original = patches.emplace_back(dll, name, reinterpret_cast<void*>(standIn)).template original<Function>();
}

} // namespace

CallLog::CallLog(jnihost::Env& host) {
    logHost = &host;
    patch(patches_, "advapi32.dll", "RegOpenKeyExA", &loggedOpen, &originalOpen);
    patch(patches_, "advapi32.dll", "RegCreateKeyExA", &loggedCreate, &originalCreate);
    patch(patches_, "advapi32.dll", "RegCloseKey", &loggedClose, &originalClose);
    patch(patches_, "advapi32.dll", "RegSetValueExA", &loggedSetValue, &originalSetValue);
    patch(patches_, "advapi32.dll", "RegDeleteValueA", &loggedDeleteValue, &originalDeleteValue);
    patch(patches_, "advapi32.dll", "RegDeleteKeyA", &loggedDeleteLeaf, &originalDeleteLeaf);
    patch(patches_, "shlwapi.dll", "SHDeleteKeyA", &loggedDeleteKey, &originalDeleteKey);
    patch(patches_, "user32.dll", "SendMessageTimeoutA", &loggedSend, &originalSend);
    sendRecord = SendRecord{};
}

CallLog::~CallLog() { logHost = nullptr; }

bool CallLog::installed() const {
    // One import left unpatched would make a missing event prove nothing, so all have to be in
    // place.
    return std::all_of(patches_.begin(), patches_.end(), [](const ImportPatch& p) { return p.installed(); });
}

void CallLog::begin() {
    jniSeen = 0;
    logEvents.clear();
    sendRecord = SendRecord{};
}

std::vector<CallLog::Event> CallLog::events() {
    // Picks up JNI calls made after the last logged Windows call, such as a final release or
    // throw.
    takeJniEvents();
    return logEvents;
}

std::string CallLog::text() {
    std::string text;
    for (const Event& event : events()) {
        text += (text.empty() ? "" : " ") + event.kind;
    }
    return text;
}

const SendRecord& lastSend() { return sendRecord; }

// ---------------------------------------------------------------- reg.exe

std::string runReg(const std::string& arguments, bool wide64, DWORD* exitCode) {
    char windows[MAX_PATH] = {};
    GetWindowsDirectoryA(windows, MAX_PATH);
    // From a 32-bit process, sysnative is the 64-bit system directory.
    const bool viaSysnative = wide64 && sizeof(void*) == 4;
    // In a 64-bit process system32 already holds the 64-bit reg.exe, so wide64 changes nothing
    // there. The quotes keep a path with spaces in one piece.
    std::string command = std::string("\"") + windows + (viaSysnative ? "\\sysnative" : "\\system32") +
                          "\\reg.exe\" " + arguments;
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE readEnd = nullptr;
    HANDLE writeEnd = nullptr;
    if (!CreatePipe(&readEnd, &writeEnd, &inherit, 0)) {
        ADD_FAILURE() << "CreatePipe";
        return "";
    }
    // Only the write end is for the child; the pipe was created with both ends inheritable.
    SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = writeEnd;
    startup.hStdError = writeEnd;
    PROCESS_INFORMATION process{};
    // CreateProcessA takes the command line as a writable, NUL-terminated buffer.
    std::vector<char> line(command.begin(), command.end());
    line.push_back('\0');
    BOOL started = CreateProcessA(nullptr, line.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr, nullptr,
                                  &startup, &process);
    // While this process held a write end, the read loop would never see the end of the pipe.
    CloseHandle(writeEnd);
    std::string output;
    if (!started) {
        ADD_FAILURE() << "could not start " << command << ": " << GetLastError();
    } else {
        char chunk[4096];
        DWORD got = 0;
        // Drained before the wait: a child that fills the pipe blocks until somebody reads, so
        // waiting first could stall both.
        while (ReadFile(readEnd, chunk, sizeof chunk, &got, nullptr) && got > 0) {
            output.append(chunk, got);
        }
        WaitForSingleObject(process.hProcess, 60000);
        DWORD code = 0;
        GetExitCodeProcess(process.hProcess, &code);
        // Left untouched when the pipe or the process could not be made, so callers should give it
        // a starting value.
        if (exitCode != nullptr) {
            *exitCode = code;
        }
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
    }
    CloseHandle(readEnd);
    return output;
}

} // namespace regtest
