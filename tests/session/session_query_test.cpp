// getSessionId and getClientName against the stand-in wtsapi32.dll, which the
// run chooses with WINEDLLOVERRIDES="wtsapi32=n".
#include "import_patch.h"
#include "support.h"

#include <wtsapi32.h>

#include "com_orvi_nalt_pemra_common_win32_TerminalServer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

using GetSessionId = decltype(Java_com_orvi_nalt_pemra_common_win32_TerminalServer_getSessionId);
using GetClientName = decltype(Java_com_orvi_nalt_pemra_common_win32_TerminalServer_getClientName);
using IsTerminalServer = decltype(Java_com_orvi_nalt_pemra_common_win32_TerminalServer_isTerminalServer);

// The stand-in's controls.
struct Fixture {
    // Sets what the queries give from now on. It stays in force until replaced: the thread test
    // sets it once for 800 calls.
    void(WINAPI* answer)(BOOL result, const void* data, DWORD bytes);
    // Reports buffers given out, buffers given back, and frees of anything else.
    void(WINAPI* counts)(LONG* handedOut, LONG* freed, LONG* stray);
    void(WINAPI* resetCounts)();
    void(WINAPI* lastQuery)(HANDLE* server, DWORD* session, int* infoClass);
};

template <class Function>
Function lookup(HMODULE module, const char* name) {
    // The step through void* avoids the warning GCC gives for a direct cast between unrelated
    // function pointer types.
    return reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

const Fixture* fixture() {
    static Fixture loaded = [] {
        // The library is requested first because GetModuleHandleA finds only modules already in
        // the process and loads nothing.
        support::library();
        HMODULE module = GetModuleHandleA("wtsapi32.dll");
        Fixture found = {};
        if (module != nullptr) {
            found.answer = lookup<decltype(found.answer)>(module, "fixtureAnswer");
            found.counts = lookup<decltype(found.counts)>(module, "fixtureCounts");
            found.resetCounts = lookup<decltype(found.resetCounts)>(module, "fixtureResetCounts");
            found.lastQuery = lookup<decltype(found.lastQuery)>(module, "fixtureLastQuery");
        }
        return found;
    }();
    return loaded.answer != nullptr ? &loaded : nullptr;
}

class SessionQuery : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(support::library().handle(), nullptr);
        // A fatal failure in SetUp keeps the test body from running, so the tests can use
        // fixture() without checking it for null.
        ASSERT_NE(fixture(), nullptr) << "the stand-in wtsapi32.dll is not loaded: is it installed, and "
                                         "ORVIWIN_DLLOVERRIDES=wtsapi32=n set?";
        fixture()->resetCounts();
    }

    // Every buffer handed out was given back, and nothing else was.
    void expectAllFreed() {
        // The counts run from SetUp on, so inside a loop this check covers the earlier cases as
        // well as the current one.
        LONG handedOut = 0, freed = 0, stray = 0;
        fixture()->counts(&handedOut, &freed, &stray);
        EXPECT_EQ(freed, handedOut);
        EXPECT_EQ(stray, 0);
    }

    void expectQueried(int infoClass) {
        // The starting values differ from the expected ones (1 against the null server handle, 0
        // against session 0xFFFFFFFF, -1 against the class), so a lastQuery that wrote nothing
        // would fail here.
        HANDLE server = reinterpret_cast<HANDLE>(1);
        DWORD session = 0;
        int asked = -1;
        fixture()->lastQuery(&server, &session, &asked);
        EXPECT_EQ(server, WTS_CURRENT_SERVER_HANDLE);
        EXPECT_EQ(session, WTS_CURRENT_SESSION);
        EXPECT_EQ(asked, infoClass);
    }

    jnihost::Env host;
};

// The size of bytes is the count the query reports. A std::string holds zero bytes too, so a
// terminator is present only where a case spells it out.
struct Answer {
    const char* name;
    BOOL result;
    std::string bytes;
};

// The expected value is 64 bits wide because an identifier counts as unsigned: 0x80000000 must
// arrive as 2147483648 and not as a negative number.
struct SessionIdCase {
    Answer answer;
    jlong expected;
};

// Gives the value's four bytes in memory order, so 7 becomes 07 00 00 00.
std::string dword(DWORD value) { return std::string(reinterpret_cast<const char*>(&value), sizeof value); }

bool unicodeBuild() {
    // An unset variable, or one with another value, means the ANSI build.
    const char* text = std::getenv("ORVIWIN_TEXT");
    return text != nullptr && std::strcmp(text, "unicode") == 0;
}

// Text as the build under test gets it from the query: the bytes themselves,
// or in the Unicode build each one widened to a UTF-16 unit.
std::string text(const std::string& bytes) {
    if (!unicodeBuild()) {
        return bytes;
    }
    std::string wide;
    for (char c : bytes) {
        // The low byte comes first, as in UTF-16LE: the six bytes of "HOST1" with its zero become
        // twelve.
        wide += c;
        wide += '\0';
    }
    return wide;
}

