#include "fixture.h"

#include <cstdio>
#include <cstring>
#include <utility>

namespace regtest {

const char* const registryExceptionClass = "com/orvi/nalt/pemra/common/win32/RegistryException";

const Exports& exports() {
    static const Exports found = [] {
        const char* registry = "com/orvi/nalt/pemra/common/win32/Registry";
        Exports e{};
#define REGTEST_FIND(method, bytes)                                                                                    \
    e.method = support::exported<decltype(Java_com_orvi_nalt_pemra_common_win32_Registry_##method)>(registry, #method, \
                                                                                                      bytes)
        REGTEST_FIND(keyExists, 16);
        REGTEST_FIND(keyCreate, 16);
        REGTEST_FIND(keyDelete, 20);
        REGTEST_FIND(keyHasSubKeys, 16);
        REGTEST_FIND(keyHasValues, 16);
        REGTEST_FIND(broadcastUpdate, 8);
        REGTEST_FIND(keyHasValue, 20);
        REGTEST_FIND(keyGetValueType, 20);
        REGTEST_FIND(keyGetValue, 20);
        REGTEST_FIND(keySetValue, 32);
        REGTEST_FIND(keyDeleteValue, 24);
#undef REGTEST_FIND
        return e;
    }();
    return found;
}

std::string hex(const Bytes& bytes) {
    std::string text;
    char pair[4];
    for (uint8_t b : bytes) {
        std::snprintf(pair, sizeof pair, "%02X", b);
        text += pair;
    }
    return text;
}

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

// ---------------------------------------------------------------- scratch keys

namespace {
std::atomic<int> scratchCounter{0};
}

ScratchKey::ScratchKey(HKEY root) : root_(root) {
    char name[96];
    std::snprintf(name, sizeof name, "Software\\orviwin-test-%lu-%llu-%d", GetCurrentProcessId(),
                  static_cast<unsigned long long>(GetTickCount64()), ++scratchCounter);
    path_ = name;
    HKEY key = nullptr;
    LSTATUS status = RegCreateKeyExA(root_, path_.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr);
    EXPECT_EQ(status, ERROR_SUCCESS) << "creating " << path_;
    if (status == ERROR_SUCCESS) {
        RegCloseKey(key);
    }
}

ScratchKey::~ScratchKey() {
    for (const std::string& levels : locked_) {
        HKEY key = nullptr;
        if (RegOpenKeyExA(root_, sub(levels).c_str(), 0, WRITE_DAC, &key) == ERROR_SUCCESS) {
            SECURITY_DESCRIPTOR open;
            InitializeSecurityDescriptor(&open, SECURITY_DESCRIPTOR_REVISION);
            SetSecurityDescriptorDacl(&open, TRUE, nullptr, FALSE); // a null DACL grants everything
            RegSetKeySecurity(key, DACL_SECURITY_INFORMATION, &open);
            RegCloseKey(key);
        }
    }
    LSTATUS status = RegDeleteTreeA(root_, path_.c_str());
    if (status != ERROR_FILE_NOT_FOUND) {
        EXPECT_EQ(status, ERROR_SUCCESS) << "deleting " << path_;
    }
}

std::string ScratchKey::name() const { return path_.substr(path_.rfind('\\') + 1); }

void ScratchKey::createSub(const std::string& levels) const {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExA(root_, sub(levels).c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    RegCloseKey(key);
}

bool ScratchKey::subExists(const std::string& levels) const {
    HKEY key = nullptr;
    if (RegOpenKeyExA(root_, levels.empty() ? path_.c_str() : sub(levels).c_str(), 0, KEY_READ, &key) !=
        ERROR_SUCCESS) {
        return false;
    }
    RegCloseKey(key);
    return true;
}

void ScratchKey::setRaw(const std::string& levels, const char* value, DWORD type, const Bytes& bytes) const {
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExA(root_, levels.empty() ? path_.c_str() : sub(levels).c_str(), 0, KEY_SET_VALUE, &key),
              ERROR_SUCCESS);
    EXPECT_EQ(RegSetValueExA(key, value, 0, type, bytes.data(), static_cast<DWORD>(bytes.size())), ERROR_SUCCESS);
    RegCloseKey(key);
}

bool ScratchKey::raw(const char* value, DWORD* type, Bytes* bytes) const {
    HKEY key = nullptr;
    if (RegOpenKeyExA(root_, path_.c_str(), 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) {
        return false;
    }
    DWORD size = 0;
    bool found = RegQueryValueExA(key, value, nullptr, type, nullptr, &size) == ERROR_SUCCESS;
    if (found) {
        bytes->assign(size, 0);
        found = RegQueryValueExA(key, value, nullptr, type, bytes->data(), &size) == ERROR_SUCCESS;
        bytes->resize(size);
    }
    RegCloseKey(key);
    return found;
}

void ScratchKey::lockSub(const std::string& levels) {
    createSub(levels);
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExA(root_, sub(levels).c_str(), 0, WRITE_DAC, &key), ERROR_SUCCESS);
    SECURITY_DESCRIPTOR closed;
    InitializeSecurityDescriptor(&closed, SECURITY_DESCRIPTOR_REVISION);
    ACL empty;
    InitializeAcl(&empty, sizeof empty, ACL_REVISION);
    SetSecurityDescriptorDacl(&closed, TRUE, &empty, FALSE); // an empty DACL grants nothing
    EXPECT_EQ(RegSetKeySecurity(key, DACL_SECURITY_INFORMATION, &closed), ERROR_SUCCESS);
    RegCloseKey(key);
    locked_.push_back(levels);
}

Raised takeException(jnihost::Env& host) {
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
    static BroadcastCounter counter;
    return counter;
}

BroadcastCounter::BroadcastCounter() {
    HANDLE started = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    void* context[2] = {this, started};
    HANDLE thread = CreateThread(nullptr, 0, &BroadcastCounter::pump, context, 0, nullptr);
    if (thread != nullptr) {
        WaitForSingleObject(started, 10000);
        CloseHandle(thread);
    }
    CloseHandle(started);
}

LRESULT CALLBACK BroadcastCounter::windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_WININICHANGE && wParam == 0 && lParam != 0 &&
        std::strcmp(reinterpret_cast<const char*>(lParam), "Environment") == 0) {
        ++instance().count_;
        return 0;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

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
    SetEvent(started);
    MSG message;
    while (self->window_ != nullptr && GetMessageA(&message, nullptr, 0, 0) > 0) {
        DispatchMessageA(&message);
    }
    return 0;
}

