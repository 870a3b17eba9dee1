// The timed pipes: time-outs of 0, a few ms and none; a message that arrives
// as the time-out passes; a full pipe's writer; a call blocked in one thread
// and ended from another by a cancel or a close; handles of the wrong kind;
// who may open the pipe, read back from the handle; and the peer.
#include "pipe_support.h"

#include "handles.h"

#include <aclapi.h>
#include <sddl.h>

#include <algorithm>
#include <atomic>
#include <memory>

namespace pipetest {
namespace {

// The negative answers the tests expect from the timed exports. A wrong kind of handle has a value
// of its own, so that it can be told from a call that Windows or an argument check failed.
constexpr jint failed = -1;
constexpr jint timedOut = -2;
constexpr jint cancelled = -3;
constexpr jint wrongHandle = -4;
// An argument, not an answer, though it shares the number of failed. Other negative time-outs,
// such as -2 and -100, are expected to be refused.
constexpr jint noLimit = -1;

// The system's handle of either kind: a timed one carries bit 30 in Java.
HANDLE rawOf(jint pipe) { return win32(pipe > 0 ? pipe & ~0x40000000 : pipe); }

// The choices of who may open the pipe, 0 to 3. The access test also passes 4 and -1 and expects
// both to be refused.
constexpr jint openByDefault = 0;
constexpr jint openByUser = 1;
constexpr jint openByLogonSession = 2;
constexpr jint openBySddl = 3;

// The DACL of a kernel object as SDDL, read back from its handle.
std::string daclOf(HANDLE object) {
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (GetSecurityInfo(object, SE_KERNEL_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, nullptr, nullptr,
                        &descriptor) != ERROR_SUCCESS) {
        return "(unreadable)";
    }
    char* text = nullptr;
    // Kept when the conversion fails, so that both outcomes reach the LocalFree of the descriptor,
    // which GetSecurityInfo allocated.
    std::string sddl = "(unconvertible)";
    if (ConvertSecurityDescriptorToStringSecurityDescriptorA(descriptor, SDDL_REVISION_1, DACL_SECURITY_INFORMATION,
                                                             &text, nullptr)) {
        sddl = text;
        LocalFree(text);
    }
    LocalFree(descriptor);
    return sddl;
}

// The process token's user SID, or its logon SID, as text; empty when it has none.
std::string tokenSid(bool logon) {
    HANDLE token = nullptr;
    OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token);
    // The SIDs found below point into this buffer, so the conversion to text has to happen while
    // it is still alive.
    std::vector<char> facts(4096);
    DWORD size = 0;
    std::string text;
    if (GetTokenInformation(token, logon ? TokenGroups : TokenUser, facts.data(), static_cast<DWORD>(facts.size()),
                            &size)) {
        PSID sid = nullptr;
        if (!logon) {
            sid = reinterpret_cast<TOKEN_USER*>(facts.data())->User.Sid;
        } else {
            auto* groups = reinterpret_cast<TOKEN_GROUPS*>(facts.data());
            for (DWORD i = 0; i < groups->GroupCount; ++i) {
                // SE_GROUP_LOGON_ID is made of two bits, so the masked value is compared with the
                // whole constant; a test for non-zero would accept a group with only one of them.
                if ((groups->Groups[i].Attributes & SE_GROUP_LOGON_ID) == SE_GROUP_LOGON_ID) {
                    sid = groups->Groups[i].Sid;
                }
            }
        }
        char* converted = nullptr;
        if (sid != nullptr && ConvertSidToStringSidA(sid, &converted)) {
            text = converted;
            LocalFree(converted);
        }
    }
    CloseHandle(token);
    return text;
}

// Adds the timed exports to the fixture. Handles made here are given to keep() in their system
// form, so a test may drop the returned number or fail halfway and the pipe is still closed at the
// end.
class TimedPipe : public PipeTest {
protected:
    // Makes a single-instance pipe with outSize for both directions. A failure is returned as -1
    // and not checked here, since several tests expect the creation to be refused.
    jint serveTimed(const std::string& name, jint openBy = openByDefault, const char* sddl = nullptr,
                    jboolean rejectRemote = JNI_TRUE, jint outSize = 4096, jint openMode = accessDuplex) {
        jstring text = jstr(name);
        jstring descriptor = sddl != nullptr ? jstr(sddl) : nullptr;
        jint pipe = call([&] {
            return api.createTimedPipe(env(), cls(), text, openMode, 1, outSize, outSize, 1000, openBy, descriptor,
                                       rejectRemote);
        });
        if (pipe != -1) {
            // The system does not know bit 30, so the raw value is kept: 0x40000124 in Java is
            // handle 0x124.
            keep(rawOf(pipe));
        }
        return pipe;
    }
    jint openTimed(const std::string& name) {
        jstring text = jstr(name);
        jint pipe = call([&] { return api.openTimedPipe(env(), cls(), text, readWrite); });
        if (pipe != -1) {
            keep(rawOf(pipe));
        }
        return pipe;
    }
    // The length is passed apart from the array, so a test with a larger buffer has to name its
    // length or it reads at most 8 bytes.
    jint readTimed(jint pipe, jbyteArray buffer, jint timeout, jint length = 8) {
        return call([&] { return api.readTimed(env(), cls(), pipe, buffer, length, timeout); });
    }
    jint writeTimed(jint pipe, const std::vector<uint8_t>& data, jint timeout) {
        jbyteArray buffer = host.byteArray(data);
        return call([&] {
            return api.writeTimed(env(), cls(), pipe, buffer, static_cast<jint>(data.size()), timeout);
        });
    }
    jint cancel(jint pipe) { return call([&] { return api.cancel(env(), cls(), pipe); }); }