// getSessionId asks the kernel first, which always knows the current
// process; the DLL is handed an identifier no process has, so that the
// kernel's answer fails and the session query is asked instead.
DWORD WINAPI noSuchProcessId() { return 0xFFFFFFF0u; }

TEST_F(SessionQuery, GetSessionIdIsTheKernelsAnswerAndTheQueryOnlyWhenThatFails) {
    auto getSessionId = support::natives().getSessionId;
    ASSERT_NE(getSessionId, nullptr);
    DWORD own = 0;
    ASSERT_TRUE(ProcessIdToSessionId(GetCurrentProcessId(), &own));
    const std::string other = dword(own + 7);
    fixture()->answer(TRUE, other.data(), static_cast<DWORD>(other.size()));
    EXPECT_EQ(host.call([&] { return getSessionId(host.env(), host.declaringClass()); }), static_cast<jlong>(own));
    LONG handedOut = -1, freed = 0, stray = 0;
    fixture()->counts(&handedOut, &freed, &stray);
    EXPECT_EQ(handedOut, 0) << "the session query was not asked";
    EXPECT_JNI_CLEAN(host);

    support::ImportPatch pid("kernel32.dll", "GetCurrentProcessId", reinterpret_cast<void*>(&noSuchProcessId));
    ASSERT_TRUE(pid.installed());
    EXPECT_EQ(host.call([&] { return getSessionId(host.env(), host.declaringClass()); }), static_cast<jlong>(own + 7));
    expectQueried(WTSSessionId);
    expectAllFreed();
}

TEST_F(SessionQuery, GetSessionIdByAnswer) {
    auto getSessionId = support::natives().getSessionId;
    ASSERT_NE(getSessionId, nullptr);
    support::ImportPatch pid("kernel32.dll", "GetCurrentProcessId", reinterpret_cast<void*>(&noSuchProcessId));
    ASSERT_TRUE(pid.installed());
    const SessionIdCase cases[] = {
        {{"session 0x80000000", TRUE, dword(0x80000000u)}, 2147483648LL},
        {{"session 0xFFFFFFFF", TRUE, dword(0xFFFFFFFFu)}, 4294967295LL},
        {{"session 7", TRUE, dword(7)}, 7},
        {{"session 0", TRUE, dword(0)}, 0},
        {{"a failure", FALSE, ""}, 0},
        // Shorter than an identifier: nothing is read past the count.
        {{"two bytes", TRUE, std::string("\x05\x00", 2)}, 0},
        {{"no bytes", TRUE, ""}, 0},
    };
    for (const SessionIdCase& c : cases) {
        SCOPED_TRACE(c.answer.name);
        fixture()->answer(c.answer.result, c.answer.bytes.data(), static_cast<DWORD>(c.answer.bytes.size()));
        jlong id = -1;
        bool faulted = jnihost::catchStructuredException(
            [&] { id = host.call([&] { return getSessionId(host.env(), host.declaringClass()); }); });
        EXPECT_FALSE(faulted);
        EXPECT_EQ(id, c.expected);
        expectQueried(WTSSessionId);
        EXPECT_TRUE(host.jniLog().empty());
        EXPECT_JNI_CLEAN(host);
        expectAllFreed();
    }
}

struct ClientNameCase {
    Answer answer;
    const char* expected; // null for a null result
};

TEST_F(SessionQuery, GetClientNameByAnswer) {
    auto getClientName = support::natives().getClientName;
    ASSERT_NE(getClientName, nullptr);
    // An empty name is expected as null, the same result as a failed query, and not as an empty
    // string.
    std::vector<ClientNameCase> cases = {
        {{"HOST1", TRUE, text(std::string("HOST1\0", 6))}, "HOST1"},
        {{"the empty name", TRUE, text(std::string("\0", 1))}, nullptr},
        {{"a failure", FALSE, ""}, nullptr},
        // No zero byte within the count: the name is cut at the count.
        {{"HOST1 unterminated", TRUE, text("HOST1")}, "HOST1"},
        {{"no bytes", TRUE, ""}, nullptr},
        {{"a zero inside", TRUE, text(std::string("AB\0CD\0", 6))}, "AB"},
    };
    // These answers are written directly as UTF-16 bytes, so they make sense only to a build that
    // reads the buffer as wide text.
    if (unicodeBuild()) {
        // UTF-16 beyond ASCII crosses whole; half a character at the end of
        // the count is not read.
        cases.push_back({{"B\u00DCRO-PC", TRUE, std::string("B\0\xDC\0R\0O\0-\0P\0C\0\0\0", 16)}, "B\u00DCRO-PC"});
        // The units D83D and DE00 form the single character U+1F600. The six bytes hold three
        // units and no terminator, so the count alone ends the name.
        cases.push_back({{"a surrogate pair", TRUE, std::string("A\0\x3D\xD8\x00\xDE", 6)}, "A\U0001F600"});
        // Ten bytes of text and one extra make 11, which is five whole units; the odd byte must
        // not become part of the name.
        cases.push_back({{"an odd count", TRUE, text("HOST1") + "X"}, "HOST1"});
        cases.push_back({{"one byte", TRUE, "H"}, nullptr});
    }
    for (const ClientNameCase& c : cases) {
        SCOPED_TRACE(c.answer.name);
        fixture()->answer(c.answer.result, c.answer.bytes.data(), static_cast<DWORD>(c.answer.bytes.size()));
        jstring name = nullptr;
        bool faulted = jnihost::catchStructuredException(
            [&] { name = host.call([&] { return getClientName(host.env(), host.declaringClass()); }); });
        EXPECT_FALSE(faulted);
        if (c.expected == nullptr) {
            EXPECT_EQ(name, nullptr);
        } else {
            // The fatal check ends the test here, so a null name never reaches utf8.
            ASSERT_NE(name, nullptr);
            EXPECT_EQ(host.utf8(name), c.expected);
        }
        expectQueried(WTSClientName);
        EXPECT_TRUE(host.invalidUtf().empty());
        EXPECT_JNI_CLEAN(host);
        expectAllFreed();
    }
}