// ---------------------------------------------------------------- import hooks

namespace {

void** importSlot(HMODULE module, const char* dll, const char* function) {
    if (module == nullptr) {
        return nullptr;
    }
    auto base = reinterpret_cast<BYTE*>(module);
    auto nt = reinterpret_cast<IMAGE_NT_HEADERS*>(base + reinterpret_cast<IMAGE_DOS_HEADER*>(base)->e_lfanew);
    const IMAGE_DATA_DIRECTORY& directory = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    for (auto entry = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(base + directory.VirtualAddress); entry->Name != 0;
         ++entry) {
        if (_stricmp(reinterpret_cast<const char*>(base + entry->Name), dll) != 0) {
            continue;
        }
        auto names = reinterpret_cast<IMAGE_THUNK_DATA*>(base + entry->OriginalFirstThunk);
        auto slots = reinterpret_cast<IMAGE_THUNK_DATA*>(base + entry->FirstThunk);
        for (; names->u1.AddressOfData != 0; ++names, ++slots) {
            if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) {
                continue;
            }
            auto byName = reinterpret_cast<IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData);
            if (std::strcmp(reinterpret_cast<const char*>(byName->Name), function) == 0) {
                return reinterpret_cast<void**>(&slots->u1.Function);
            }
        }
    }
    return nullptr;
}

void writeSlot(void** slot, void* value) {
    DWORD old = 0;
    VirtualProtect(slot, sizeof *slot, PAGE_READWRITE, &old);
    *slot = value;
    VirtualProtect(slot, sizeof *slot, old, &old);
}

} // namespace

ImportHook::ImportHook(const char* dll, const char* function, void* replacement)
    : slot_(importSlot(support::library().handle(), dll, function)) {
    EXPECT_NE(slot_, nullptr) << "the DLL imports no " << dll << "!" << function;
    if (slot_ != nullptr) {
        original_ = *slot_;
        writeSlot(slot_, replacement);
    }
}

ImportHook::~ImportHook() {
    if (slot_ != nullptr) {
        writeSlot(slot_, original_);
    }
}

// ---------------------------------------------------------------- guarded allocator

