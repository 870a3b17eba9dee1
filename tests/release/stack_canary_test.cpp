// The stack protector's runtime: a canary seeded per process, and a frame
// whose canary was overwritten ends the process as a failed cookie check.
// The child processes are this program again, told by ORVIWIN_CANARY_CHILD
// what to do before any test runs.
#include "import_patch.h"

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

BOOL WINAPI failingTerminate(HANDLE, UINT) { return FALSE; }
BOOL WINAPI noFeature(DWORD) { return FALSE; }

struct Child {
    Child() {
        const char* mode = std::getenv("ORVIWIN_CANARY_CHILD");
        if (mode == nullptr) {
            return;
        }
        if (std::strcmp(mode, "canary") == 0) {
            ExitProcess(static_cast<UINT>(__stack_chk_guard));
        }
        if (std::strcmp(mode, "fail") == 0) {
            __stack_chk_fail();
        }
        if (std::strcmp(mode, "fail-unended") == 0) {
            // No fast fail, and a TerminateProcess that returns: the program's
            // own imports, since the runtime is linked into it.
            HMODULE self = GetModuleHandleA(nullptr);
            support::ImportPatch feature(self, "kernel32.dll", "IsProcessorFeaturePresent",
                                         reinterpret_cast<void*>(&noFeature));
            support::ImportPatch terminate(self, "kernel32.dll", "TerminateProcess",
                                           reinterpret_cast<void*>(&failingTerminate));
            if (!feature.installed() || !terminate.installed()) {
                ExitProcess(98); // nothing to redirect: the case cannot be made
            }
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
    SetEnvironmentVariableA("ORVIWIN_CANARY_CHILD", mode);
    std::string commandLine = std::string("\"") + path + "\"";
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    BOOL started = CreateProcessA(path, &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                                  &process);
    SetEnvironmentVariableA("ORVIWIN_CANARY_CHILD", nullptr);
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

TEST(StackCanary, IsSeededAnewInEveryProcess) {
    const DWORD mine = static_cast<DWORD>(__stack_chk_guard);
    const DWORD first = runChild("canary");
    const DWORD second = runChild("canary");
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

TEST(StackCanary, AnOverwrittenCanaryEndsTheProcessAsAFailedCookieCheck) {
    EXPECT_EQ(stackBufferOverrun, runChild("fail"));
    EXPECT_EQ(stackBufferOverrun, runChild("overrun"));
}

// Should the process not end, the failure traps where it is instead of
// running on into the code that follows it.
TEST(StackCanary, AFailureThatTheProcessOutlivesTraps) {
    EXPECT_EQ(static_cast<DWORD>(STATUS_ILLEGAL_INSTRUCTION), runChild("fail-unended"));
}

} // namespace