    // A connected pair of timed ends on a fresh name.
    struct TimedPair {
        std::string name;
        jint server;
        jint client;
    };
    // The server has to exist before the client can open the name. The checks are EXPECTs because
    // an ASSERT cannot be used in a function that returns a value; a test sees a failed pair as
    // ends of -1.
    TimedPair timedPair(const char* tag, jint outSize = 4096) {
        TimedPair pair{support::uniquePipe(tag), -1, -1};
        pair.server = serveTimed(pair.name, openByDefault, nullptr, JNI_TRUE, outSize);
        EXPECT_NE(pair.server, -1);
        pair.client = openTimed(pair.name);
        EXPECT_NE(pair.client, -1);
        // The client is already there, so a time-out of 0 is enough: the connect has nothing to
        // wait for and answers 1.
        EXPECT_EQ(call([&] { return api.connectTimed(env(), cls(), pair.server, 0); }), 1);
        return pair;
    }
};

TEST_F(TimedPipe, ReadWaitsForNothingAFewMillisecondsOrWithoutLimit) {
    TimedPair pair = timedPair("timeouts");
    jbyteArray buffer = host.byteArray(std::vector<uint8_t>(64));
    // Each row gives a time-out, the delay of the write, the answer and the shortest believable
    // duration. With {noLimit, 150, 5, 100} the message is sent after 150 ms, and the read has to
    // return its 5 bytes no sooner than about 100 ms.
    struct Case {
        jint timeout;
        DWORD writeAfterMs; // 0: nothing is written
        jint expected;
        DWORD atLeastMs;
    } cases[] = {{0, 0, timedOut, 0}, {30, 0, timedOut, 20}, {noLimit, 150, 5, 100}, {1000, 50, 5, 30}};
    for (const Case& c : cases) {
        SCOPED_TRACE("time-out " + std::to_string(c.timeout));
        // The writer starts before the clock is read, so part of its sleep may already be over by
        // then. That is why the lower bounds are well below the delays.
        Worker writer([&] {
            if (c.writeAfterMs != 0) {
                Sleep(c.writeAfterMs);
                rawWrite(rawOf(pair.client), pattern(5, 3));
            }
        });
        DWORD start = GetTickCount();
        EXPECT_EQ(readTimed(pair.server, buffer, c.timeout, 64), c.expected);
        DWORD took = GetTickCount() - start;
        // GetTickCount advances in coarse steps, hence the 5 ms of slack. It is added to the left
        // side because atLeastMs is unsigned: 0 - 5 would wrap to a huge bound.
        EXPECT_GE(took + 5, c.atLeastMs);
        if (c.expected == 5) {
            std::vector<uint8_t> got = host.bytes(buffer);
            EXPECT_EQ(std::vector<uint8_t>(got.begin(), got.begin() + 5), pattern(5, 3));
        }
        // Joined in each round, so that no write reaches the next case and the thread does not
        // outlive the row it refers to.
        EXPECT_TRUE(writer.join());
    }
    // A message already waiting is read at once, even with 0.
    ASSERT_TRUE(rawWrite(rawOf(pair.client), pattern(7, 4)));
    EXPECT_EQ(readTimed(pair.server, buffer, 0, 64), 7);
}

TEST_F(TimedPipe, AMessageArrivingAtTheTimeOutIsReadOrStaysInThePipe) {
    TimedPair pair = timedPair("race");
    jbyteArray buffer = host.byteArray(std::vector<uint8_t>(16));
    constexpr int rounds = 60;
    int received = 0;
    int timeouts = 0;
    for (int i = 0; i < rounds; ++i) {
        // Runs through 2 to 6 ms; round 7 gives 2 + 7 % 5 = 4. The writer sleeps for the same
        // time, so its message lands close to the deadline, on either side of it.
        const jint timeout = 2 + i % 5;
        Worker writer([&] {
            Sleep(static_cast<DWORD>(timeout));
            rawWrite(rawOf(pair.client), pattern(8, static_cast<uint8_t>(i)));
        });
        jint got = readTimed(pair.server, buffer, timeout, 16);
        // Once the writer is joined the message has been sent, so a second read that finds nothing
        // would mean that the timed-out call had swallowed it.
        EXPECT_TRUE(writer.join());
        if (got == timedOut) {
            ++timeouts;
            // The message was not taken by the timed-out call: it is still there.
            got = readTimed(pair.server, buffer, 5000, 16);
        }
        ASSERT_EQ(got, 8) << "round " << i;
        std::vector<uint8_t> bytes = host.bytes(buffer);
        // The round number is the seed, so a message left over from an earlier round would not
        // match.
        ASSERT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 8), pattern(8, static_cast<uint8_t>(i)))
            << "round " << i;
        ++received;
    }
    EXPECT_EQ(received, rounds);
    // Together with the count this rules out a message that was both delivered and left in the
    // pipe.
    EXPECT_EQ(support::waitingBytes(rawOf(pair.server)), 0);
    // How often the time-out wins depends on scheduling, so the number is recorded and not
    // checked.
    RecordProperty("timeouts", timeouts);
}

