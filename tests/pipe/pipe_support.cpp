/*
 * Gives the pipe tests their test bytes, raw Win32 reads and writes, helper threads with a
 * deadline, and wrappers around the exports. A wrapper makes the Java string or array it needs
 * first and then runs the export inside call(), which checks the JNI accounting: PipeTest reports
 * a problem at once, ThreadHost stores it for the main thread. Handles from PipeTest::serve and
 * open, and raw handles given to keep(), go on two lists that the destructor closes; close() and
 * closeRaw() take a handle off its list so that it is not closed twice.
 */
#include "pipe_support.h"

#include <cstring>

namespace pipetest {

std::vector<uint8_t> pattern(size_t size, uint8_t seed) {
    std::vector<uint8_t> data(size);
    for (size_t i = 0; i < size; ++i) {
        // The step of 7 shares no factor with 256, so 256 bytes in a row are all distinct and a
        // shifted or lost piece shows. With seed 1 the bytes run 1, 8, 15, and at i = 37 the sum
        // 260 wraps to 4.
        data[i] = static_cast<uint8_t>(seed + i * 7);
    }
    return data;
}

std::vector<uint8_t> bytesOf(const std::string& text) { return std::vector<uint8_t>(text.begin(), text.end()); }

bool rawRead(HANDLE pipe, std::vector<uint8_t>* message) {
    message->assign(65536, 0);
    DWORD got = 0;
    BOOL done = ReadFile(pipe, message->data(), static_cast<DWORD>(message->size()), &got, nullptr);
    // Also runs when ReadFile fails: a message over 65536 bytes gives false with ERROR_MORE_DATA,
    // and message then holds the part that was read.
    message->resize(got);
    return done != 0;
}

bool rawWrite(HANDLE pipe, const std::vector<uint8_t>& message) {
    DWORD written = 0;
    return WriteFile(pipe, message.data(), static_cast<DWORD>(message.size()), &written, nullptr) &&
           written == message.size();
}

Worker::Worker(std::function<void()> body) : body_(std::move(body)) {
    // The thread may run before CreateThread returns; body_ is already set by then, and run() uses
    // nothing else of the object.
    thread_ = CreateThread(nullptr, 0, &Worker::run, this, 0, nullptr);
}

Worker::~Worker() {
    // The thread uses body_ through this, so it must have ended before the members go.
    join();
    if (thread_ != nullptr) {
        CloseHandle(thread_);
    }
}

DWORD WINAPI Worker::run(void* self) {
    static_cast<Worker*>(self)->body_();
    return 0;
}

bool Worker::endsWithin(DWORD ms) { return thread_ == nullptr || WaitForSingleObject(thread_, ms) == WAIT_OBJECT_0; }

bool Worker::join(DWORD deadlineMs) {
    if (joined_ || thread_ == nullptr) {
        return thread_ != nullptr;
    }
    // Set before the wait, so that the destructor does not wait or report a second time after an
    // explicit join.
    joined_ = true;
    if (WaitForSingleObject(thread_, deadlineMs) == WAIT_OBJECT_0) {
        return true;
    }
    CancelSynchronousIo(thread_);
    if (WaitForSingleObject(thread_, 2000) != WAIT_OBJECT_0) {
        TerminateThread(thread_, 1);
        WaitForSingleObject(thread_, 2000);
    }
    // Reached even when the cancellation freed the thread: missing the deadline is itself the
    // failure.
    ADD_FAILURE() << "a helper thread was still blocked after " << deadlineMs << " ms";
    return false;
}

jint ThreadHost::serve(const std::string& name) {
    jstring text = host.string(name);
    return call([&] {
        return api.createNamedPipe(host.env(), host.declaringClass(), text, accessDuplex, 1, 4096, 4096, 1000);
    });
}

std::vector<jint> ThreadHost::readPieces(jint pipe, jint length, int count, std::vector<uint8_t>* bytes) {
    std::vector<jint> results;
    jbyteArray buffer = host.byteArray(std::vector<uint8_t>(static_cast<size_t>(length)));
    for (int i = 0; i < count; ++i) {
        jint got = call([&] { return api.read(host.env(), host.declaringClass(), pipe, buffer, length); });
        results.push_back(got);
        // The negative result stays in results as the last entry, so the list can be shorter than
        // count.
        if (got < 0) {
            break;
        }
        std::vector<uint8_t> piece = host.bytes(buffer);
        // The reads share one buffer, so only its first got bytes belong to this one.
        bytes->insert(bytes->end(), piece.begin(), piece.begin() + got);
    }
    return results;
}

jint ThreadHost::write(jint pipe, const std::vector<uint8_t>& data) {
    jbyteArray buffer = host.byteArray(data);
    return call([&] {
        return api.write(host.env(), host.declaringClass(), pipe, buffer, static_cast<jint>(data.size()));
    });
}

PipeTest::~PipeTest() {
    for (jint handle : handles_) {
        CloseHandle(win32(handle));
    }
    for (HANDLE handle : rawHandles_) {
        CloseHandle(handle);
    }
}

jint PipeTest::serve(const std::string& name, jint maxInstances, jint defaultTimeout, jint openMode) {
    jstring text = jstr(name);
    jint pipe = call([&] {
        return api.createNamedPipe(env(), cls(), text, openMode, maxInstances, 4096, 4096, defaultTimeout);
    });
    if (pipe != -1) {
        handles_.push_back(pipe);
    }
    return pipe;
}

jint PipeTest::open(const std::string& name, jint access) {
    jstring text = jstr(name);
    jint pipe = call([&] { return api.createFile(env(), cls(), text, access); });
    if (pipe != -1) {
        handles_.push_back(pipe);
    }
    return pipe;
}

jint PipeTest::connect(jint pipe) {
    return call([&] { return api.connectNamedPipe(env(), cls(), pipe); });
}

jboolean PipeTest::waitFor(const std::string& name, jint timeout) {
    jstring text = jstr(name);
    return call([&] { return api.waitForPipe(env(), cls(), text, timeout); });
}

jint PipeTest::read(jint pipe, jbyteArray buffer, jint length) {
    return call([&] { return api.read(env(), cls(), pipe, buffer, length); });
}

jint PipeTest::write(jint pipe, const std::vector<uint8_t>& data) {
    return write(pipe, host.byteArray(data), static_cast<jint>(data.size()));
}

jint PipeTest::write(jint pipe, jbyteArray buffer, jint length) {
    return call([&] { return api.write(env(), cls(), pipe, buffer, length); });
}

jint PipeTest::flush(jint pipe) {
    return call([&] { return api.flushFileBuffers(env(), cls(), pipe); });
}

jint PipeTest::disconnect(jint pipe) {
    return call([&] { return api.disconnect(env(), cls(), pipe); });
}

jint PipeTest::close(jint pipe) {
    for (auto it = handles_.begin(); it != handles_.end(); ++it) {
        if (*it == pipe) {
            // Forgotten before the export runs and whatever it returns, since Windows may give the
            // same number to a later handle. A handle that is not on the list still reaches the
            // export.
            handles_.erase(it);
            break;
        }
    }
    return call([&] { return api.closeHandle(env(), cls(), pipe); });
}

HANDLE PipeTest::keep(HANDLE handle) {
    if (handle != INVALID_HANDLE_VALUE && handle != nullptr) {
        rawHandles_.push_back(handle);
    }
    return handle;
}

void PipeTest::closeRaw(HANDLE handle) {
    for (auto it = rawHandles_.begin(); it != rawHandles_.end(); ++it) {
        if (*it == handle) {
            rawHandles_.erase(it);
            CloseHandle(handle);
            return;
        }
    }
}

PipeTest::Pair PipeTest::connectedPair(const char* tag) {
    Pair pair{support::uniquePipe(tag), -1, INVALID_HANDLE_VALUE};
    // The pipe must exist before the client can open it.
    pair.server = serve(pair.name);
    EXPECT_NE(pair.server, -1);
    pair.client = keep(support::rawClient(pair.name));
    EXPECT_NE(pair.client, INVALID_HANDLE_VALUE);
    // The client came first, so this returns at once.
    EXPECT_EQ(connect(pair.server), 1);
    return pair;
}

} // namespace pipetest
