#include "demo.h"

#include <string>
#include <vector>

namespace {

const char* const pipeName = "\\\\.\\pipe\\orviwin-demo";
constexpr jint accessDuplex = PIPE_ACCESS_DUPLEX;
// GENERIC_READ sets the top bit, so the combined 0xC0000000 becomes -1073741824 as a jint.
// createFile casts it back to DWORD, which restores the same bits.
constexpr jint readWrite = static_cast<jint>(GENERIC_READ | GENERIC_WRITE);
// Smaller than the long message on purpose: 100 bytes arrive as reads of 40, 40 and 20, while the
// 5 bytes of "hello" fit in one.
constexpr jint readerLength = 40;

// The serving thread: its own JNI environment, its findings reported back to
// the main thread, which prints them after the join.
struct Server {
    explicit Server(const exports::Natives& used) : natives(used) {}
    const exports::Natives& natives;
    // Manual reset and initially unset: once signalled it stays so, even if the main thread starts
    // waiting later.
    HANDLE ready = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    jint pipe = -1;
    jint connected = 0;
    std::vector<std::string> messages;     // each message as it arrived
    std::vector<std::vector<jint>> pieces; // the read results that made it up
    jint flushed = 0;
    jint disconnected = 0;
    jint closed = 0;

    // CreateThread takes a plain function, so the object travels through the thread parameter and
    // must outlive the thread.
    static DWORD WINAPI run(void* self) {
        static_cast<Server*>(self)->serve();
        return 0;
    }

    void serve() {
        jnihost::Env host;
        JNIEnv* env = host.env();
        jclass cls = host.declaringClass();
        pipe = natives.createNamedPipe(env, cls, host.string(pipeName), accessDuplex, 1, 4096, 4096, 1000);
        // Signalled after `pipe` is assigned but before it is tested, so a failed creation also
        // wakes the main thread at once, which then finds -1.
        SetEvent(ready);
        if (pipe == -1) {
            return;
        }
        // The client may have opened the pipe since the signal; connectNamedPipe answers 1 in that
        // case too. On 0 the loop is skipped, but the reply and the clean-up calls below still
        // run.
        connected = natives.connectNamedPipe(env, cls, pipe);
        // Two messages come in, read in pieces of at most readerLength bytes; a
        // piece shorter than that ends its message.
        jbyteArray buffer = host.byteArray(std::vector<uint8_t>(readerLength));
        while (connected == 1 && messages.size() < 2) {
            std::string message;
            std::vector<jint> results;
            jint got;
            do {
                got = natives.read(env, cls, pipe, buffer, readerLength);
                results.push_back(got);
                // The buffer is reused and stays 40 bytes long. After the last 20-byte piece its
                // second half still holds bytes of the piece before, so only the first `got` bytes
                // are appended.
                if (got > 0) {
                    std::vector<uint8_t> bytes = host.bytes(buffer);
                    message.append(bytes.begin(), bytes.begin() + got);
                }
            } while (got == readerLength);
            messages.push_back(message);
            pieces.push_back(results);
            // A failed read gives -1, which also ends the inner loop. The message is recorded
            // before this test, so the -1 shows up in the printed list of reads.
            if (got < 0) {
                break;
            }
        }
        std::string reply = "got " + std::to_string(messages.size()) + " messages";
        natives.write(env, cls, pipe, host.byteArray(std::vector<uint8_t>(reply.begin(), reply.end())),
                      static_cast<jint>(reply.size()));
        // Disconnecting discards whatever the client has not read yet, so the flush has to come
        // first: it blocks until the reply has been taken.
        flushed = natives.flushFileBuffers(env, cls, pipe);
        disconnected = natives.disconnect(env, cls, pipe);
        closed = natives.closeHandle(env, cls, pipe);
    }
};

// Turns {40, 40, 20} into "40, 40, 20"; an empty list gives an empty string.
std::string joinedPieces(const std::vector<jint>& results) {
    std::string text;
    for (jint result : results) {
        text += (text.empty() ? "" : ", ") + std::to_string(result);
    }
    return text;
}

} // namespace