TEST_F(TimedPipe, AFullPipesWriterTimesOutAndWaitsForAReader) {
    // With 64-byte buffers a message of 262144 bytes cannot be absorbed by the pipe, so the write
    // stays pending until somebody reads.
    TimedPair pair = timedPair("full", 64);
    const std::vector<uint8_t> big = pattern(256 * 1024, 5);
    // Nothing reads: the message cannot go in whole.
    DWORD start = GetTickCount();
    EXPECT_EQ(writeTimed(pair.server, big, 50), timedOut);
    EXPECT_GE(GetTickCount() - start + 5, 40u);
    EXPECT_EQ(writeTimed(pair.server, big, 0), timedOut);
    // Drain what a timed-out write may have left, then a reader takes the next whole.
    while (support::waitingBytes(rawOf(pair.client)) > 0) {
        std::vector<uint8_t> message;
        rawRead(rawOf(pair.client), &message);
    }
    std::vector<uint8_t> received;
    Worker reader([&] {
        // Gives the write time to start and block first, so that it is really woken by a reader.
        Sleep(50);
        // The buffer has room for the whole message, so one ReadFile can take it. Cutting it to
        // the count afterwards turns a short read into a mismatch.
        received.resize(big.size());
        DWORD got = 0;
        ReadFile(rawOf(pair.client), received.data(), static_cast<DWORD>(received.size()), &got, nullptr);
        received.resize(got);
    });
    EXPECT_EQ(writeTimed(pair.server, big, noLimit), static_cast<jint>(big.size()));
    EXPECT_TRUE(reader.join());
    EXPECT_EQ(received, big);
}

// One call blocked without limit in a helper thread; the main thread ends it.
enum class Blocked { connect, read, write };
// A cancel goes through the export and leaves the handle open; a close takes the system handle
// away beneath the waiting call.
enum class Ender { cancel, close };

