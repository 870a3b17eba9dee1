// Pipe rows: one message written by the client end and read back at the
// serving end, in three sizes, on one connected message-mode pipe.
#include "bench.h"

#include <cstdio>

namespace bench {
namespace {

// Room for the largest message, so that a write completes without a reader waiting.
constexpr DWORD pipeBuffer = 256 * 1024;

// Storing to a volatile counts as a visible effect, so the optimiser must keep the results put
// here and the work that yields them.
volatile LONG sink;

struct ConnectedPipe {
    HANDLE server = INVALID_HANDLE_VALUE;
    HANDLE client = INVALID_HANDLE_VALUE;

    // overlapped: both ends opened for overlapped I/O, as the timed exports' are.
    explicit ConnectedPipe(bool overlapped = false) {
        const DWORD flag = overlapped ? FILE_FLAG_OVERLAPPED : 0;
        char name[64];
        std::snprintf(name, sizeof name, "\\\\.\\pipe\\orviwin-bench-%lu-%d", GetCurrentProcessId(), overlapped);
        server = CreateNamedPipeA(name, PIPE_ACCESS_DUPLEX | flag, PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_WAIT,
                                  1, pipeBuffer, pipeBuffer, 0, nullptr);
        if (server == INVALID_HANDLE_VALUE) {
            return;
        }
        client = CreateFileA(name, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                             FILE_ATTRIBUTE_NORMAL | flag, nullptr);
        if (client == INVALID_HANDLE_VALUE) {
            return;
        }
        DWORD mode = PIPE_READMODE_MESSAGE | PIPE_WAIT;
        SetNamedPipeHandleState(client, &mode, nullptr, nullptr);
        OVERLAPPED connect{};
        if (!ConnectNamedPipe(server, overlapped ? &connect : nullptr) && GetLastError() != ERROR_PIPE_CONNECTED) {
            CloseHandle(client);
            client = INVALID_HANDLE_VALUE;
        }
    }
    ~ConnectedPipe() {
        if (client != INVALID_HANDLE_VALUE) {
            CloseHandle(client);
        }
        if (server != INVALID_HANDLE_VALUE) {
            CloseHandle(server);
        }
    }
    bool ready() const { return server != INVALID_HANDLE_VALUE && client != INVALID_HANDLE_VALUE; }
};

// One overlapped call with an event of its own, awaited without limit: what
// the timed exports do on their way when the call completes in time.
template <class Start>
DWORD overlappedCall(HANDLE pipe, Start start) {
    OVERLAPPED overlapped{};
    overlapped.hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    DWORD moved = 0;
    if (!start(&overlapped) && GetLastError() == ERROR_IO_PENDING) {
        WaitForSingleObject(overlapped.hEvent, INFINITE);
    }
    GetOverlappedResult(pipe, &overlapped, &moved, TRUE);
    CloseHandle(overlapped.hEvent);
    return moved;
}

// A timed handle as Java holds it.
jint timedHandle(HANDLE handle) { return static_cast<jint>(reinterpret_cast<intptr_t>(handle)) | 0x40000000; }

void timedPipeRows(Context& c) {
    jnihost::Env& host = *c.env;
    JNIEnv* e = host.env();
    jclass cls = host.declaringClass();
    ConnectedPipe pipe(true);
    for (size_t bytes : {size_t{64}, size_t{65536}}) {
        const std::string size = bytes < 1024 ? std::to_string(bytes) + " B" : std::to_string(bytes / 1024) + " KiB";
        Row& row = c.add("pipe", "timed write+read " + size);
        row.messageBytes = bytes;
        auto write = c.find(row, &exports::Natives::writeTimed);
        auto read = c.find(row, &exports::Natives::readTimed);
        if (write == nullptr || read == nullptr) {
            continue;
        }
        if (!pipe.ready()) {
            row.status = "no connected pipe";
            continue;
        }
        const std::vector<uint8_t> message = pattern(bytes);
        std::vector<uint8_t> outgoing = message;
        std::vector<uint8_t> incoming(bytes);
        jbyteArray outArray = host.byteArray(message);
        jbyteArray inArray = host.byteArray(std::vector<uint8_t>(bytes));
        const jint clientEnd = timedHandle(pipe.client);
        const jint serverEnd = timedHandle(pipe.server);
        const jint length = static_cast<jint>(bytes);
        const DWORD count = static_cast<DWORD>(bytes);

        auto raw = [&] {
            DWORD written = overlappedCall(pipe.client, [&](OVERLAPPED* o) {
                return WriteFile(pipe.client, outgoing.data(), count, nullptr, o);
            });
            DWORD got = overlappedCall(pipe.server, [&](OVERLAPPED* o) {
                return ReadFile(pipe.server, incoming.data(), count, nullptr, o);
            });
            sink = static_cast<LONG>(written + got);
        };
        auto exported = [&] {
            jint written = host.call([&] { return write(e, cls, clientEnd, outArray, length, 1000); });
            jint got = host.call([&] { return read(e, cls, serverEnd, inArray, length, 1000); });
            return written == length && got == length;
        };
        // The read asks the array's length and copies in the bytes that arrived.
        auto replay = [&] {
            host.call([&] {
                sink = e->GetArrayLength(outArray);
                e->GetByteArrayRegion(outArray, 0, length, reinterpret_cast<jbyte*>(outgoing.data()));
            });
            host.call([&] {
                sink = e->GetArrayLength(inArray);
                e->SetByteArrayRegion(inArray, 0, length, reinterpret_cast<const jbyte*>(incoming.data()));
            });
        };
        if (!exported() || host.bytes(inArray) != message) {
            row.notes.push_back("the message did not come back whole");
        }
        auto byHand = [&] {
            host.call([&] {
                sink = e->GetArrayLength(outArray);
                e->GetByteArrayRegion(outArray, 0, length, reinterpret_cast<jbyte*>(outgoing.data()));
                sink = static_cast<LONG>(overlappedCall(pipe.client, [&](OVERLAPPED* o) {
                    return WriteFile(pipe.client, outgoing.data(), count, nullptr, o);
                }));
            });
            host.call([&] {
                sink = e->GetArrayLength(inArray);
                DWORD got = overlappedCall(pipe.server, [&](OVERLAPPED* o) {
                    return ReadFile(pipe.server, incoming.data(), count, nullptr, o);
                });
                e->SetByteArrayRegion(inArray, 0, static_cast<jsize>(got), reinterpret_cast<const jbyte*>(incoming.data()));
            });
        };
        c.checkReplay(row, exported, replay);
        c.checkReplay(row, exported, byHand);
        c.measure(row, raw, exported, replay, byHand);
    }
}

} // namespace

void pipeRows(Context& c) {
    jnihost::Env& host = *c.env;
    JNIEnv* e = host.env();
    jclass cls = host.declaringClass();
    ConnectedPipe pipe;

    for (size_t bytes : {size_t{64}, size_t{4096}, size_t{65536}}) {
        const std::string size = bytes < 1024 ? std::to_string(bytes) + " B" : std::to_string(bytes / 1024) + " KiB";
        Row& row = c.add("pipe", "write+read " + size);
        row.messageBytes = bytes;
        auto write = c.find(row, &exports::Natives::write);
        auto read = c.find(row, &exports::Natives::read);
        if (write == nullptr || read == nullptr) {
            continue;
        }
        if (!pipe.ready()) {
            row.status = "no connected pipe";
            continue;
        }
        const std::vector<uint8_t> message = pattern(bytes);
        std::vector<uint8_t> outgoing = message;
        std::vector<uint8_t> incoming(bytes);
        jbyteArray outArray = host.byteArray(message);
        jbyteArray inArray = host.byteArray(std::vector<uint8_t>(bytes));
        const jint clientEnd = static_cast<jint>(reinterpret_cast<intptr_t>(pipe.client));
        const jint serverEnd = static_cast<jint>(reinterpret_cast<intptr_t>(pipe.server));
        const jint length = static_cast<jint>(bytes);

        auto raw = [&] {
            DWORD written = 0;
            DWORD got = 0;
            WriteFile(pipe.client, outgoing.data(), static_cast<DWORD>(bytes), &written, nullptr);
            BOOL done = ReadFile(pipe.server, incoming.data(), static_cast<DWORD>(bytes), &got, nullptr);
            sink = static_cast<LONG>(written + got) + (done || GetLastError() == ERROR_MORE_DATA);
        };
        auto exported = [&] {
            jint written = host.call([&] { return write(e, cls, clientEnd, outArray, length); });
            jint got = host.call([&] { return read(e, cls, serverEnd, inArray, length); });
            return written == length && got == length;
        };
        // Each export asks its array's length; the write copies the bytes it
        // sends out of its array, the read copies the bytes it got into its.
        auto replay = [&] {
            host.call([&] {
                sink = e->GetArrayLength(outArray);
                e->GetByteArrayRegion(outArray, 0, length, reinterpret_cast<jbyte*>(outgoing.data()));
            });
            host.call([&] {
                sink = e->GetArrayLength(inArray);
                e->SetByteArrayRegion(inArray, 0, length, reinterpret_cast<const jbyte*>(incoming.data()));
            });
        };
        if (!exported() || host.bytes(inArray) != message) {
            row.notes.push_back("the message did not come back whole");
        }
        // The same, through buffers of the caller's own.
        auto byHand = [&] {
            host.call([&] {
                DWORD written = 0;
                if (length <= e->GetArrayLength(outArray)) {
                    e->GetByteArrayRegion(outArray, 0, length, reinterpret_cast<jbyte*>(outgoing.data()));
                    WriteFile(pipe.client, outgoing.data(), static_cast<DWORD>(length), &written, nullptr);
                }
                sink = static_cast<LONG>(written);
            });
            host.call([&] {
                DWORD got = 0;
                BOOL done = FALSE;
                if (length <= e->GetArrayLength(inArray)) {
                    done = ReadFile(pipe.server, incoming.data(), static_cast<DWORD>(length), &got, nullptr);
                }
                const bool success = done || GetLastError() == ERROR_MORE_DATA;
                if (got > 0) {
                    e->SetByteArrayRegion(inArray, 0, static_cast<jsize>(got), reinterpret_cast<const jbyte*>(incoming.data()));
                }
                sink = success ? static_cast<LONG>(got) : -1;
            });
        };
        // The host keeps the JNI log of the last call: the read's, against its replays.
        c.checkReplay(row, exported, replay);
        c.checkReplay(row, exported, byHand);
        c.measure(row, raw, exported, replay, byHand);
    }
    timedPipeRows(c);
}

} // namespace bench
