// The stack protector's runtime: a canary seeded per process, and a frame
// whose canary was overwritten ends the process as a failed cookie check.
// The child processes are this program again, told by ORVIWIN_GUARD_CHILD
// what to do before any test runs.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

extern "C" std::uintptr_t __stack_chk_guard;
extern "C" [[noreturn]] void __stack_chk_fail();

namespace {

constexpr DWORD stackBufferOverrun = 0xC0000409;

// Compiled with the stack protector (see CMakeLists.txt): copies more bytes
// than the buffer holds, over the canary.
__attribute__((noinline)) int overrun(const char* source, std::size_t length) {
    char buffer[16];
    volatile char* target = buffer;
    for (std::size_t i = 0; i < length; ++i) {
        target[i] = source[i];
    }
    return target[0];
}

// This program's own import slot of kernel32!function, pointed at standIn.
void redirectImport(const char* function, void* standIn) {
    auto base = reinterpret_cast<BYTE*>(GetModuleHandleA(nullptr));
    auto nt = reinterpret_cast<IMAGE_NT_HEADERS*>(base + reinterpret_cast<IMAGE_DOS_HEADER*>(base)->e_lfanew);
    const IMAGE_DATA_DIRECTORY& directory = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    for (auto entry = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(base + directory.VirtualAddress); entry->Name != 0;
         ++entry) {
        if (_stricmp(reinterpret_cast<const char*>(base + entry->Name), "kernel32.dll") != 0) {
            continue;
        }
        auto names = reinterpret_cast<IMAGE_THUNK_DATA*>(base + entry->OriginalFirstThunk);
        auto slots = reinterpret_cast<IMAGE_THUNK_DATA*>(base + entry->FirstThunk);
        for (; names->u1.AddressOfData != 0; ++names, ++slots) {
            if (!IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal) &&
                std::strcmp(reinterpret_cast<IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData)->Name,
                            function) == 0) {
                DWORD protection = 0;
                VirtualProtect(&slots->u1.Function, sizeof(void*), PAGE_READWRITE, &protection);
                slots->u1.Function = reinterpret_cast<std::uintptr_t>(standIn);
                VirtualProtect(&slots->u1.Function, sizeof(void*), protection, &protection);
                return;
            }
        }
    }
    ExitProcess(98); // nothing to redirect: the case cannot be made
}

BOOL WINAPI failingTerminate(HANDLE, UINT) { return FALSE; }
BOOL WINAPI noFeature(DWORD) { return FALSE; }

struct Child {
    Child() {
        const char* mode = std::getenv("ORVIWIN_GUARD_CHILD");
        if (mode == nullptr) {
            return;
        }
        if (std::strcmp(mode, "guard") == 0) {
            ExitProcess(static_cast<UINT>(__stack_chk_guard));
        }
        if (std::strcmp(mode, "fail") == 0) {
            __stack_chk_fail();
        }
        if (std::strcmp(mode, "fail-unended") == 0) {
            // No fast fail, and a TerminateProcess that returns.
            redirectImport("IsProcessorFeaturePresent", reinterpret_cast<void*>(&noFeature));
            redirectImport("TerminateProcess", reinterpret_cast<void*>(&failingTerminate));
            __stack_chk_fail();
        }
        if (std::strcmp(mode, "overrun") == 0) {
            static char bytes[256];
            std::memset(bytes, 'x', sizeof bytes);
            overrun(bytes, std::strlen(mode) * 32); // 224 bytes, past the canary and the return address
            ExitProcess(0);
        }
        ExitProcess(99);
    }
} child;

DWORD runChild(const char* mode) {
    char path[MAX_PATH];
    GetModuleFileNameA(nullptr, path, MAX_PATH);
    SetEnvironmentVariableA("ORVIWIN_GUARD_CHILD", mode);
    std::string commandLine = std::string("\"") + path + "\"";
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    BOOL started = CreateProcessA(path, &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                                  &process);
    SetEnvironmentVariableA("ORVIWIN_GUARD_CHILD", nullptr);
    if (!started) {
        ADD_FAILURE() << "CreateProcess failed: " << GetLastError();
        return 0;
    }
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return code;
}

TEST(StackGuard, IsSeededAnewInEveryProcess) {
    const DWORD mine = static_cast<DWORD>(__stack_chk_guard);
    const DWORD first = runChild("guard");
    const DWORD second = runChild("guard");
    EXPECT_NE(__stack_chk_guard, static_cast<std::uintptr_t>(0)) << "the canary is zero";
    EXPECT_NE(__stack_chk_guard, static_cast<std::uintptr_t>(0x2f8b6a41d3c5e097ULL))
        << "the canary kept its value from before the seeding";
#if defined(__x86_64__) || defined(__aarch64__)
    // A string copy that runs over the canary stops at its zero byte, the first in memory.
    EXPECT_EQ(__stack_chk_guard & 0xFF, 0u);
    EXPECT_EQ(first & 0xFF, 0u);
#endif
    EXPECT_NE(mine, first);
    EXPECT_NE(mine, second);
    EXPECT_NE(first, second);
}

TEST(StackGuard, AnOverwrittenCanaryEndsTheProcessAsAFailedCookieCheck) {
    EXPECT_EQ(stackBufferOverrun, runChild("fail"));
    EXPECT_EQ(stackBufferOverrun, runChild("overrun"));
}

// Should the process not end, the failure traps where it is instead of
// running on into the code that follows it.
TEST(StackGuard, AFailureThatTheProcessOutlivesTraps) {
    EXPECT_EQ(static_cast<DWORD>(STATUS_ILLEGAL_INSTRUCTION), runChild("fail-unended"));
}

} // namespace
