// What the pipe tests share: pipe names of their own, the other end of a pipe
// made directly with Win32, and helper threads joined with a deadline.
#pragma once

#include "import_patch.h"
#include "pipes.h"
#include "support.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace pipetest {

using support::ImportPatch;

constexpr jint accessDuplex = PIPE_ACCESS_DUPLEX;
constexpr jint readWrite = static_cast<jint>(GENERIC_READ | GENERIC_WRITE);
constexpr jint readOnly = static_cast<jint>(GENERIC_READ);

inline HANDLE win32(jint handle) { return reinterpret_cast<HANDLE>(static_cast<intptr_t>(handle)); }

std::vector<uint8_t> pattern(size_t size, uint8_t seed = 1);
std::vector<uint8_t> bytesOf(const std::string& text);

// One ReadFile into a large buffer: on a message-mode handle, one message.
bool rawRead(HANDLE pipe, std::vector<uint8_t>* message);
bool rawWrite(HANDLE pipe, const std::vector<uint8_t>& message);

// A helper thread. join() waits up to its deadline; a thread still blocked
// then has its synchronous I/O cancelled, and is ended if that does not free
// it. A blocked call cannot hang the test.
class Worker {
public:
    explicit Worker(std::function<void()> body);
    ~Worker();
    Worker(const Worker&) = delete;
    Worker& operator=(const Worker&) = delete;
    // Whether the thread ended within ms.
    bool endsWithin(DWORD ms);
    // True when the thread ended by itself before the deadline.
    bool join(DWORD deadlineMs = 10000);

private:
    static DWORD WINAPI run(void* self);
    std::function<void()> body_;
    HANDLE thread_ = nullptr;
    bool joined_ = false;
};

// A helper thread's own JNI environment, made on that thread. GoogleTest
// checks run on the main thread only, so the accounting problems of each call
// are kept for the main thread to look at after the join.
struct ThreadHost {
    jnihost::Env host;
    const exports::Natives& api = support::natives();
    std::vector<std::string> problems;

    template <class F>
    auto call(F&& f) -> decltype(f()) {
        auto result = host.call(f);
        for (const std::string& violation : host.violations()) {
            problems.push_back(violation);
        }
        if (host.outstandingPins() != 0) {
            problems.push_back("pins outstanding after a call");
        }
        host.clearViolations();
        return result;
    }

    // createNamedPipe of one duplex instance with 4 KiB buffers and a 1 s default time-out.
    jint serve(const std::string& name);
    // Reads count times with the given length; the results and the bytes read.
    std::vector<jint> readPieces(jint pipe, jint length, int count, std::vector<uint8_t>* bytes);
    jint write(jint pipe, const std::vector<uint8_t>& data);
};

// One test's JNI environment and handles. Every export call goes through
// host.call() and is followed by the accounting check; the handles still open
// at the end are closed.
class PipeTest : public ::testing::Test {
protected:
    ~PipeTest() override;

    template <class F>
    auto call(F&& f) -> decltype(f()) {
        auto result = host.call(f);
        EXPECT_JNI_CLEAN(host);
        return result;
    }

    JNIEnv* env() { return host.env(); }
    jclass cls() { return host.declaringClass(); }
    jstring jstr(const std::string& text) { return host.string(text); }

    // The exports, with the handles they return kept for closing.
    jint serve(const std::string& name, jint maxInstances = 1, jint defaultTimeout = 1000, jint openMode = accessDuplex);
    jint open(const std::string& name, jint access = readWrite);
    jint connect(jint pipe);
    jboolean waitFor(const std::string& name, jint timeout);
    jint read(jint pipe, jbyteArray buffer, jint length);
    jint write(jint pipe, const std::vector<uint8_t>& data);
    jint write(jint pipe, jbyteArray buffer, jint length);
    jint flush(jint pipe);
    jint disconnect(jint pipe);
    jint close(jint pipe); // through the export, and forgotten

    HANDLE keep(HANDLE handle); // a raw handle closed at the end
    void closeRaw(HANDLE handle);

    // A connected pair on a fresh name: our serving end, a raw message-mode client.
    struct Pair {
        std::string name;
        jint server;
        HANDLE client;
    };
    Pair connectedPair(const char* tag);

    jnihost::Env host;
    const exports::Natives& api = support::natives();

private:
    std::vector<jint> handles_;
    std::vector<HANDLE> rawHandles_;
};

} // namespace pipetest
