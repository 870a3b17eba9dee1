// The names stay accounted for when a structured exception unwinds a system
// call, and every export keeps the JNI rules when any JNI call it makes fails.
#include "pipe_support.h"

#include <algorithm>

namespace pipetest {
namespace {

int count(const std::vector<std::string>& log, const char* function) {
    return static_cast<int>(std::count(log.begin(), log.end(), function));
}

TEST_F(PipeTest, NameIsReleasedOnceWhenAStructuredExceptionUnwindsTheSystemCall) {
    const std::string offered = uniqueName("guard-offered");
    ASSERT_NE(keep(rawServer(offered)), INVALID_HANDLE_VALUE);
    struct Case {
        const char* what;
        std::function<void(jstring)> callExport;
    } cases[] = {
        {"createNamedPipe",
         [&](jstring name) { api.createNamedPipe(env(), cls(), name, accessDuplex, 1, 4096, 4096, 0); }},
        {"createFile", [&](jstring name) { api.createFile(env(), cls(), name, readWrite); }},
        {"waitForPipe", [&](jstring name) { api.waitForPipe(env(), cls(), name, 100); }},
    };
    for (const Case& c : cases) {
        jstring name = jstr(offered);
        host.guardNextStringPin();
        DWORD code = 0;
        bool caught = host.call([&] { return jnihost::catchStructuredException([&] { c.callExport(name); }, &code); });
        EXPECT_TRUE(caught) << c.what << ": the bytes were read inside the system call";
        EXPECT_EQ(code, DWORD{STATUS_GUARD_PAGE_VIOLATION}) << c.what;
        EXPECT_EQ(count(host.jniLog(), "GetStringUTFChars"), 1) << c.what;
        EXPECT_EQ(count(host.jniLog(), "ReleaseStringUTFChars"), 1) << c.what;
        EXPECT_JNI_CLEAN(host);
    }
}

// A scenario for the sweep: arguments made afresh on each run, one export
// call, and the check of its result with and without an injected failure.
using Scenario = std::function<std::string(jnihost::Env&)>;

std::string expect(bool ok, const std::string& what) { return ok ? "" : what; }

class PipeSweep : public ::testing::Test {
protected:
    const WinPipe& api = winPipe();
    jnihost::Env host;