struct BlockedCall {
    // Becomes the last part of the test's name, so it has to be unique and made of letters, digits
    // and underscores.
    const char* what;
    Blocked call;
    Ender ender;
};

class TimedPipeEnding : public TimedPipe, public ::testing::WithParamInterface<BlockedCall> {};

// Starts one call that can only wait, shows that it does wait, ends it from this thread, and then
// checks its answer, what is left of the handle and that no event leaked.
TEST_P(TimedPipeEnding, AnotherThreadWakesTheBlockedCall) {
    const BlockedCall c = GetParam();
    jint pipe = -1;
    const std::vector<uint8_t> big = pattern(256 * 1024, 6);
    if (c.call == Blocked::connect) {
        // A connect blocks only while no client has come, so this pipe gets none.
        pipe = serveTimed(support::uniquePipe("connect"));
    } else {
        // The small buffers matter to the write, which would otherwise finish by itself. The pair
        // may go out of scope here: the fixture keeps the client end open, and without it the
        // calls would fail instead of waiting.
        TimedPair pair = timedPair("blocked", 64);
        pipe = pair.server;
    }
    ASSERT_NE(pipe, -1);
    // Taken before the helper thread exists, so that any event the blocked call makes and does not
    // close shows up as a difference at the end.
    const support::HandleSet eventsBefore = support::liveHandles("Event");
    // No call in this test answers 99, so it stands for "not answered yet" in the failure message
    // below.
    std::atomic<jint> answer{99};
    std::vector<std::string> problems;
    // Declared after everything it captures by reference, so it is destroyed before them, also
    // when an ASSERT leaves the test early.
    Worker blocked([&] {
        // A JNIEnv is valid only on its own thread, so the helper cannot use the fixture's.
        ThreadHost t;
        JNIEnv* env = t.host.env();
        jclass cls = t.host.declaringClass();
        jbyteArray buffer = t.host.byteArray(std::vector<uint8_t>(64));
        jbyteArray data = t.host.byteArray(big);
        answer = t.call([&] {
            switch (c.call) {
            case Blocked::connect:
                return t.api.connectTimed(env, cls, pipe, noLimit);
            case Blocked::read:
                return t.api.readTimed(env, cls, pipe, buffer, 64, noLimit);
            default:
                return t.api.writeTimed(env, cls, pipe, data, static_cast<jint>(big.size()), noLimit);
            }
        });
        // The ThreadHost ends with this body, so its findings are copied out for the main thread,
        // which reads them after the join.
        problems = t.problems;
    });
    // Still waiting after a while: it would wait for good.
    ASSERT_FALSE(blocked.endsWithin(200)) << "answered " << answer.load();
    if (c.ender == Ender::cancel) {
        EXPECT_EQ(cancel(pipe), 1);
    } else {
        closeRaw(rawOf(pipe));
    }
    // Asked before join(), because join() itself cancels the I/O of a thread that is still
    // blocked; only this check shows that the cancel or the close did the waking.
    EXPECT_TRUE(blocked.endsWithin(5000)) << "the blocked call did not wake";
    EXPECT_TRUE(blocked.join());
    if (c.ender == Ender::cancel) {
        EXPECT_EQ(answer.load(), cancelled);
        // Nothing waits now; the handle still works.
        EXPECT_EQ(cancel(pipe), 1);
        // Also shows that a cancel with nothing waiting is not remembered for the next call. The
        // connect case still has no client and times out; the other two are connected already and
        // answer 1.
        EXPECT_EQ(call([&] { return api.connectTimed(env(), cls(), pipe, 0); }),
                  c.call == Blocked::connect ? timedOut : 1);
    } else {
        // Which of the two comes back depends on how the waiting call notices the close, so both
        // are accepted.
        EXPECT_TRUE(answer.load() == cancelled || answer.load() == failed) << answer.load();
    }
    EXPECT_TRUE(problems.empty()) << support::joined(problems);
    // The call's event went with it.
    EXPECT_EQ(support::liveHandles("Event"), eventsBefore);
}

