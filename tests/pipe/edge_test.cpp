// The edge cases of each export, seen through the system: the other end of
// each pipe is made with plain Win32 or observed with the pipe queries.
#include "pipe_support.h"

#include <algorithm>
#include <climits>

namespace pipetest {
namespace {

// ---- createNamedPipe ----------------------------------------------------

TEST_F(PipeTest, CreateNamedPipeMakesAMessageInstanceReadInMessageModeThatBlocks) {
    const std::string name = support::uniquePipe("create");
    jint pipe = serve(name, 3, 1000);
    ASSERT_NE(pipe, -1);
    DWORD flags = 0, outSize = 0, inSize = 0, maxInstances = 0;
    ASSERT_TRUE(GetNamedPipeInfo(win32(pipe), &flags, &outSize, &inSize, &maxInstances));
    // The message type is fixed for the pipe at its creation, while the read mode belongs to each
    // handle. That is why the mode is asked for separately below.
    EXPECT_EQ(flags, DWORD{PIPE_TYPE_MESSAGE | PIPE_SERVER_END});
    EXPECT_EQ(maxInstances, 3u);
    EXPECT_EQ(outSize, 4096u);
    EXPECT_EQ(inSize, 4096u);
    DWORD state = 0;
    ASSERT_TRUE(GetNamedPipeHandleStateA(win32(pipe), &state, nullptr, nullptr, nullptr, nullptr, 0));
    // PIPE_WAIT is zero, so equality with the read mode alone also proves that the handle blocks.
    EXPECT_EQ(state, DWORD{PIPE_READMODE_MESSAGE}) << "message read mode, blocking";
}

TEST_F(PipeTest, CreateNamedPipeRefusedBySystemOrWithoutNameGivesMinusOne) {
    // These two names are served by plain Win32 for the whole test: one with its single instance
    // used up, the other with room for more.
    const std::string once = support::uniquePipe("once");
    const std::string many = support::uniquePipe("many"); // duplex, any number of instances
    ASSERT_NE(keep(support::rawServer(once, 1)), INVALID_HANDLE_VALUE);
    ASSERT_NE(keep(support::rawServer(many, PIPE_UNLIMITED_INSTANCES)), INVALID_HANDLE_VALUE);
    struct Case {
        const char* what;
        std::string name;
        jint maxInstances;
        jint openMode;
    } cases[] = {
        {"not a pipe name", "C:\\orviwin-not-a-pipe", 1, accessDuplex},
        {"beyond the one instance the name allows", once, 1, accessDuplex},
        {"a further instance with a different open mode", many, PIPE_UNLIMITED_INSTANCES, PIPE_ACCESS_INBOUND},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(serve(c.name, c.maxInstances, 1000, c.openMode), -1) << c.what;
    }
    // The control for the last case: the same name accepts another instance when the open mode
    // matches, so the refusal came from the mode and not from a limit.
    EXPECT_NE(serve(many, PIPE_UNLIMITED_INSTANCES, 1000, accessDuplex), -1) << "a further instance like the first";
    // Calls the export directly, since the helper takes the name as a string and cannot pass null.
    EXPECT_EQ(call([&] { return api.createNamedPipe(env(), cls(), nullptr, accessDuplex, 1, 4096, 4096, 0); }), -1);
    EXPECT_TRUE(host.jniLog().empty()) << "a null name is not handed to JNI";
}

// ---- connectNamedPipe ---------------------------------------------------

TEST_F(PipeTest, ConnectNamedPipeCountsAClientThatCameFirst) {
    // A client that came first makes ConnectNamedPipe itself fail with ERROR_PIPE_CONNECTED, which
    // the export must still report as 1. If that client has already left, the system's failure is
    // a real one and the answer is 0.
    struct Case {
        const char* what;
        bool clientFirst;
        bool clientLeaves;
        jint expected;
    } cases[] = {
        {"client opened between creation and connect", true, false, 1},
        {"client opens while connect waits", false, false, 1},
        {"client opened and closed again before connect", true, true, 0},
    };
    for (const Case& c : cases) {
        const std::string name = support::uniquePipe("connect");
        jint pipe = serve(name);
        ASSERT_NE(pipe, -1);
        HANDLE client = INVALID_HANDLE_VALUE;
        if (c.clientFirst) {
            client = keep(support::rawClient(name));
            ASSERT_NE(client, INVALID_HANDLE_VALUE) << c.what;
            if (c.clientLeaves) {
                // The client's end is closed before connect is called, so the instance has been
                // used but has nobody on it.
                closeRaw(client);
            }
            // Safe to call on this thread, because with a client already seen by the instance the
            // call does not wait.
            EXPECT_EQ(connect(pipe), c.expected) << c.what;
            continue;
        }
        // Starts at a value outside the expected 0 and 1, so a call that never stored its answer
        // is noticed.
        jint connected = -2;
        // The call blocks until a client comes, so it runs on a second thread. That thread gets a
        // host of its own, since a JNIEnv is valid only on the thread it belongs to.
        Worker waiting([&] {
            ThreadHost t;
            connected = t.call([&] { return t.api.connectNamedPipe(t.host.env(), t.host.declaringClass(), pipe); });
        });
        EXPECT_FALSE(waiting.endsWithin(200)) << "connect returned before any client came";
        client = keep(support::rawClient(name));
        // The worker writes into a local of this function, so it is joined before that value is
        // read.
        EXPECT_TRUE(waiting.join());
        EXPECT_EQ(connected, c.expected) << c.what;
    }
}

TEST_F(PipeTest, HandleOnlyExportsReportTheSystemFailureAsZero) {
    // An event is a real, open handle, so the failures below come from its not being a pipe.
    HANDLE event = keep(CreateEventA(nullptr, FALSE, FALSE, nullptr));
    // Windows handles have only 32 significant bits, even in a 64-bit process, so a jint can carry
    // one. The step through intptr_t turns the pointer into an integer before it is narrowed.
    const jint notAPipe = static_cast<jint>(reinterpret_cast<intptr_t>(event));
    struct Case {
        const char* what;
        // closeHandle gets a made-up value instead of the event, because closing the event would
        // succeed.
        std::function<jint()> callExport;
    } cases[] = {
        {"connectNamedPipe on an event", [&] { return api.connectNamedPipe(env(), cls(), notAPipe); }},
        {"flushFileBuffers on an event", [&] { return api.flushFileBuffers(env(), cls(), notAPipe); }},
        {"disconnect on an event", [&] { return api.disconnect(env(), cls(), notAPipe); }},
        {"closeHandle on a value that is never a handle", [&] { return api.closeHandle(env(), cls(), 0x7FFFFFF0); }},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(call(c.callExport), 0) << c.what;
        // These exports take nothing but a number from Java, so they have no reason to use JNI.
        EXPECT_TRUE(host.jniLog().empty()) << c.what;
    }
}

// ---- read ---------------------------------------------------------------

TEST_F(PipeTest, ReadDeliversAMessageInPiecesOfTheLengthAndRefusesLengthsOutsideTheArray) {
    // Each entry in the results is one read. A 100-byte message read 40 at a time gives 40, 40 and
    // 20. The system reports the first two as failures with ERROR_MORE_DATA, yet they must count
    // as data. An empty message gives 0, distinct from the -1 of a refusal.
    struct Case {
        const char* what;
        size_t message;
        jint arrayLength;
        jint length;
        std::vector<jint> results;
    } cases[] = {
        {"message longer than the length", 100, 40, 40, {40, 40, 20}},
        {"message of exactly the length", 40, 40, 40, {40}},
        {"message shorter than the length", 7, 40, 40, {7}},
        {"empty message", 0, 40, 40, {0}},
        // The caller's guarantee broken: the system is not called.
        {"negative length", 100, 40, -1, {-1}},
        {"most negative length", 100, 40, INT_MIN, {-1}},
        {"length past the array", 100, 40, 41, {-1}},
    };
    for (const Case& c : cases) {
        // Every case gets a new pipe, since a refused read leaves its message behind for whoever
        // reads next.
        Pair pair = connectedPair("read");
        const std::vector<uint8_t> message = pattern(c.message, 5);
        ASSERT_TRUE(rawWrite(pair.client, message)) << c.what;
        // The array is filled beforehand with another pattern, so that bytes the read should not
        // have touched can be recognised.
        jbyteArray buffer = host.byteArray(pattern(static_cast<size_t>(c.arrayLength), 0xA0));
        std::vector<jint> results;
        std::vector<uint8_t> received;
        for (size_t i = 0; i < c.results.size(); ++i) {
            // Taken anew before each read, because the earlier pieces have already changed the
            // array.
            const std::vector<uint8_t> before = host.bytes(buffer);
            jint got = read(pair.server, buffer, c.length);
            results.push_back(got);
            const std::vector<uint8_t> now = host.bytes(buffer);
            // A refused read gives -1, counted here as nothing filled, so the comparison below
            // then covers the whole array.
            const size_t filled = got > 0 ? static_cast<size_t>(got) : 0;
            received.insert(received.end(), now.begin(), now.begin() + filled);
            // After the last piece of the 100-byte case, bytes 0 to 19 are new and bytes 20 to 39
            // must still hold the piece before it.
            EXPECT_TRUE(std::equal(now.begin() + filled, now.end(), before.begin() + filled))
                << c.what << ": nothing past the bytes read changed";
        }
        EXPECT_EQ(results, c.results) << c.what;
        // The first expected result tells the two kinds of case apart: a negative one means the
        // length was refused.
        if (c.results.front() >= 0) {
            EXPECT_EQ(received, message) << c.what;
            EXPECT_EQ(support::waitingBytes(win32(pair.server)), 0) << c.what;
        } else {
            // A length that is refused must not cost any data, so the whole message is still
            // waiting in the pipe.
            EXPECT_EQ(support::waitingBytes(win32(pair.server)), static_cast<long>(c.message)) << c.what << ": the message stays";
        }
    }
}

TEST_F(PipeTest, ReadAfterTheOtherEndClosedGivesMinusOneAfterWhatWasLeft) {
    struct Case {
        const char* what;
        size_t leftBehind; // a message written before the close, 0 for none
        std::vector<jint> results;
    } cases[] = {
        {"nothing left in the pipe", 0, {-1}},
        {"a short message left", 30, {30, -1}},
        {"a long message left", 100, {40, 40, 20, -1}},
    };
    for (const Case& c : cases) {
        Pair pair = connectedPair("closed");
        const std::vector<uint8_t> message = pattern(c.leftBehind, 3);
        if (c.leftBehind > 0) {
            ASSERT_TRUE(rawWrite(pair.client, message));
        }
        // Closed before anything is read. What was written stays readable, and the broken pipe
        // shows only once that is used up.
        closeRaw(pair.client);
        jbyteArray buffer = host.byteArray(pattern(40, 0xB0));
        std::vector<jint> results;
        std::vector<uint8_t> received;
        std::vector<uint8_t> before;
        for (size_t i = 0; i < c.results.size(); ++i) {
            // Overwritten on each turn, so after the loop it holds the array as it was just before
            // the last read, the one that fails.
            before = host.bytes(buffer);
            jint got = read(pair.server, buffer, 40);
            results.push_back(got);
            std::vector<uint8_t> now = host.bytes(buffer);
            received.insert(received.end(), now.begin(), now.begin() + (got > 0 ? got : 0));
        }
        EXPECT_EQ(results, c.results) << c.what;
        EXPECT_EQ(received, message) << c.what << ": the pieces read reached the array";
        // A failed read must not copy back a buffer it did not fill.
        EXPECT_EQ(host.bytes(buffer), before) << c.what << ": the failed read left the array as it was";
    }
}

// ---- write --------------------------------------------------------------

TEST_F(PipeTest, WriteSendsOneMessageOfTheLengthAndRefusesLengthsOutsideTheArray) {
    // Written after each attempt, and therefore the first thing to arrive if the attempt sent
    // nothing.
    const std::vector<uint8_t> marker = bytesOf("marker");
    struct Case {
        const char* what;
        jint length;
        // A refused length gives 0, just like an empty message that was sent, and unlike read,
        // which gives -1. The result alone cannot tell them apart, which is why the arrivals are
        // listed too.
        jint result;
        long arrives; // bytes of the message the other end gets, -1 for none
    } cases[] = {
        {"whole array", 100, 100, 100},
        {"start of the array", 30, 30, 30},
        {"length 0, an empty message", 0, 0, 0},
        {"negative length", -1, 0, -1},
        {"most negative length", INT_MIN, 0, -1},
        {"length past the array", 101, 0, -1},
    };
    for (const Case& c : cases) {
        Pair pair = connectedPair("write");
        const std::vector<uint8_t> data = pattern(100, 7);
        EXPECT_EQ(write(pair.server, host.byteArray(data), c.length), c.result) << c.what;
        // A marker behind it shows whether a message went out, also an empty one.
        ASSERT_TRUE(rawWrite(win32(pair.server), marker));
        std::vector<uint8_t> first;
        // Message boundaries are kept, so this takes exactly one message, even one with no bytes.
        ASSERT_TRUE(rawRead(pair.client, &first)) << c.what;
        if (c.arrives < 0) {
            EXPECT_EQ(first, marker) << c.what << ": nothing was sent";
            continue;
        }
        // For length 0 this expects an empty vector: a message did arrive, and the marker is still
        // to come.
        EXPECT_EQ(first, std::vector<uint8_t>(data.begin(), data.begin() + c.arrives)) << c.what;
        std::vector<uint8_t> second;
        ASSERT_TRUE(rawRead(pair.client, &second));
        EXPECT_EQ(second, marker) << c.what;
    }
}

// Another Java thread may write the bytes of the array that a read or write
// does not use while the call waits in the system: the stand-ins change one
// such byte on entry, and the change must survive the call. Lengths on both
// sides of the copy kept on the stack.
jnihost::Env* changingHost = nullptr;
jbyteArray changedArray = nullptr;
size_t changedIndex = 0;
decltype(&ReadFile) realReadFile = nullptr;
decltype(&WriteFile) realWriteFile = nullptr;
BOOL WINAPI changingReadFile(HANDLE file, LPVOID data, DWORD size, LPDWORD done, LPOVERLAPPED overlapped) {
    changingHost->setByte(changedArray, changedIndex, 0x5A);
    return realReadFile(file, data, size, done, overlapped);
}
BOOL WINAPI changingWriteFile(HANDLE file, LPCVOID data, DWORD size, LPDWORD done, LPOVERLAPPED overlapped) {
    changingHost->setByte(changedArray, changedIndex, 0x5A);
    return realWriteFile(file, data, size, done, overlapped);
}

TEST_F(PipeTest, ReadAndWriteLeaveTheBytesTheyDoNotUseToOtherThreads) {
    ImportPatch readFile("kernel32.dll", "ReadFile", reinterpret_cast<void*>(&changingReadFile));
    ImportPatch writeFile("kernel32.dll", "WriteFile", reinterpret_cast<void*>(&changingWriteFile));
    ASSERT_TRUE(readFile.installed() && writeFile.installed());
    realReadFile = readFile.original<BOOL WINAPI(HANDLE, LPVOID, DWORD, LPDWORD, LPOVERLAPPED)>();
    realWriteFile = writeFile.original<BOOL WINAPI(HANDLE, LPCVOID, DWORD, LPDWORD, LPOVERLAPPED)>();
    changingHost = &host;
    struct Case {
        const char* what;
        bool reading;
        size_t array;
        jint length;
        size_t message; // the message waiting for a read
        size_t changed;
    } cases[] = {
        {"read of 10 bytes into 4 KiB, a byte past them", true, 4096, 4096, 10, 500},
        {"read of 16 bytes into 64 KiB, a byte past them", true, 65536, 65536, 16, 2000},
        {"read of 10 bytes with a length of 8, a byte past the length", true, 64, 8, 10, 9},
        {"write of 4 KiB, a byte it sends", false, 4096, 4096, 0, 2000},
        {"write of 64 KiB, a byte it sends", false, 65536, 65536, 0, 2000},
        {"write of 100 bytes from 4 KiB, a byte past them", false, 4096, 100, 0, 500},
    };
    for (const Case& c : cases) {
        Pair pair = connectedPair("changed");
        const std::vector<uint8_t> original = pattern(c.array, 0x11);
        jbyteArray buffer = host.byteArray(original);
        changedArray = buffer;
        changedIndex = c.changed;
        std::vector<uint8_t> expected = original;
        expected[c.changed] = 0x5A;
        if (c.reading) {
            const std::vector<uint8_t> message = pattern(c.message, 0xC0);
            ASSERT_TRUE(rawWrite(pair.client, message)) << c.what;
            const size_t got = std::min(c.message, static_cast<size_t>(c.length));
            EXPECT_EQ(read(pair.server, buffer, c.length), static_cast<jint>(got)) << c.what;
            std::copy(message.begin(), message.begin() + got, expected.begin());
        } else {
            // A message longer than the pipe's buffer waits for its reader.
            std::vector<uint8_t> sent;
            Worker reader([&] { rawRead(pair.client, &sent); });
            EXPECT_EQ(write(pair.server, buffer, c.length), c.length) << c.what;
            ASSERT_TRUE(reader.join()) << c.what;
            EXPECT_EQ(sent, std::vector<uint8_t>(original.begin(), original.begin() + c.length))
                << c.what << ": the bytes as they were at the call";
        }
        EXPECT_TRUE(host.bytes(buffer) == expected) << c.what << ": the other thread's byte was lost";
    }
    changingHost = nullptr;
}

TEST_F(PipeTest, FailedWriteGivesZero) {
    struct Case {
        const char* what;
        // The two ways to fail are a pipe broken by its other end and a handle without write
        // access. Both have to end in the same 0.
        bool readOnlyClient;
    } cases[] = {{"other end closed", false}, {"handle opened for reading only", true}};
    for (const Case& c : cases) {
        jint pipe;
        if (c.readOnlyClient) {
            const std::string name = support::uniquePipe("readonly");
            ASSERT_NE(keep(support::rawServer(name)), INVALID_HANDLE_VALUE);
            // The client end is opened by the export itself, with an access that does not include
            // writing.
            pipe = open(name, readOnly);
        } else {
            Pair pair = connectedPair("gone");
            closeRaw(pair.client);
            pipe = pair.server;
        }
        ASSERT_NE(pipe, -1) << c.what;
        EXPECT_EQ(write(pipe, pattern(10)), 0) << c.what;
    }
}

// ---- createFile ---------------------------------------------------------

struct ModeChanges {
    // The hook has the signature of the system function and no room for a context, so its state is
    // static. It lasts from one test to the next, and each test sets what it relies on.
    static inline int calls = 0;
    static inline bool fail = false;
    static inline void* original = nullptr;
    static BOOL WINAPI hook(HANDLE pipe, LPDWORD mode, LPDWORD count, LPDWORD timeout) {
        ++calls;
        if (fail) {
            // Sets an error code as the system would, so that the caller meets an ordinary
            // refusal.
            SetLastError(ERROR_ACCESS_DENIED);
            return FALSE;
        }
        // The real function is called through the saved address. Each test must store that address
        // before it calls an export that leads here.
        return reinterpret_cast<decltype(&SetNamedPipeHandleState)>(original)(pipe, mode, count, timeout);
    }
};

TEST_F(PipeTest, CreateFileOpensTheClientEndInMessageReadMode) {
    // The calls to the mode function are diverted to the counter, which passes them on, so the
    // real mode can still be checked at the end.
    ImportPatch hook("kernel32.dll", "SetNamedPipeHandleState", reinterpret_cast<void*>(&ModeChanges::hook));
    ASSERT_TRUE(hook.installed());
    ModeChanges::original = hook.original();
    ModeChanges::calls = 0;
    ModeChanges::fail = false;
    const std::string name = support::uniquePipe("open");
    HANDLE server = keep(support::rawServer(name));
    ASSERT_NE(server, INVALID_HANDLE_VALUE);
    jint client = open(name);
    ASSERT_NE(client, -1);
    // The client end of a pipe starts out in byte read mode, so the export has to change the mode,
    // and once is enough.
    EXPECT_EQ(ModeChanges::calls, 1);
    DWORD state = 0;
    ASSERT_TRUE(GetNamedPipeHandleStateA(win32(client), &state, nullptr, nullptr, nullptr, nullptr, 0));
    EXPECT_EQ(state, DWORD{PIPE_READMODE_MESSAGE}) << "message read mode, blocking";
}

TEST_F(PipeTest, CreateFileWithoutAnInstanceGivesMinusOneAndChangesNoMode) {
    ImportPatch hook("kernel32.dll", "SetNamedPipeHandleState", reinterpret_cast<void*>(&ModeChanges::hook));
    ASSERT_TRUE(hook.installed());
    ModeChanges::original = hook.original();
    ModeChanges::fail = false;
    const std::string busy = support::uniquePipe("busy");
    // The instance is taken by a plain client and connected, so the second case finds the name in
    // existence but no free end to open.
    jint server = serve(busy);
    ASSERT_NE(keep(support::rawClient(busy)), INVALID_HANDLE_VALUE);
    ASSERT_EQ(connect(server), 1);
    struct Case {
        const char* what;
        std::string name;
    } cases[] = {{"no server offers the name", support::uniquePipe("nobody")}, {"the only instance is taken", busy}};
    for (const Case& c : cases) {
        // Counted afresh for each case, so that a failure message names the case that caused it.
        ModeChanges::calls = 0;
        EXPECT_EQ(open(c.name), -1) << c.what;
        // After a failed open there is no handle whose mode could be set.
        EXPECT_EQ(ModeChanges::calls, 0) << c.what;
    }
    ModeChanges::calls = 0;
    EXPECT_EQ(call([&] { return api.createFile(env(), cls(), nullptr, readWrite); }), -1);
    EXPECT_TRUE(host.jniLog().empty()) << "a null name is not handed to JNI";
    EXPECT_EQ(ModeChanges::calls, 0);
}

TEST_F(PipeTest, CreateFileKeepsTheOpenHandleWhenTheModeCannotBeSet) {
    ImportPatch hook("kernel32.dll", "SetNamedPipeHandleState", reinterpret_cast<void*>(&ModeChanges::hook));
    ASSERT_TRUE(hook.installed());
    ModeChanges::original = hook.original();
    ModeChanges::calls = 0;
    // Refuses the mode change for this one open. The switch is turned off again before the first
    // check that could end the test early.
    ModeChanges::fail = true;
    const std::string name = support::uniquePipe("nomode");
    HANDLE server = keep(support::rawServer(name));
    jint client = open(name);
    ModeChanges::fail = false;
    ASSERT_NE(client, -1);
    // The refusal was really met: the export did try to set the mode and then went on.
    EXPECT_EQ(ModeChanges::calls, 1);
    // Writing does not depend on the read mode, so the kept handle must carry a message to the
    // server.
    EXPECT_EQ(write(client, pattern(12)), 12) << "the handle is open and usable";
    std::vector<uint8_t> message;
    EXPECT_TRUE(rawRead(server, &message));
    EXPECT_EQ(message, pattern(12));
}

// Every argument of the open as it reaches the system. Wine accepts the
// impersonation level but does not enforce it, so the flags are seen here.
struct Opens {
    struct Call {
        // The name is copied into a string, because the caller's text need not outlive the call.
        std::string name;
        DWORD access;
        DWORD share;
        LPSECURITY_ATTRIBUTES security;
        DWORD disposition;
        DWORD flags;
        HANDLE templateFile;
    };
    static inline std::vector<Call> seen;
    static inline void* original = nullptr;
    static HANDLE WINAPI hook(LPCSTR n, DWORD a, DWORD s, LPSECURITY_ATTRIBUTES sa, DWORD d, DWORD f, HANDLE t) {
        // Recorded before the call is passed on, so an open that fails is seen as well.
        seen.push_back({n, a, s, sa, d, f, t});
        return reinterpret_cast<decltype(&CreateFileA)>(original)(n, a, s, sa, d, f, t);
    }
};

TEST_F(PipeTest, CreateFileLetsTheServerIdentifyTheClientButNotImpersonateIt) {
    // A Unicode build opens the pipe through CreateFileW, which this hook would never see.
    SKIP_ON_UNICODE_BUILD("its stand-in is the A import CreateFileA");
    ImportPatch hook("kernel32.dll", "CreateFileA", reinterpret_cast<void*>(&Opens::hook));
    ASSERT_TRUE(hook.installed());
    Opens::original = hook.original();
    // FILE_ATTRIBUTE_NORMAL | SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION, and nothing else.
    const DWORD identifyOnly = 0x00000080 | 0x00100000 | 0x00010000;
    struct Case {
        const char* what;
        // Whether a server exists, and so also whether the open is expected to succeed.
        bool offered;
        jint access;
    } cases[] = {
        {"read and write", true, readWrite},
        {"read only", true, readOnly},
        {"a name nobody offers", false, readWrite},
    };
    for (const Case& c : cases) {
        const std::string name = support::uniquePipe("identify");
        if (c.offered) {
            ASSERT_NE(keep(support::rawServer(name)), INVALID_HANDLE_VALUE) << c.what;
        }
        // Emptied after the server is set up, so the list holds only what the export does.
        Opens::seen.clear();
        const jint client = open(name, c.access);
        EXPECT_EQ(client != -1, c.offered) << c.what;
        // One call of the export makes one open, also when nobody offers the name, so there is no
        // second try. The check also guards the index below.
        ASSERT_EQ(Opens::seen.size(), 1u) << c.what;
        const Opens::Call& call = Opens::seen[0];
        // The level bits count only together with SECURITY_SQOS_PRESENT. Without that flag the
        // system would fall back to letting the server impersonate the client, so the whole value
        // is compared.
        EXPECT_EQ(call.flags, identifyOnly) << c.what << ": flags 0x" << std::hex << call.flags;
        EXPECT_EQ(call.name, name) << c.what;
        EXPECT_EQ(call.access, static_cast<DWORD>(c.access)) << c.what;
        EXPECT_EQ(call.share, 0u) << c.what;
        EXPECT_EQ(call.security, nullptr) << c.what;
        // Any other disposition could create a plain file when handed a name that is not a pipe.
        EXPECT_EQ(call.disposition, DWORD{OPEN_EXISTING}) << c.what;
        EXPECT_EQ(call.templateFile, nullptr) << c.what;
    }
}

// ---- waitForPipe --------------------------------------------------------

TEST_F(PipeTest, WaitForPipeAnswersWhetherAnInstanceBecameFreeInTime) {
    struct Case {
        const char* what;
        bool offered;
        bool busy;
        // The two time-outs differ where it matters. With 5000 and 150 the caller's own short one
        // has to run out. With 400 and 0 the serving side's 400 applies, since 0 asks the system
        // for the pipe's default.
        jint defaultTimeout;
        jint timeout;
        jboolean expected;
        DWORD waitsAtLeast; // ms; the time-out actually waited
    } cases[] = {
        {"no server offers the name", false, false, 1000, 1000, 0, 0},
        {"a free instance", true, false, 1000, 1000, 1, 0},
        {"busy instance, a short time-out expires", true, true, 5000, 150, 0, 120},
        {"busy instance, time-out 0 waits the serving side's default", true, true, 400, 0, 0, 350},
    };
    for (const Case& c : cases) {
        const std::string name = support::uniquePipe("wait");
        if (c.offered) {
            jint server = serve(name, 1, c.defaultTimeout);
            ASSERT_NE(server, -1);
            if (c.busy) {
                ASSERT_NE(keep(support::rawClient(name)), INVALID_HANDLE_VALUE);
                // Connected after the client has come, so the only instance is taken and the name
                // has no free one.
                ASSERT_EQ(connect(server), 1);
            }
        }
        // The tick counter moves in steps of several milliseconds, which is why the limits lie
        // below the time-outs: 120 for 150, and 350 for 400.
        DWORD start = GetTickCount();
        EXPECT_EQ(waitFor(name, c.timeout), c.expected) << c.what;
        // Only a lower limit is checked, since a busy machine may take longer. The unsigned
        // difference stays right even if the counter wraps round.
        EXPECT_GE(GetTickCount() - start, c.waitsAtLeast) << c.what;
    }
    EXPECT_EQ(call([&] { return api.waitForPipe(env(), cls(), nullptr, 0); }), 0);
    EXPECT_TRUE(host.jniLog().empty()) << "a null name is not handed to JNI";
}

TEST_F(PipeTest, WaitForPipeWithTimeOutZeroReturnsTrueWhenAnInstanceFreesWithinTheDefault) {
    const std::string name = support::uniquePipe("wait-default");
    // Two instances are allowed so that a second can be added while the wait runs, and the long
    // default leaves time for it.
    jint server = serve(name, 2, 5000);
    ASSERT_NE(server, -1);
    ASSERT_NE(keep(support::rawClient(name)), INVALID_HANDLE_VALUE);
    ASSERT_EQ(connect(server), 1);
    // Neither true nor false, so an answer that was never stored would fail the last check.
    jboolean available = 2;
    Worker waiting([&] {
        ThreadHost t;
        // The string is made on the waiting thread, by the same host whose environment the call
        // uses.
        jstring text = t.host.string(name);
        available = t.call([&] { return t.api.waitForPipe(t.host.env(), t.host.declaringClass(), text, 0); });
    });
    // With one instance and that one busy, time-out 0 has to wait. An immediate answer would mean
    // that it was taken as no wait at all.
    EXPECT_FALSE(waiting.endsWithin(300)) << "time-out 0 did not wait";
    // The new instance has no client yet, and that ends the wait on the other thread.
    EXPECT_NE(serve(name, 2, 5000), -1) << "a second instance";
    EXPECT_TRUE(waiting.join());
    EXPECT_EQ(available, 1);
}

// ---- flushFileBuffers, disconnect, closeHandle ---------------------------

TEST_F(PipeTest, FlushReturnsOnceTheOtherEndHasReadEverything) {
    // A flush of a pipe waits for the reader, so it would never return on this thread, which is
    // also the one that reads.
    Pair pair = connectedPair("flush");
    ASSERT_EQ(write(pair.server, pattern(64)), 64);
    jint flushed = -2;
    Worker flushing([&] {
        ThreadHost t;
        flushed =
            t.call([&] { return t.api.flushFileBuffers(t.host.env(), t.host.declaringClass(), pair.server); });
    });
    // The 64 bytes are still unread, so the flush must be blocked at this point.
    EXPECT_FALSE(flushing.endsWithin(300)) << "flush returned with the message unread";
    std::vector<uint8_t> message;
    // Reading the message at the other end is what releases the flush.
    EXPECT_TRUE(rawRead(pair.client, &message));
    EXPECT_TRUE(flushing.join());
    EXPECT_NE(flushed, 0);
    EXPECT_EQ(message, pattern(64));
}

TEST_F(PipeTest, DisconnectLetsASecondClientConnectToTheSameInstance) {
    Pair pair = connectedPair("again");
    EXPECT_NE(disconnect(pair.server), 0);
    // The client's handle is still open, but it no longer leads anywhere, so writing to it fails.
    EXPECT_FALSE(rawWrite(pair.client, pattern(4))) << "the first client is cut off";
    closeRaw(pair.client);

    jint connected = -2;
    // Connect waits for the next client on a thread of its own, while this one plays that client.
    Worker waiting([&] {
        ThreadHost t;
        connected =
            t.call([&] { return t.api.connectNamedPipe(t.host.env(), t.host.declaringClass(), pair.server); });
    });
    // The instance takes a client again once connect listens on it.
    EXPECT_EQ(waitFor(pair.name, 5000), 1);
    // Opened only after the wait above has reported a free instance. An earlier open could find
    // the instance not yet listening.
    HANDLE second = keep(support::rawClient(pair.name));
    ASSERT_NE(second, INVALID_HANDLE_VALUE);
    EXPECT_TRUE(waiting.join());
    EXPECT_EQ(connected, 1);
    ASSERT_TRUE(rawWrite(second, pattern(9)));
    jbyteArray buffer = host.byteArray(std::vector<uint8_t>(16));
    // 9 bytes are read into an array of 16 by the server handle that served the first client, so
    // the handle survived the disconnect.
    EXPECT_EQ(read(pair.server, buffer, 16), 9);
    EXPECT_NE(close(pair.server), 0);
    // The query on the client end now fails, which the helper reports as -1 and not as 0 bytes
    // waiting.
    EXPECT_EQ(support::waitingBytes(second), -1) << "the serving end is gone";
}

// ---- handles on their trip through Java ---------------------------------

// What the DLL hands to the system: the handles that the create calls gave
// it, and the handle argument of each call that takes one.
struct SystemHandles {
    // The order of the entries matters as well as their content, since the tests compare the whole
    // sequence.
    static inline std::vector<std::pair<std::string, HANDLE>> seen;
    // Indexed by position: each hook below uses a fixed number, which must be the place of its row
    // in the table of the HandleTrip constructor. A row moved there would send a call to the wrong
    // system function.
    static inline void* originals[8] = {};