    void run(const char* what, const Scenario& scenario, bool makesJniCalls = true) {
        jnihost::SweepReport report = jnihost::sweep(host, scenario);
        SCOPED_TRACE(what);
        if (makesJniCalls) {
            EXPECT_SWEEP_CLEAN(report);
        } else {
            EXPECT_EQ(report.points, 0);
            EXPECT_GT(report.runs, 0);
            EXPECT_TRUE(report.problems.empty()) << support::joined(report.problems);
        }
    }
};

// The serving end of a connected pair; the raw client is in *client.
jint connectedServer(const std::string& name, HANDLE* client) {
    HANDLE server = rawServer(name);
    *client = rawClient(name);
    ConnectNamedPipe(server, nullptr);
    return static_cast<jint>(reinterpret_cast<intptr_t>(server));
}

TEST_F(PipeSweep, ServingSideCreation) {
    run("a name the system takes", [&](jnihost::Env& env) {
        const std::string name = uniqueName("sweep-create");
        jstring text = env.string(name);
        jint pipe = env.call(
            [&] { return api.createNamedPipe(env.env(), env.declaringClass(), text, accessDuplex, 1, 4096, 4096, 0); });
        HANDLE client = CreateFileA(name.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        const bool exists = client != INVALID_HANDLE_VALUE;
        CloseHandle(client);
        CloseHandle(win32(pipe));
        if (env.injectionHappened()) {
            return expect(pipe == -1 && !exists, "a pipe was made without its name");
        }
        return expect(pipe != -1 && exists, "no pipe was made");
    });
    run("a name the system refuses", [&](jnihost::Env& env) {
        jstring text = env.string("C:\\orviwin-not-a-pipe");
        jint pipe = env.call(
            [&] { return api.createNamedPipe(env.env(), env.declaringClass(), text, accessDuplex, 1, 4096, 4096, 0); });
        return expect(pipe == -1, "a refused creation did not give -1");
    });
}

TEST_F(PipeSweep, ClientSideOpen) {
    run("an offered name", [&](jnihost::Env& env) {
        const std::string name = uniqueName("sweep-open");
        HANDLE server = rawServer(name);
        jstring text = env.string(name);
        jint pipe = env.call([&] { return api.createFile(env.env(), env.declaringClass(), text, readWrite); });
        CloseHandle(win32(pipe));
        CloseHandle(server);
        if (env.injectionHappened()) {
            return expect(pipe == -1, "opened without its name");
        }
        return expect(pipe != -1, "the open failed");
    });
    run("a name nobody offers", [&](jnihost::Env& env) {
        jstring text = env.string(uniqueName("sweep-nobody"));
        jint pipe = env.call([&] { return api.createFile(env.env(), env.declaringClass(), text, readWrite); });
        return expect(pipe == -1, "a failed open did not give -1");
    });
}

TEST_F(PipeSweep, WaitForPipe) {
    run("a free instance", [&](jnihost::Env& env) {
        const std::string name = uniqueName("sweep-wait");
        HANDLE server = rawServer(name);
        jstring text = env.string(name);
        jboolean free = env.call([&] { return api.waitForPipe(env.env(), env.declaringClass(), text, 1000); });
        CloseHandle(server);
        return expect(free == (env.injectionHappened() ? 0 : 1), "wrong answer");
    });
    run("a name nobody offers", [&](jnihost::Env& env) {
        jstring text = env.string(uniqueName("sweep-nobody"));
        jboolean free = env.call([&] { return api.waitForPipe(env.env(), env.declaringClass(), text, 100); });
        return expect(free == 0, "an instance was reported free");
    });
}

TEST_F(PipeSweep, Read) {
    struct Case {
        const char* what;
        bool otherEndOpen;
        jint length;
        jint result; // without an injected failure
    } cases[] = {
        {"a message waiting", true, 32, 20},
        {"the other end closed", false, 32, -1},
        {"a length past the array", true, 33, -1},
    };
    for (const Case& c : cases) {
        run(c.what, [&](jnihost::Env& env) {
            HANDLE client = INVALID_HANDLE_VALUE;
            jint server = connectedServer(uniqueName("sweep-read"), &client);
            if (c.otherEndOpen) {
                rawWrite(client, pattern(20));
            } else {
                CloseHandle(client);
            }
            jbyteArray buffer = env.byteArray(std::vector<uint8_t>(32));
            jint got = env.call([&] { return api.read(env.env(), env.declaringClass(), server, buffer, c.length); });
            const long left = waitingBytes(win32(server));
            CloseHandle(win32(server));
            if (c.otherEndOpen) {
                CloseHandle(client);
            }
            if (env.injectionHappened()) {
                return expect(got == -1 && (!c.otherEndOpen || left == 20), "read without its array");
            }
            return expect(got == c.result, "read gave " + std::to_string(got));
        });
    }
}

TEST_F(PipeSweep, Write) {
    struct Case {
        const char* what;
        bool otherEndOpen;
        jint result;
    } cases[] = {{"the other end open", true, 20}, {"the other end closed", false, 0}};
    for (const Case& c : cases) {
        run(c.what, [&](jnihost::Env& env) {
            HANDLE client = INVALID_HANDLE_VALUE;
            jint server = connectedServer(uniqueName("sweep-write"), &client);
            if (!c.otherEndOpen) {
                CloseHandle(client);
            }
            jbyteArray buffer = env.byteArray(pattern(20));
            jint put = env.call([&] { return api.write(env.env(), env.declaringClass(), server, buffer, 20); });
            const long arrived = c.otherEndOpen ? waitingBytes(client) : 0;
            CloseHandle(win32(server));
            if (c.otherEndOpen) {
                CloseHandle(client);
            }
            if (env.injectionHappened()) {
                return expect(put == 0 && arrived == 0, "written without its array");
            }
            return expect(put == c.result && arrived == (c.otherEndOpen ? 20 : 0), "write gave " + std::to_string(put));
        });
    }
}

// These take a handle only: no JNI call to fail, and none made at all.
TEST_F(PipeSweep, HandleOnlyExports) {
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
            run(c.what, [&](jnihost::Env& env) {
                HANDLE client = INVALID_HANDLE_VALUE;
                jint server = connectedServer(uniqueName("sweep-handle"), &client);
                jint result = env.call([&] { return c.callExport(env, onAPipe ? server : neverAHandle); });
                if (!(onAPipe && std::string(c.what) == "closeHandle")) {
                    CloseHandle(win32(server));
                }
                CloseHandle(client);
                const bool ok = onAPipe ? result != 0 : result == 0;
                return expect(ok && env.jniLog().empty(), "result " + std::to_string(result));
            }, false);
        }
    }
}

} // namespace
} // namespace pipetest