INSTANTIATE_TEST_SUITE_P(Timed, TimedPipeEnding,
                         ::testing::Values(BlockedCall{"connect_cancel", Blocked::connect, Ender::cancel},
                                           BlockedCall{"connect_close", Blocked::connect, Ender::close},
                                           BlockedCall{"read_cancel", Blocked::read, Ender::cancel},
                                           BlockedCall{"read_close", Blocked::read, Ender::close},
                                           BlockedCall{"write_full_cancel", Blocked::write, Ender::cancel},
                                           BlockedCall{"write_full_close", Blocked::write, Ender::close}),
                         [](const auto& info) { return std::string(info.param.what); });

TEST_F(TimedPipe, CancelWakesEveryWaitingCallOnTheHandle) {
    TimedPair pair = timedPair("many");
    constexpr int readers = 3;
    std::atomic<int> cancelledCalls{0};
    // A Worker can be neither copied nor moved, so the vector holds pointers.
    std::vector<std::unique_ptr<Worker>> workers;
    for (int i = 0; i < readers; ++i) {
        workers.push_back(std::make_unique<Worker>([&] {
            ThreadHost t;
            jbyteArray buffer = t.host.byteArray(std::vector<uint8_t>(16));
            if (t.call([&] {
                    return t.api.readTimed(t.host.env(), t.host.declaringClass(), pair.server, buffer, 16, noLimit);
                }) == cancelled) {
                ++cancelledCalls;
            }
        }));
    }
    // All three reads have to be waiting by now, since a cancel affects only calls already under
    // way; a later one would wait without limit.
    Sleep(200);
    // The answer means success and is not a count: it is 1 although three calls wake.
    EXPECT_EQ(cancel(pair.server), 1);
    for (auto& worker : workers) {
        EXPECT_TRUE(worker->join(5000));
    }
    EXPECT_EQ(cancelledCalls.load(), readers);
}

TEST_F(TimedPipe, EachKindOfHandleIsRefusedByTheOtherKindsMethods) {
    Pair plain = connectedPair("plain");
    TimedPair timed = timedPair("timed");
    jbyteArray buffer = host.byteArray(std::vector<uint8_t>(8));
    // The timed methods on a plain handle: nothing reaches Windows.
    EXPECT_EQ(readTimed(plain.server, buffer, 0), wrongHandle);
    EXPECT_EQ(writeTimed(plain.server, pattern(8), 0), wrongHandle);
    EXPECT_EQ(call([&] { return api.connectTimed(env(), cls(), plain.server, 0); }), wrongHandle);
    EXPECT_EQ(cancel(plain.server), wrongHandle);
    EXPECT_EQ(support::waitingBytes(plain.client), 0) << "the refused write sent nothing";
    // The plain methods on a timed handle answer their failure values.
    EXPECT_EQ(read(timed.server, buffer, 8), -1);
    // The plain write and connect fail with 0, unlike the plain read with its -1.
    EXPECT_EQ(write(timed.server, pattern(8)), 0);
    EXPECT_EQ(connect(timed.server), 0);
    EXPECT_EQ(support::waitingBytes(rawOf(timed.client)), 0);
    // A handle that is no file, and bad time-outs.
    EXPECT_EQ(readTimed(-1, buffer, 0), failed);
    EXPECT_EQ(cancel(-1), failed);
    EXPECT_EQ(readTimed(timed.server, buffer, -2), failed);
    EXPECT_EQ(writeTimed(timed.server, pattern(8), -100), failed);
    // Both kinds still work.
    EXPECT_EQ(writeTimed(timed.client, pattern(8), 1000), 8);
    EXPECT_EQ(readTimed(timed.server, buffer, 1000), 8);
}