void demoPipe(Demo& demo) {
    bool found = true;
    found = demo.find(&exports::Natives::createNamedPipe) != nullptr && found;
    found = demo.find(&exports::Natives::connectNamedPipe) != nullptr && found;
    found = demo.find(&exports::Natives::createFile) != nullptr && found;
    found = demo.find(&exports::Natives::waitForPipe) != nullptr && found;
    found = demo.find(&exports::Natives::read) != nullptr && found;
    found = demo.find(&exports::Natives::write) != nullptr && found;
    found = demo.find(&exports::Natives::flushFileBuffers) != nullptr && found;
    found = demo.find(&exports::Natives::disconnect) != nullptr && found;
    found = demo.find(&exports::Natives::closeHandle) != nullptr && found;
    if (!found) {
        return;
    }
    const exports::Natives& natives = demo.natives;
    Server server(natives);
    HANDLE thread = CreateThread(nullptr, 0, &Server::run, &server, 0, nullptr);
    WaitForSingleObject(server.ready, 10000);
    demo.step(server.pipe != -1, std::string("serving thread created the message pipe ") + pipeName);

    JNIEnv* env = demo.host.env();
    jclass cls = demo.host.declaringClass();
    jint client = -1;
    if (server.pipe != -1) {
        jboolean available = natives.waitForPipe(env, cls, demo.host.string(pipeName), 5000);
        demo.step(available != 0, "client waited for a free instance");
        client = natives.createFile(env, cls, demo.host.string(pipeName), readWrite);
        demo.step(client != -1, "client opened the pipe in message read mode");
    }
    const std::string shortMessage = "hello";
    const std::string longMessage(100, 'x');
    std::string reply;
    if (client != -1) {
        for (const std::string* message : {&shortMessage, &longMessage}) {
            jint written = natives.write(env, cls, client,
                                         demo.host.byteArray(std::vector<uint8_t>(message->begin(), message->end())),
                                         static_cast<jint>(message->size()));
            demo.step(written == static_cast<jint>(message->size()),
                      "client wrote a message of " + std::to_string(written) + " bytes");
        }
        jbyteArray buffer = demo.host.byteArray(std::vector<uint8_t>(64));
        jint got = natives.read(env, cls, client, buffer, 64);
        if (got > 0) {
            std::vector<uint8_t> bytes = demo.host.bytes(buffer);
            reply.assign(bytes.begin(), bytes.begin() + got);
        }
    }
    // If the exchange went wrong, the server may still wait for a client or a
    // message: closing our end lets it finish.
    if (client != -1) {
        demo.step(natives.closeHandle(env, cls, client) != 0, "client closed its handle");
    }
    if (server.pipe != -1 && WaitForSingleObject(thread, 10000) != WAIT_OBJECT_0) {
        demo.step(false, "serving thread finished in time");
        return; // the thread still uses `server`; leave it be rather than free it
    }
    CloseHandle(thread);
    CloseHandle(server.ready);
    if (server.pipe == -1) {
        return;
    }
    demo.step(server.connected == 1, "server connected the client");
    for (size_t i = 0; i < server.messages.size(); ++i) {
        demo.step(i < 2 && server.messages[i] == (i == 0 ? shortMessage : longMessage),
                  "server read a message of " + std::to_string(server.messages[i].size()) + " bytes with length " +
                      std::to_string(readerLength) + " in reads of " + joinedPieces(server.pieces[i]));
    }
    demo.step(server.messages.size() == 2, "server received both messages whole");
    demo.step(reply == "got 2 messages", "client read the reply \"" + reply + "\"");
    demo.step(server.flushed != 0 && server.disconnected != 0 && server.closed != 0,
              "server flushed, disconnected and closed the instance");

    // A timed instance that only this user may open: a wait for a client that
    // times out, and a cancel that would wake any call waiting on it.
    const jint timed = natives.createTimedPipe(env, cls, demo.host.string(std::string(pipeName) + "-timed"),
                                               accessDuplex, 1, 4096, 4096, 1000, 1, nullptr, JNI_TRUE);
    demo.step(timed != -1, "created a timed instance that only this user may open, refusing remote clients");
    if (timed != -1) {
        demo.step(natives.connectTimed(env, cls, timed, 20) == -2, "a wait of 20 ms for a client timed out");
        demo.step(natives.cancel(env, cls, timed) == 1, "cancelled the calls waiting on it");
        demo.step(natives.closeHandle(env, cls, timed) != 0, "closed the timed instance");
    }
}