    static BOOL WINAPI connect(HANDLE h, LPOVERLAPPED o) {
        // The hooks that take a handle record it before passing it on, so calls that the system
        // refuses are listed too.
        seen.emplace_back("ConnectNamedPipe", h);
        return reinterpret_cast<decltype(&ConnectNamedPipe)>(originals[0])(h, o);
    }
    static BOOL WINAPI read(HANDLE h, LPVOID b, DWORD n, LPDWORD got, LPOVERLAPPED o) {
        seen.emplace_back("ReadFile", h);
        return reinterpret_cast<decltype(&ReadFile)>(originals[1])(h, b, n, got, o);
    }
    static BOOL WINAPI write(HANDLE h, LPCVOID b, DWORD n, LPDWORD put, LPOVERLAPPED o) {
        seen.emplace_back("WriteFile", h);
        return reinterpret_cast<decltype(&WriteFile)>(originals[2])(h, b, n, put, o);
    }
    static BOOL WINAPI flush(HANDLE h) {
        seen.emplace_back("FlushFileBuffers", h);
        return reinterpret_cast<decltype(&FlushFileBuffers)>(originals[3])(h);
    }
    static BOOL WINAPI disconnect(HANDLE h) {
        seen.emplace_back("DisconnectNamedPipe", h);
        return reinterpret_cast<decltype(&DisconnectNamedPipe)>(originals[4])(h);
    }
    static BOOL WINAPI close(HANDLE h) {
        seen.emplace_back("CloseHandle", h);
        return reinterpret_cast<decltype(&CloseHandle)>(originals[5])(h);
    }
    static HANDLE WINAPI createPipe(LPCSTR n, DWORD o, DWORD m, DWORD i, DWORD out, DWORD in, DWORD t,
                                    LPSECURITY_ATTRIBUTES s) {
        // The two create hooks call first and record afterwards, because the handle exists only in
        // the answer. A failed create is listed with INVALID_HANDLE_VALUE.
        HANDLE h = reinterpret_cast<decltype(&CreateNamedPipeA)>(originals[6])(n, o, m, i, out, in, t, s);
        seen.emplace_back("CreateNamedPipeA", h);
        return h;
    }
    static HANDLE WINAPI createFile(LPCSTR n, DWORD a, DWORD s, LPSECURITY_ATTRIBUTES sa, DWORD d, DWORD f,
                                    HANDLE t) {
        HANDLE h = reinterpret_cast<decltype(&CreateFileA)>(originals[7])(n, a, s, sa, d, f, t);
        seen.emplace_back("CreateFileA", h);
        return h;
    }
};

// Puts a recorder in front of the eight system functions through which handles enter and leave the
// DLL, before the test body runs.
class HandleTrip : public PipeTest {
protected:
    HandleTrip() {
        // The rows follow the numbering of the originals: connect is 0, read 1, write 2, flush 3,
        // disconnect 4, close 5, createPipe 6 and createFile 7.
        const std::pair<const char*, void*> hooks[] = {
            {"ConnectNamedPipe", reinterpret_cast<void*>(&SystemHandles::connect)},
            {"ReadFile", reinterpret_cast<void*>(&SystemHandles::read)},
            {"WriteFile", reinterpret_cast<void*>(&SystemHandles::write)},
            {"FlushFileBuffers", reinterpret_cast<void*>(&SystemHandles::flush)},
            {"DisconnectNamedPipe", reinterpret_cast<void*>(&SystemHandles::disconnect)},
            {"CloseHandle", reinterpret_cast<void*>(&SystemHandles::close)},
            {"CreateNamedPipeA", reinterpret_cast<void*>(&SystemHandles::createPipe)},
            {"CreateFileA", reinterpret_cast<void*>(&SystemHandles::createFile)},
        };
        // The Unicode DLLs import the W functions; their cases skip before using these.
        for (size_t i = 0; i < 8 && !support::unicodeBuild(); ++i) {
            hooks_[i] = std::make_unique<ImportPatch>("kernel32.dll", hooks[i].first, hooks[i].second);
            // Until this is stored the hook has no function to forward to, so no export may be
            // called while the table is being worked through.
            SystemHandles::originals[i] = hooks_[i]->original();
        }
        // Static, and so still full from the test before.
        SystemHandles::seen.clear();
    }
    // Members go before the base class, so the patches are destroyed before PipeTest's own
    // destructor runs.
    std::unique_ptr<ImportPatch> hooks_[8];
};

TEST_F(HandleTrip, ReturnedHandlesReachTheSystemAsTheSameHandles) {
    SKIP_ON_UNICODE_BUILD("it records the A imports CreateNamedPipeA and CreateFileA");
    const std::string name = support::uniquePipe("trip");
    jint server = serve(name);
    jint client = open(name);
    ASSERT_NE(server, -1);
    ASSERT_NE(client, -1);
    // Nothing but the two creations may have been recorded so far. The check also guards the two
    // index reads that follow.
    ASSERT_EQ(SystemHandles::seen.size(), 2u);
    // These are the full system values, taken before they were narrowed to a jint. Comparing them
    // with what comes back covers the trip in both directions.
    const HANDLE serverHandle = SystemHandles::seen[0].second;
    const HANDLE clientHandle = SystemHandles::seen[1].second;
    EXPECT_EQ(connect(server), 1);
    EXPECT_EQ(write(client, pattern(8)), 8);
    jbyteArray buffer = host.byteArray(std::vector<uint8_t>(8));
    EXPECT_EQ(read(server, buffer, 8), 8);
    // The server has read the message already, so this flush has nothing to wait for and can run
    // on the same thread.
    EXPECT_NE(flush(client), 0);
    EXPECT_NE(disconnect(server), 0);
    EXPECT_NE(close(client), 0);
    EXPECT_NE(close(server), 0);
    const std::vector<std::pair<std::string, HANDLE>> expected = {
        {"CreateNamedPipeA", serverHandle}, {"CreateFileA", clientHandle},     {"ConnectNamedPipe", serverHandle},
        {"WriteFile", clientHandle},        {"ReadFile", serverHandle},        {"FlushFileBuffers", clientHandle},
        {"DisconnectNamedPipe", serverHandle}, {"CloseHandle", clientHandle}, {"CloseHandle", serverHandle},
    };
    // One comparison covers functions, handles and order. An extra call through any hook, such as
    // a handle closed twice, would fail it.
    EXPECT_EQ(SystemHandles::seen, expected);
}

TEST_F(HandleTrip, MinusOneReachesTheSystemAsInvalidHandleValue) {
    SKIP_ON_UNICODE_BUILD("it records the A imports CreateNamedPipeA and CreateFileA");
    jbyteArray buffer = host.byteArray(std::vector<uint8_t>(4));
    // The value has to be sign-extended on its way back: in a 64-bit process -1 must become all 64
    // bits set. Filling up with zeros would give 0x00000000FFFFFFFF, which is not
    // INVALID_HANDLE_VALUE.
    EXPECT_EQ(connect(-1), 0);
    // Read reports a failure as -1, where the other exports here use 0, because 0 already stands
    // for an empty message.
    EXPECT_EQ(read(-1, buffer, 4), -1);
    EXPECT_EQ(write(-1, buffer, 4), 0);
    EXPECT_EQ(flush(-1), 0);
    EXPECT_EQ(disconnect(-1), 0);
    call([&] { return api.closeHandle(env(), cls(), -1); }); // the current process: nothing is closed
    // Six calls in, six calls recorded: each export passes -1 on to the system and leaves the
    // refusal to it.
    ASSERT_EQ(SystemHandles::seen.size(), 6u);
    for (const auto& [function, handle] : SystemHandles::seen) {
        EXPECT_EQ(handle, INVALID_HANDLE_VALUE) << function;
    }
}

} // namespace
} // namespace pipetest