TEST_F(TimedPipe, ReadCopiesOnlyTheBytesThatArrived) {
    // Writer and reader are the same thread here, so the pipe has to hold the 6000-byte message
    // before anything reads it.
    TimedPair pair = timedPair("copy", 65536);
    std::vector<uint8_t> marked(10000, 0xEE);
    jbyteArray buffer = host.byteArray(marked);
    for (size_t size : {size_t{3}, size_t{6000}}) { // the call's stack buffer, and a block of the length
        ASSERT_TRUE(rawWrite(rawOf(pair.client), pattern(size, 9)));
        ASSERT_EQ(call([&] { return api.readTimed(env(), cls(), pair.server, buffer, 10000, 1000); }),
                  static_cast<jint>(size));
        std::vector<uint8_t> got = host.bytes(buffer);
        EXPECT_EQ(std::vector<uint8_t>(got.begin(), got.begin() + size), pattern(size, 9));
        // Every byte after the message has to keep its mark: 9997 of them for the 3-byte message,
        // 4000 for the 6000-byte one.
        EXPECT_EQ(std::count(got.begin() + size, got.end(), 0xEE), static_cast<long>(10000 - size))
            << "bytes beyond the message were written";
        // A new marked array, so that the second round is not judged by bytes the first one wrote.
        buffer = host.byteArray(marked);
    }
    // A longer message comes in pieces, as the plain read gives them.
    ASSERT_TRUE(rawWrite(rawOf(pair.client), pattern(100, 2)));
    jbyteArray small = host.byteArray(std::vector<uint8_t>(40));
    std::vector<jint> pieces;
    // 100 bytes through a 40-byte buffer come as 40, 40 and 20. A read that leaves a rest answers
    // its count and does not fail, and 0 is enough because the rest is already there.
    for (int i = 0; i < 3; ++i) {
        pieces.push_back(call([&] { return api.readTimed(env(), cls(), pair.server, small, 40, 0); }));
    }
    EXPECT_EQ(pieces, (std::vector<jint>{40, 40, 20}));
}

