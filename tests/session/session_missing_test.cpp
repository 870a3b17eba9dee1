// Without a terminal-services library (WINEDLLOVERRIDES="wtsapi32=d") the DLL
// still loads, getSessionId gives the kernel's answer, and where the kernel
// cannot tell either, both queries give their neutral answers every time.
#include "import_patch.h"
#include "support.h"

#include "com_orvi_nalt_pemra_common_win32_TerminalServer.h"

#include <gtest/gtest.h>

namespace {

DWORD WINAPI noSuchProcessId() { return 0xFFFFFFF0u; }

TEST(SessionQueryMissing, GivesTheKernelsSessionOrZeroAndNullOnEveryCall) {
    ASSERT_NE(support::library().handle(), nullptr);
    EXPECT_EQ(GetModuleHandleA("wtsapi32.dll"), nullptr) << "wtsapi32.dll was loaded after all";
    auto getSessionId = support::natives().getSessionId;
    auto getClientName =
        support::natives().getClientName;
    ASSERT_NE(getSessionId, nullptr);
    ASSERT_NE(getClientName, nullptr);
    jnihost::Env host;
    DWORD own = 0;
    ASSERT_TRUE(ProcessIdToSessionId(GetCurrentProcessId(), &own));
    EXPECT_EQ(host.call([&] { return getSessionId(host.env(), host.declaringClass()); }), static_cast<jlong>(own));
    support::ImportPatch pid("kernel32.dll", "GetCurrentProcessId", reinterpret_cast<void*>(&noSuchProcessId));
    ASSERT_TRUE(pid.installed());
    for (int call = 0; call < 3; ++call) {
        SCOPED_TRACE(call);
        EXPECT_EQ(host.call([&] { return getSessionId(host.env(), host.declaringClass()); }), 0);
        EXPECT_EQ(host.call([&] { return getClientName(host.env(), host.declaringClass()); }), nullptr);
        EXPECT_TRUE(host.jniLog().empty());
        EXPECT_JNI_CLEAN(host);
    }
    // Neither call tries to load the library itself.
    EXPECT_EQ(GetModuleHandleA("wtsapi32.dll"), nullptr);
}

} // namespace
