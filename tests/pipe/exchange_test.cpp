// Whole exchanges: serving side and client on two threads of this process,
// and each side against pipe_peer in another process.
#include "pipe_support.h"

namespace pipetest {
namespace {

constexpr jint readerLength = 40;

// Messages whose boundaries show: shorter than the reader, longer, exactly
// its length, and empty. Read with readerLength they come as these pieces.
std::vector<std::vector<uint8_t>> messages() { return {pattern(5, 1), pattern(100, 2), pattern(40, 3), {}}; }
const std::vector<jint> expectedPieces = {5, 40, 40, 20, 40, 0};

std::vector<uint8_t> concatenated(const std::vector<std::vector<uint8_t>>& parts) {
    std::vector<uint8_t> all;
    for (const auto& part : parts) {
        all.insert(all.end(), part.begin(), part.end());
    }
    return all;
}

TEST(PipeExchange, ServingThreadAndClientThreadKeepMessageBoundariesBothWays) {
    const std::string name = support::uniquePipe("threads");
    HANDLE created = CreateEventA(nullptr, TRUE, FALSE, nullptr);

    struct Side {
        std::vector<jint> results; // each export's result in order
        std::vector<jint> pieces;
        std::vector<uint8_t> bytes;
        std::vector<std::string> problems;
    } server, client;

    Worker serving([&] {
        ThreadHost t;
        JNIEnv* env = t.host.env();
        jclass cls = t.host.declaringClass();
        jint pipe = t.serve(name);
        SetEvent(created);
        server.results.push_back(pipe);
        if (pipe != -1) {
            server.results.push_back(t.call([&] { return t.api.connectNamedPipe(env, cls, pipe); }));
            server.pieces = t.readPieces(pipe, readerLength, static_cast<int>(expectedPieces.size()), &server.bytes);
            server.results.push_back(t.write(pipe, pattern(100, 9)));
            server.results.push_back(t.write(pipe, pattern(3, 8)));
            server.results.push_back(t.call([&] { return t.api.flushFileBuffers(env, cls, pipe); }) != 0);
            server.results.push_back(t.call([&] { return t.api.disconnect(env, cls, pipe); }) != 0);
            server.results.push_back(t.call([&] { return t.api.closeHandle(env, cls, pipe); }) != 0);
        }
        server.problems = t.problems;
    });
    Worker opening([&] {
        ThreadHost t;
        JNIEnv* env = t.host.env();
        jclass cls = t.host.declaringClass();
        jstring text = t.host.string(name);
        WaitForSingleObject(created, 5000);
        client.results.push_back(t.call([&] { return t.api.waitForPipe(env, cls, text, 5000); }));
        jint pipe = t.call([&] { return t.api.createFile(env, cls, text, readWrite); });
        client.results.push_back(pipe != -1);
        if (pipe != -1) {
            for (const auto& message : messages()) {
                client.results.push_back(t.write(pipe, message));
            }
            client.pieces = t.readPieces(pipe, readerLength, 4, &client.bytes);
            client.results.push_back(t.call([&] { return t.api.closeHandle(env, cls, pipe); }) != 0);
        }
        client.problems = t.problems;
    });
    EXPECT_TRUE(serving.join());
    EXPECT_TRUE(opening.join());
    CloseHandle(created);

    ASSERT_EQ(server.results.size(), 7u);
    EXPECT_NE(server.results[0], -1);
    EXPECT_EQ(server.results[1], 1) << "connectNamedPipe";
    EXPECT_EQ(server.pieces, expectedPieces);
    EXPECT_EQ(server.bytes, concatenated(messages()));
    EXPECT_EQ(std::vector<jint>(server.results.begin() + 2, server.results.end()),
              (std::vector<jint>{100, 3, 1, 1, 1}))
        << "write, write, flush, disconnect, close";
    EXPECT_EQ(client.results, (std::vector<jint>{1, 1, 5, 100, 40, 0, 1})) << "wait, open, four writes, close";
    EXPECT_EQ(client.pieces, (std::vector<jint>{40, 40, 20, 3}));
    EXPECT_EQ(client.bytes, concatenated({pattern(100, 9), pattern(3, 8)}));
    EXPECT_TRUE(server.problems.empty()) << support::joined(server.problems);
    EXPECT_TRUE(client.problems.empty()) << support::joined(client.problems);
}

// pipe_peer, started next to this test program, with a deadline.
class Peer {
public:
    Peer(const char* role, const std::string& name) {
        char path[MAX_PATH] = {};
        GetModuleFileNameA(nullptr, path, MAX_PATH);
        std::string program(path);
        program = program.substr(0, program.find_last_of("\\/") + 1) + "pipe_peer.exe";
        std::string command = "\"" + program + "\" " + role + " " + name;
        STARTUPINFOA startup = {};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION info = {};
        if (CreateProcessA(program.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                           &info)) {
            CloseHandle(info.hThread);
            process_ = info.hProcess;
        }
    }
    ~Peer() {
        if (process_ != nullptr) {
            if (WaitForSingleObject(process_, 0) != WAIT_OBJECT_0) {
                TerminateProcess(process_, 1);
            }
            CloseHandle(process_);
        }
    }
    bool started() const { return process_ != nullptr; }
    void stop() {
        if (process_ != nullptr) {
            TerminateProcess(process_, 1);
        }
    }
    // The exit code, or -1 when the peer did not end in time.
    long exitCode(DWORD deadlineMs = 15000) {
        if (process_ == nullptr || WaitForSingleObject(process_, deadlineMs) != WAIT_OBJECT_0) {
            return -1;
        }
        DWORD code = 0;
        GetExitCodeProcess(process_, &code);
        return static_cast<long>(code);
    }

private:
    HANDLE process_ = nullptr;
};

// Our side of an exchange with the echoing peer: writes every message first,
// then reads the echoes back with readerLength.
struct EchoRun {
    std::vector<jint> writes;
    std::vector<jint> pieces;
    std::vector<uint8_t> bytes;
    std::vector<std::string> problems;