TEST_F(TimedPipe, WhoMayOpenThePipeIsReadBackFromTheHandle) {
    const std::string user = tokenSid(false);
    const std::string logon = tokenSid(true);
    ASSERT_FALSE(user.empty());
    // The default is what createNamedPipe gives.
    const std::string plainName = support::uniquePipe("plainacl");
    jint plain = serve(plainName);
    const std::string defaultName = support::uniquePipe("defaultacl");
    jint byDefault = serveTimed(defaultName);
    ASSERT_NE(byDefault, -1);
    // The default access depends on the account that runs the tests, so it is compared with a
    // plain pipe and not with a fixed text.
    EXPECT_EQ(daclOf(rawOf(byDefault)), daclOf(rawOf(plain)));

    // Besides malformed SDDL, the rows cover a descriptor and a choice that do not fit together:
    // SDDL given with openByUser, and none given with openBySddl. Both have to be refused, not
    // ignored.
    struct Case {
        const char* what;
        jint openBy;
        const char* sddl;
        std::string expected; // empty: refused
    } cases[] = {
        {"user", openByUser, nullptr, "D:P(A;;FA;;;" + user + ")"},
        {"sddl", openBySddl, "D:P(A;;FA;;;SY)(A;;FR;;;BA)", "D:P(A;;FA;;;SY)(A;;FR;;;BA)"},
        {"bad sddl", openBySddl, "D:(A;;FA;;;ZZ)", ""},
        {"bad sddl2", openBySddl, "(A;;FA;;;SY)", ""},
        {"bad sddl3", openBySddl, "D:(A;;FA;;;S-1-x)", ""},
        {"sddl where it has no use", openByUser, "D:P(A;;GA;;;SY)", ""},
        {"no sddl", openBySddl, nullptr, ""},
        {"unknown choice", 4, nullptr, ""},
        {"negative choice", -1, nullptr, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh name each time, because the earlier pipes are still open with their single
        // instance; a reused name would fail for that reason and hide the one being tested.
        jint pipe = serveTimed(support::uniquePipe("acl"), c.openBy, c.sddl);
        if (c.expected.empty()) {
            EXPECT_EQ(pipe, -1);
        } else {
            ASSERT_NE(pipe, -1);
            EXPECT_EQ(daclOf(rawOf(pipe)), c.expected);
        }
    }
    jint bySession = serveTimed(support::uniquePipe("logonacl"), openByLogonSession);
    if (logon.empty()) {
        EXPECT_EQ(bySession, -1) << "a token without a logon SID cannot name its session";
    } else {
        ASSERT_NE(bySession, -1);
        EXPECT_EQ(daclOf(rawOf(bySession)), "D:P(A;;FA;;;" + logon + ")");
    }
    // The owner itself still opens the pipe it restricted.
    const std::string mine = support::uniquePipe("mine");
    ASSERT_NE(serveTimed(mine, openByUser), -1);
    EXPECT_NE(openTimed(mine), -1);
}

// What the library hands to CreateNamedPipe: the mode with or without the
// remote refusal, and overlapped I/O always.
struct Creations {
    // Static because the hook is a bare function without an object to reach. The fields hold the
    // latest creation only, so they have to be checked before the next one.
    static inline DWORD openMode = 0;
    static inline DWORD pipeMode = 0;
    static inline void* original = nullptr;
    // The name is passed on untouched as const void*, so the hook suits both the ANSI and the wide
    // form of the function.
    static HANDLE WINAPI hook(const void* name, DWORD open, DWORD pipe, DWORD instances, DWORD out, DWORD in,
                              DWORD timeout, SECURITY_ATTRIBUTES* attributes) {
        openMode = open;
        pipeMode = pipe;
        using Create = HANDLE(WINAPI*)(const void*, DWORD, DWORD, DWORD, DWORD, DWORD, DWORD, SECURITY_ATTRIBUTES*);
        return reinterpret_cast<Create>(original)(name, open, pipe, instances, out, in, timeout, attributes);
    }
};

TEST_F(TimedPipe, RemoteClientsAreRefusedWhenAskedAndTheFirstInstanceFlagReachesWindows) {
    ImportPatch hook("kernel32.dll", support::textImport("CreateNamedPipe").c_str(),
                     reinterpret_cast<void*>(&Creations::hook));
    ASSERT_TRUE(hook.installed());
    // Has to be set before the first pipe is made, since the hook calls through it.
    Creations::original = hook.original();
    // 2 is neither JNI_TRUE nor JNI_FALSE; any value other than 0 has to count as a request to
    // refuse.
    for (jboolean reject : std::vector<jboolean>{JNI_TRUE, JNI_FALSE, 2}) {
        ASSERT_NE(serveTimed(support::uniquePipe("remote"), openByDefault, nullptr, reject), -1);
        EXPECT_EQ(Creations::pipeMode, DWORD{PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE} |
                                           (reject != 0 ? DWORD{PIPE_REJECT_REMOTE_CLIENTS} : 0));
        EXPECT_EQ(Creations::openMode, DWORD{PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED});
    }
    // A lock instance: Wine does not enforce the flag, so the name is limited to
    // one instance, which a second server cannot take.
    const std::string lock = support::uniquePipe("lock");
    ASSERT_NE(serveTimed(lock, openByUser, nullptr, JNI_TRUE, 4096,
                         accessDuplex | static_cast<jint>(FILE_FLAG_FIRST_PIPE_INSTANCE)),
              -1);
    // Checked before the second server is tried, because that attempt may overwrite the recorded
    // mode.
    EXPECT_EQ(Creations::openMode, DWORD{PIPE_ACCESS_DUPLEX | FILE_FLAG_FIRST_PIPE_INSTANCE | FILE_FLAG_OVERLAPPED});
    EXPECT_EQ(serveTimed(lock), -1);
}

TEST_F(TimedPipe, ThePeersProcessIdsAndTheClientsAccount) {
    TimedPair timed = timedPair("peer");
    Pair plain = connectedPair("plainpeer");
    // Both ends are opened by this process, so each side has to report the same id.
    const jlong self = static_cast<jlong>(GetCurrentProcessId());
    EXPECT_EQ(call([&] { return api.clientProcessId(env(), cls(), timed.server); }), self);
    EXPECT_EQ(call([&] { return api.serverProcessId(env(), cls(), timed.client); }), self);
    EXPECT_EQ(call([&] { return api.clientProcessId(env(), cls(), plain.server); }), self);
    EXPECT_EQ(call([&] { return api.clientProcessId(env(), cls(), -1); }), -1) << "no pipe: cannot tell";

    char name[256] = {};
    char domain[256] = {};
    DWORD nameLength = 256;
    DWORD domainLength = 256;
    SID_NAME_USE use;
    HANDLE token = nullptr;
    OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token);
    std::vector<char> facts(1024);
    DWORD size = 0;
    ASSERT_TRUE(GetTokenInformation(token, TokenUser, facts.data(), 1024, &size));
    CloseHandle(token);
    // The SID lies in facts, where GetTokenInformation copied it, so it remains usable after the
    // token is closed.
    ASSERT_TRUE(LookupAccountSidA(nullptr, reinterpret_cast<TOKEN_USER*>(facts.data())->User.Sid, name, &nameLength,
                                  domain, &domainLength, &use));
    // The client writes first, as some Windows versions need.
    ASSERT_EQ(writeTimed(timed.client, pattern(4), 1000), 4);
    jstring account = call([&] { return api.clientAccount(env(), cls(), timed.server); });
    ASSERT_NE(account, nullptr);
    EXPECT_EQ(host.utf8(account), std::string(domain) + "\\" + name);
    // The thread is itself again afterwards.
    HANDLE threadToken = nullptr;
    EXPECT_FALSE(OpenThreadToken(GetCurrentThread(), TOKEN_QUERY, TRUE, &threadToken));
    // ERROR_NO_TOKEN says that the thread has no token of its own, which an open refused for lack
    // of access would not show.
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_TOKEN));
    // A client end has no client to ask about.
    EXPECT_EQ(call([&] { return api.clientAccount(env(), cls(), timed.client); }), nullptr);
}