namespace {

struct GuardedBlock {
    void* user;
    void* base;
};
int refuseAt = 0;
int allocationCount = 0;
std::vector<GuardedBlock> guardedBlocks;
void(__cdecl* originalFree)(void*) = nullptr;

void* __cdecl guardedMalloc(size_t size) {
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

GuardedAllocator::GuardedAllocator(int refuse)
    : malloc_("msvcrt.dll", "malloc", reinterpret_cast<void*>(&guardedMalloc)),
      free_("msvcrt.dll", "free", reinterpret_cast<void*>(&guardedFree)) {
    refuseAt = refuse;
    allocationCount = 0;
    originalFree = reinterpret_cast<void(__cdecl*)(void*)>(free_.original());
}

GuardedAllocator::~GuardedAllocator() {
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

// ---------------------------------------------------------------- order log

namespace {

jnihost::Env* orderHost = nullptr;
size_t jniSeen = 0;
std::vector<std::string> orderEvents;
SendRecord sendRecord;
decltype(&RegCloseKey) originalClose = nullptr;
decltype(&SendMessageTimeoutA) originalSend = nullptr;

void takeJniEvents() {
    const std::vector<std::string>& log = orderHost->jniLog();
    for (; jniSeen < log.size(); ++jniSeen) {
        const std::string& name = log[jniSeen];
        if (name == "ReleaseStringUTFChars" || name == "ReleaseByteArrayElements") {
            orderEvents.push_back("release");
        } else if (name == "ThrowNew") {
            orderEvents.push_back("throw");
        }
    }
}

LSTATUS WINAPI loggedClose(HKEY key) {
    takeJniEvents();
    orderEvents.push_back("close");
    return originalClose(key);
}

LRESULT WINAPI loggedSend(HWND window, UINT message, WPARAM wParam, LPARAM lParam, UINT flags, UINT timeout,
                          PDWORD_PTR result) {
    takeJniEvents();
    orderEvents.push_back("broadcast");
    ++sendRecord.calls;
    sendRecord.window = window;
    sendRecord.message = message;
    sendRecord.wParam = wParam;
    sendRecord.text = lParam != 0 ? reinterpret_cast<const char*>(lParam) : "";
    sendRecord.flags = flags;
    sendRecord.timeout = timeout;
    sendRecord.resultPointerNull = result == nullptr;
    return originalSend(window, message, wParam, lParam, flags, timeout, result);
}

} // namespace

OrderLog::OrderLog(jnihost::Env& host)
    : close_("advapi32.dll", "RegCloseKey", reinterpret_cast<void*>(&loggedClose)),
      send_("user32.dll", "SendMessageTimeoutA", reinterpret_cast<void*>(&loggedSend)) {
    orderHost = &host;
    originalClose = reinterpret_cast<decltype(&RegCloseKey)>(close_.original());
    originalSend = reinterpret_cast<decltype(&SendMessageTimeoutA)>(send_.original());
    sendRecord = SendRecord{};
}

OrderLog::~OrderLog() { orderHost = nullptr; }

void OrderLog::begin() {
    jniSeen = 0;
    orderEvents.clear();
    sendRecord = SendRecord{};
}

std::string OrderLog::events() {
    takeJniEvents();
    std::string text;
    for (const std::string& event : orderEvents) {
        text += (text.empty() ? "" : " ") + event;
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
    std::string command = std::string("\"") + windows + (viaSysnative ? "\\sysnative" : "\\system32") +
                          "\\reg.exe\" " + arguments;
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE readEnd = nullptr;
    HANDLE writeEnd = nullptr;
    if (!CreatePipe(&readEnd, &writeEnd, &inherit, 0)) {
        ADD_FAILURE() << "CreatePipe";
        return "";
    }
    SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = writeEnd;
    startup.hStdError = writeEnd;
    PROCESS_INFORMATION process{};
    std::vector<char> line(command.begin(), command.end());
    line.push_back('\0');
    BOOL started = CreateProcessA(nullptr, line.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr, nullptr,
                                  &startup, &process);
    CloseHandle(writeEnd);
    std::string output;
    if (!started) {
        ADD_FAILURE() << "could not start " << command << ": " << GetLastError();
    } else {
        char chunk[4096];
        DWORD got = 0;
        while (ReadFile(readEnd, chunk, sizeof chunk, &got, nullptr) && got > 0) {
            output.append(chunk, got);
        }
        WaitForSingleObject(process.hProcess, 60000);
        DWORD code = 0;
        GetExitCodeProcess(process.hProcess, &code);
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
