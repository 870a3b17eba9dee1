// The names stay accounted for when a structured exception unwinds a system
// call, and every export keeps the JNI rules when any JNI call it makes fails.
#include "pipe_support.h"

#include <algorithm>

namespace pipetest {
namespace {

// Counts whole entries equal to the function name, so a longer name that merely contains it is not
// counted.
int count(const std::vector<std::string>& log, const char* function) {
    return static_cast<int>(std::count(log.begin(), log.end(), function));
}

// createFile measures the name before handing it on, so its guard is armed
// only as CreateFileA is entered: the fault is then the system call's own.
jnihost::Env* armingHost = nullptr;
int createFileEntries = 0;
decltype(&CreateFileA) realCreateFile = nullptr;
HANDLE WINAPI armingCreateFile(LPCSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security,
                               DWORD disposition, DWORD flags, HANDLE pattern) {
    // Counted before the real call, because a structured exception leaves this function there and
    // nothing after it would run.
    ++createFileEntries;
    armingHost->armGuardedPin();
    return realCreateFile(name, access, share, security, disposition, flags, pattern);
}

TEST_F(PipeTest, NameIsReleasedOnceWhenAStructuredExceptionUnwindsTheSystemCall) {
    SKIP_ON_UNICODE_BUILD("its stand-in is the A import CreateFileA");
    const std::string offered = support::uniquePipe("guard-offered");
    ASSERT_NE(keep(support::rawServer(offered)), INVALID_HANDLE_VALUE);
    ImportPatch createFile("kernel32.dll", "CreateFileA", reinterpret_cast<void*>(&armingCreateFile));
    ASSERT_TRUE(createFile.installed());
    realCreateFile = reinterpret_cast<decltype(&CreateFileA)>(createFile.original());
    armingHost = &host;
    struct Case {
        const char* what;
        bool armedInCreateFile; // otherwise at the pin: the system call is the first to read the name
        std::function<void(jstring)> callExport;
    } cases[] = {
        {"createNamedPipe", false,
         [&](jstring name) { api.createNamedPipe(env(), cls(), name, accessDuplex, 1, 4096, 4096, 0); }},
        {"createFile", true, [&](jstring name) { api.createFile(env(), cls(), name, readWrite); }},
        {"waitForPipe", false, [&](jstring name) { api.waitForPipe(env(), cls(), name, 100); }},
    };
    for (const Case& c : cases) {
        // Only a long name is handed on as the JVM's own bytes, which the guard covers.
        jstring name = jstr(offered + std::string(1000, 'g'));
        host.guardNextStringPin(!c.armedInCreateFile);
        createFileEntries = 0;
        DWORD code = 0;
        bool caught = host.call([&] { return jnihost::catchStructuredException([&] { c.callExport(name); }, &code); });
        EXPECT_TRUE(caught) << c.what << ": the bytes were read inside the system call";
        EXPECT_EQ(code, DWORD{STATUS_GUARD_PAGE_VIOLATION}) << c.what;
        EXPECT_EQ(createFileEntries, c.armedInCreateFile ? 1 : 0) << c.what;
        EXPECT_EQ(count(host.jniLog(), "GetStringUTFChars"), 1) << c.what;
        EXPECT_EQ(count(host.jniLog(), "ReleaseStringUTFChars"), 1) << c.what;
        EXPECT_JNI_CLEAN(host);
    }
}

// A scenario for the sweep: arguments made afresh on each run, one export
// call, and the check of its answer to an injected failure. The run past the
// last fallible call is an ordinary one; the other tests judge its answer.
using Scenario = std::function<std::string(jnihost::Env&)>;

// Turns a check into a scenario's answer: no text when it holds, otherwise the complaint to
// report.
std::string expect(bool ok, const std::string& what) { return ok ? "" : what; }

class PipeSweep : public ::testing::Test {
protected:
    const exports::Natives& api = support::natives();
    jnihost::Env host;