    void exchange(ThreadHost& t, jint pipe) {
        for (const auto& message : messages()) {
            writes.push_back(t.write(pipe, message));
        }
        pieces = t.readPieces(pipe, readerLength, static_cast<int>(expectedPieces.size()), &bytes);
    }
};

TEST(PipeExchange, PeerProcessOpensOurPipeAndEchoesEachMessageWhole) {
    const std::string name = support::uniquePipe("peer-opens");
    EchoRun run;
    jint connected = -2;
    std::unique_ptr<Peer> peer;
    Worker serving([&] {
        ThreadHost t;
        JNIEnv* env = t.host.env();
        jclass cls = t.host.declaringClass();
        jint pipe = t.serve(name);
        if (pipe == -1) {
            return;
        }
        peer = std::make_unique<Peer>("open", name);
        connected = t.call([&] { return t.api.connectNamedPipe(env, cls, pipe); });
        if (connected == 1) {
            run.exchange(t, pipe);
        }
        t.call([&] { return t.api.closeHandle(env, cls, pipe); });
        run.problems = t.problems;
    });
    bool joined = serving.join(15000);
    EXPECT_TRUE(joined);
    ASSERT_NE(peer, nullptr) << "createNamedPipe failed";
    if (!joined) {
        peer->stop();
    }
    EXPECT_EQ(peer->exitCode(), 4) << "messages the peer read and echoed";
    EXPECT_EQ(connected, 1);
    EXPECT_EQ(run.writes, (std::vector<jint>{5, 100, 40, 0}));
    EXPECT_EQ(run.pieces, expectedPieces);
    EXPECT_EQ(run.bytes, concatenated(messages()));
    EXPECT_TRUE(run.problems.empty()) << support::joined(run.problems);
}

TEST(PipeExchange, WeOpenThePeerProcessPipeAndReadItsEchoesInMessageMode) {
    // In byte read mode the echoes would run together (5 bytes, then 35 of the
    // next message), so the pieces also show the mode set after the open.
    const std::string name = support::uniquePipe("peer-serves");
    Peer peer("serve", name);
    ASSERT_TRUE(peer.started());
    EchoRun run;
    bool available = false;
    jint pipe = -1;
    Worker opening([&] {
        ThreadHost t;
        JNIEnv* env = t.host.env();
        jclass cls = t.host.declaringClass();
        jstring text = t.host.string(name);
        // Until the peer has created its instance, the name is unknown and the wait fails at once.
        for (int attempt = 0; attempt < 200 && !available; ++attempt) {
            available = t.call([&] { return t.api.waitForPipe(env, cls, text, 1000); }) != 0;
            if (!available) {
                Sleep(50);
            }
        }
        pipe = t.call([&] { return t.api.createFile(env, cls, text, readWrite); });
        if (pipe != -1) {
            run.exchange(t, pipe);
            t.call([&] { return t.api.closeHandle(env, cls, pipe); });
        }
        run.problems = t.problems;
    });
    bool joined = opening.join(15000);
    EXPECT_TRUE(joined);
    if (!joined) {
        peer.stop();
    }
    EXPECT_EQ(peer.exitCode(), 4) << "messages the peer read and echoed";
    EXPECT_TRUE(available);
    EXPECT_NE(pipe, -1);
    EXPECT_EQ(run.writes, (std::vector<jint>{5, 100, 40, 0}));
    EXPECT_EQ(run.pieces, expectedPieces);
    EXPECT_EQ(run.bytes, concatenated(messages()));
    EXPECT_TRUE(run.problems.empty()) << support::joined(run.problems);
}

struct OpenModes {
    static inline std::vector<DWORD> seen;
    static inline void* original = nullptr;
    static HANDLE WINAPI hook(LPCSTR n, DWORD o, DWORD m, DWORD i, DWORD out, DWORD in, DWORD t,
                              LPSECURITY_ATTRIBUTES s) {
        seen.push_back(o);
        return reinterpret_cast<decltype(&CreateNamedPipeA)>(original)(n, o, m, i, out, in, t, s);
    }
};

// A process that serves the name first could wait for our clients; the
// first-instance flag makes our server see it. Windows refuses the flag on any
// served name; Wine only once the name's instance limit is reached, so the
// refusal is shown on a name that allows one instance, and the flag itself is
// seen reaching the system.
TEST_F(PipeTest, FirstInstanceFlagRefusesANameAnotherProcessServes) {
    SKIP_ON_UNICODE_BUILD("its stand-in is the A import CreateNamedPipeA");
    ImportPatch hook("kernel32.dll", "CreateNamedPipeA", reinterpret_cast<void*>(&OpenModes::hook));
    ASSERT_TRUE(hook.installed());
    OpenModes::original = hook.original();
    OpenModes::seen.clear();
    const jint firstOnly = accessDuplex | FILE_FLAG_FIRST_PIPE_INSTANCE;
    const std::string taken = support::uniquePipe("taken");
    Peer peer("serve", taken);
    ASSERT_TRUE(peer.started());
    bool served = false;
    for (int attempt = 0; attempt < 200 && !served; ++attempt) {
        served = WaitNamedPipeA(taken.c_str(), 1000) != 0;
        if (!served) {
            Sleep(50);
        }
    }
    ASSERT_TRUE(served) << "the peer made no instance";
    EXPECT_EQ(serve(taken, 1, 1000, firstOnly), -1) << "served by another process";
    peer.stop();
    EXPECT_NE(serve(support::uniquePipe("first"), 1, 1000, firstOnly), -1) << "the first instance of a free name";
    EXPECT_EQ(OpenModes::seen, (std::vector<DWORD>{0x00080003, 0x00080003})) << "the open mode, unchanged";
}

} // namespace
} // namespace pipetest