// pipe_peer in another process, ended with the test.
struct OtherProcess {
    // Zeroed, so that a null hProcess tells a test, and the destructor, that the process did not
    // start.
    PROCESS_INFORMATION info{};
    OtherProcess(const char* role, const std::string& name) {
        char path[MAX_PATH] = {};
        GetModuleFileNameA(nullptr, path, MAX_PATH);
        std::string program(path);
        // Looks beside the test program: "C:\out\tests.exe" gives "C:\out\pipe_peer.exe". Without
        // a separator, npos + 1 is 0 and the bare file name remains.
        program = program.substr(0, program.find_last_of("\\/") + 1) + "pipe_peer.exe";
        // The program is quoted because its folder may contain spaces. The pipe name is not, so a
        // space in it would give the peer a fourth argument and make it exit with 101.
        std::string command = "\"" + program + "\" " + role + " " + name;
        STARTUPINFOA startup{};
        startup.cb = sizeof startup;
        if (!CreateProcessA(program.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                            &info)) {
            info = PROCESS_INFORMATION{};
        }
    }
    ~OtherProcess() {
        if (info.hProcess != nullptr) {
            TerminateProcess(info.hProcess, 1);
            // TerminateProcess does not wait for the end. If the peer has already exited, the wait
            // returns at once.
            WaitForSingleObject(info.hProcess, 5000);
            CloseHandle(info.hProcess);
            CloseHandle(info.hThread);
        }
    }
};

TEST_F(TimedPipe, ThePeerInAnotherProcessIsNamedByItsProcessId) {
    // Our timed server, its client in another process.
    const std::string served = support::uniquePipe("peerclient");
    jint server = serveTimed(served, openByUser);
    ASSERT_NE(server, -1);
    // The pipe has to exist first: the peer's WaitNamedPipeA fails at once when there is no such
    // name, however long its time-out.
    OtherProcess client("open", served);
    ASSERT_NE(client.info.hProcess, nullptr);
    ASSERT_EQ(call([&] { return api.connectTimed(env(), cls(), server, 10000); }), 1);
    EXPECT_EQ(call([&] { return api.clientProcessId(env(), cls(), server); }), static_cast<jlong>(client.info.dwProcessId));
    // Our timed client, its server in another process.
    const std::string offered = support::uniquePipe("peerserver");
    OtherProcess other("serve", offered);
    ASSERT_NE(other.info.hProcess, nullptr);
    jint opened = -1;
    // The peer needs time to start and create the pipe, and until then the open answers -1. A
    // hundred tries 50 ms apart allow it about 5 s.
    for (int i = 0; i < 100 && opened == -1; ++i) {
        Sleep(50);
        opened = openTimed(offered);
    }
    ASSERT_NE(opened, -1);
    EXPECT_EQ(call([&] { return api.serverProcessId(env(), cls(), opened); }), static_cast<jlong>(other.info.dwProcessId));
    // The echo comes back through the timed ends.
    ASSERT_EQ(writeTimed(opened, pattern(12, 4), 5000), 12);
    jbyteArray buffer = host.byteArray(std::vector<uint8_t>(64));
    EXPECT_EQ(readTimed(opened, buffer, 5000, 64), 12);
}

} // namespace
} // namespace pipetest