TEST_F(SessionQuery, GetClientNameFreesItsBufferWhenNoStringCanBeMade) {
    auto getClientName = support::natives().getClientName;
    ASSERT_NE(getClientName, nullptr);
    // Both forms are tried, one ending in a zero and one ended by the count, since the buffer must
    // be freed in either case.
    for (const std::string& bytes : {text(std::string("HOST1\0", 6)), text("HOST1")}) {
        fixture()->answer(TRUE, bytes.data(), static_cast<DWORD>(bytes.size()));
        jnihost::SweepReport report = jnihost::sweep(host, [&](jnihost::Env& env) -> std::string {
            jstring name = env.call([&] { return getClientName(env.env(), env.declaringClass()); });
            // An empty string reports a good outcome to the sweep; other text describes what went
            // wrong.
            return name == nullptr ? "" : "a name came back from a failed string result";
        });
        EXPECT_SWEEP_CLEAN(report);
        expectAllFreed();
    }
}

// isTerminalServer and getSessionId make no JNI call at all, so no JNI failure
// can reach them.
TEST_F(SessionQuery, IsTerminalServerAndGetSessionIdMakeNoJniCall) {
    auto isTerminalServer = support::natives().isTerminalServer;
    auto getSessionId = support::natives().getSessionId;
    ASSERT_NE(isTerminalServer, nullptr);
    ASSERT_NE(getSessionId, nullptr);
    const std::string id = dword(3);
    fixture()->answer(TRUE, id.data(), static_cast<DWORD>(id.size()));
    support::ImportPatch pid("kernel32.dll", "GetCurrentProcessId", reinterpret_cast<void*>(&noSuchProcessId));
    ASSERT_TRUE(pid.installed());
    host.call([&] { return isTerminalServer(host.env(), host.declaringClass()); });
    EXPECT_TRUE(host.jniLog().empty());
    EXPECT_EQ(host.call([&] { return getSessionId(host.env(), host.declaringClass()); }), 3);
    EXPECT_TRUE(host.jniLog().empty());
    EXPECT_EQ(host.fallibleCalls(), 0);
    EXPECT_JNI_CLEAN(host);
}

TEST_F(SessionQuery, ThreadsAtOnceEachGetTheNameAndFreeTheirBuffers) {
    auto getClientName = support::natives().getClientName;
    ASSERT_NE(getClientName, nullptr);
    const std::string bytes = text(std::string("HOST1\0", 6));
    fixture()->answer(TRUE, bytes.data(), static_cast<DWORD>(bytes.size()));
    constexpr int threads = 4;
    constexpr int callsEach = 200;
    // Each worker writes only its own element, so the counters need no lock.
    std::vector<int> wrong(threads, 0);
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([&, t] {
            // A JNI environment belongs to one thread, so each worker makes its own and leaves the
            // fixture's host unused.
            jnihost::Env env;
            for (int i = 0; i < callsEach; ++i) {
                jstring name = env.call([&] { return getClientName(env.env(), env.declaringClass()); });
                if (name == nullptr || env.utf8(name) != "HOST1") {
                    ++wrong[t];
                }
            }
        });
    }
    // Joining comes before the results are read: only then are the counters final and all the
    // buffers accounted for.
    for (std::thread& worker : workers) {
        worker.join();
    }
    for (int t = 0; t < threads; ++t) {
        EXPECT_EQ(wrong[t], 0) << "thread " << t;
    }
    LONG handedOut = 0, freed = 0, stray = 0;
    fixture()->counts(&handedOut, &freed, &stray);
    // 4 threads with 200 calls each must hand out 800 buffers. Without this check, equal counts of
    // zero would satisfy expectAllFreed.
    EXPECT_EQ(handedOut, threads * callsEach);
    expectAllFreed();
}

} // namespace