    // All cases report from the same macro line, so the trace is what names the failing one.
    void run(const char* what, const Scenario& scenario) {
        SCOPED_TRACE(what);
        EXPECT_SWEEP_CLEAN(jnihost::sweep(host, scenario));
    }
};

// The serving end of a connected pair; the raw client is in *client.
jint connectedServer(const std::string& name, HANDLE* client) {
    // The instance has to exist before the raw client can open the name.
    HANDLE server = support::rawServer(name);
    *client = support::rawClient(name);
    // The client is already connected, so this call reports failure with ERROR_PIPE_CONNECTED,
    // which still means a usable connection; the result is therefore not checked.
    ConnectNamedPipe(server, nullptr);
    // Windows handles carry only 32 significant bits, so the narrowing loses nothing and the tests
    // can widen the value again with win32.
    return static_cast<jint>(reinterpret_cast<intptr_t>(server));
}

TEST_F(PipeSweep, NameTakingExports) {
    // A short name is copied by region, which cannot fail; a long one (which
    // no pipe can have) takes the JVM's copy, which can.
    enum Name { Free, Offered, NotAPipe, Long };
    auto createNamedPipe = [&](jnihost::Env& env, jstring name) {
        return api.createNamedPipe(env.env(), env.declaringClass(), name, accessDuplex, 1, 4096, 4096, 0);
    };
    auto createFile = [&](jnihost::Env& env, jstring name) {
        return api.createFile(env.env(), env.declaringClass(), name, readWrite);
    };
    auto waitForPipe = [&](jnihost::Env& env, jstring name) {
        return static_cast<jint>(api.waitForPipe(env.env(), env.declaringClass(), name, 200));
    };
    struct Case {
        const char* what;
        std::function<jint(jnihost::Env&, jstring)> callExport;
        Name name;
        jint failure;
    } cases[] = {
        {"createNamedPipe, a free name", createNamedPipe, Free, -1},
        {"createNamedPipe, a name the system refuses", createNamedPipe, NotAPipe, -1},
        {"createFile, an offered name", createFile, Offered, -1},
        {"createFile, a name nobody offers", createFile, Free, -1},
        {"waitForPipe, a free instance", waitForPipe, Offered, 0},
        {"waitForPipe, a name nobody offers", waitForPipe, Free, 0},
        {"createNamedPipe, a long name", createNamedPipe, Long, -1},
        {"createFile, a long name", createFile, Long, -1},
        {"waitForPipe, a long name", waitForPipe, Long, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const jnihost::SweepReport report = jnihost::sweep(host, [&](jnihost::Env& env) {
            const std::string name = c.name == NotAPipe ? "C:\\orviwin-not-a-pipe"
                                     : c.name == Long   ? support::uniquePipe(std::string(1000, 'L').c_str())
                                                        : support::uniquePipe("sweep-name");
            HANDLE server = c.name == Offered ? support::rawServer(name) : INVALID_HANDLE_VALUE;
            jstring text = env.string(name);
            jint result = env.call([&] { return c.callExport(env, text); });
            if (c.failure == -1 && result != -1) {
                CloseHandle(win32(result));
            }
            CloseHandle(server);
            return expect(result == c.failure, "answered " + std::to_string(result) + " without its name");
        });
        if (c.name == Long) {
            EXPECT_SWEEP_CLEAN(report);
        } else {
            EXPECT_EQ(report.points, 0);
            EXPECT_TRUE(report.problems.empty()) << support::joined(report.problems);
        }
    }
}

// read and write copy only the bytes they use, by region, which a JVM cannot
// fail within the array: the sweep finds no point, and the ordinary runs keep
// the accounting. What can fail is the copy of a long length, whose block is
// refused here: read answers -1 with the message left in the pipe, write 0
// with nothing sent, and nothing is pending.
void* __cdecl refusingMalloc(size_t) { return nullptr; }

TEST_F(PipeSweep, ReadAndWriteMakeNoFallibleJniCallAndAnswerARefusedCopyAsAFailure) {
    struct Case {
        const char* what;
        bool reading;
        bool otherEndOpen;
        jint length;
    } cases[] = {
        {"read, a message waiting", true, true, 32},
        {"read, the other end closed", true, false, 32},
        {"read, a length past the array", true, true, 33},
        {"write, the other end open", false, true, 20},
        {"write, the other end closed", false, false, 20},
    };
    for (const Case& c : cases) {
        jnihost::SweepReport report = jnihost::sweep(host, [&](jnihost::Env& env) {
            HANDLE client = INVALID_HANDLE_VALUE;
            jint server = connectedServer(support::uniquePipe("sweep-array"), &client);
            if (c.reading && c.otherEndOpen) {
                rawWrite(client, pattern(20));
            }
            if (!c.otherEndOpen) {
                CloseHandle(client);
            }
            jbyteArray buffer = env.byteArray(pattern(c.reading ? 32 : 20));
            env.call([&] {
                return c.reading ? api.read(env.env(), env.declaringClass(), server, buffer, c.length)
                                 : api.write(env.env(), env.declaringClass(), server, buffer, c.length);
            });
            CloseHandle(win32(server));
            if (c.otherEndOpen) {
                CloseHandle(client);
            }
            return std::string();
        });
        EXPECT_EQ(report.points, 0) << c.what;
        EXPECT_TRUE(report.problems.empty()) << c.what << "\n" << support::joined(report.problems);
    }

    const jint longLength = 65536;
    for (bool reading : {true, false}) {
        const char* what = reading ? "read" : "write";
        HANDLE client = INVALID_HANDLE_VALUE;
        jint server = connectedServer(support::uniquePipe("refused-copy"), &client);
        if (reading) {
            rawWrite(client, pattern(20));
        }
        jbyteArray buffer = host.byteArray(pattern(static_cast<size_t>(longLength)));
        jint answer = 0;
        {
            ImportPatch refusal("msvcrt.dll", "malloc", reinterpret_cast<void*>(&refusingMalloc));
            ASSERT_TRUE(refusal.installed());
            answer = host.call([&] {
                return reading ? api.read(host.env(), host.declaringClass(), server, buffer, longLength)
                               : api.write(host.env(), host.declaringClass(), server, buffer, longLength);
            });
        }
        EXPECT_EQ(answer, reading ? -1 : 0) << what;
        EXPECT_FALSE(host.exceptionPending()) << what;
        EXPECT_JNI_CLEAN(host);
        EXPECT_EQ(support::waitingBytes(reading ? win32(server) : client), reading ? 20 : 0) << what;
        EXPECT_EQ(host.bytes(buffer), pattern(static_cast<size_t>(longLength))) << what;
        CloseHandle(win32(server));
        CloseHandle(client);
    }
}

// These take a handle only: the sweep finds no JNI call to fail, and the
// ordinary run keeps the accounting, on a pipe and on a value that is none.
TEST_F(PipeSweep, HandleOnlyExportsMakeNoJniCall) {
    struct Case {
        const char* what;
        std::function<jint(jnihost::Env&, jint)> callExport;
    } cases[] = {
        {"connectNamedPipe",
         [&](jnihost::Env& env, jint pipe) { return api.connectNamedPipe(env.env(), env.declaringClass(), pipe); }},
        {"flushFileBuffers",
         [&](jnihost::Env& env, jint pipe) { return api.flushFileBuffers(env.env(), env.declaringClass(), pipe); }},
        {"disconnect",
         [&](jnihost::Env& env, jint pipe) { return api.disconnect(env.env(), env.declaringClass(), pipe); }},
        {"closeHandle",
         [&](jnihost::Env& env, jint pipe) { return api.closeHandle(env.env(), env.declaringClass(), pipe); }},
    };
    const jint neverAHandle = 0x7FFFFFF0;
    for (const Case& c : cases) {
        for (bool onAPipe : {true, false}) {
            HANDLE client = INVALID_HANDLE_VALUE;
            jint server = connectedServer(support::uniquePipe("sweep-handle"), &client);
            // Calls the sweep directly instead of through run, because the number of failure
            // points is checked too.
            jnihost::SweepReport report = jnihost::sweep(host, [&](jnihost::Env& env) {
                env.call([&] { return c.callExport(env, onAPipe ? server : neverAHandle); });
                return std::string();
            });
            // No points means the scenario ran just once, which matters for closeHandle: a second
            // run would close the same handle again.
            EXPECT_EQ(report.points, 0) << c.what;
            EXPECT_TRUE(report.problems.empty()) << c.what << "\n" << support::joined(report.problems);
            EXPECT_TRUE(host.jniLog().empty()) << c.what;
            // Only closeHandle called on the pipe has already closed the server end. Closing it
            // twice could hit an unrelated handle that was given the same value; with neverAHandle
            // the server is still open and is closed here.
            if (!(onAPipe && std::string(c.what) == "closeHandle")) {
                CloseHandle(win32(server));
            }
            CloseHandle(client);
        }
    }
}

} // namespace
} // namespace pipetest
