/*
 * Creates both ends of a message pipe with plain Win32 calls and checks for unread data without
 * consuming it. Callers own the returned handles and must test them for INVALID_HANDLE_VALUE.
 */
#include "pipes.h"

namespace support {

std::string uniquePipe(const char* tag) {
    static LONG counter = 0;
    // The interlocked increment gives concurrent callers different numbers, starting at 1.
    return "\\\\.\\pipe\\orviwin-" + std::to_string(GetCurrentProcessId()) + "-" +
           std::to_string(InterlockedIncrement(&counter)) + "-" + tag;
}

HANDLE rawServer(const std::string& name, DWORD maxInstances, DWORD defaultTimeout) {
    return CreateNamedPipeA(name.c_str(), PIPE_ACCESS_DUPLEX, PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_WAIT,
                            maxInstances, 4096, 4096, defaultTimeout, nullptr);
}

HANDLE rawClient(const std::string& name, DWORD access) {
    HANDLE pipe = CreateFileA(name.c_str(), access, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (pipe != INVALID_HANDLE_VALUE) {
        // A client handle starts in byte-read mode even on a message-type pipe, so the switch
        // comes after opening.
        DWORD mode = PIPE_READMODE_MESSAGE;
        SetNamedPipeHandleState(pipe, &mode, nullptr, nullptr);
    }
    return pipe;
}

long waitingBytes(HANDLE pipe) {
    DWORD available = 0;
    if (!PeekNamedPipe(pipe, nullptr, 0, nullptr, &available, nullptr)) {
        return -1;
    }
    return static_cast<long>(available);
}

} // namespace support
