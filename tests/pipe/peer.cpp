// The other process of the pipe tests, made with plain Win32 and none of our
// code: it echoes each message it reads, one ReadFile per message, so that the
// boundaries our exports keep are seen from another process.
//   pipe_peer serve <name>   creates a message pipe instance and waits for a client
//   pipe_peer open <name>    waits for the named pipe and opens it in message read mode
// It exits once the other end goes, with the number of messages echoed as its
// exit code, and on its own after 20 s, so that it never outlives a test.
#include <windows.h>

#include <cstring>
#include <vector>

namespace {

DWORD WINAPI watchdog(void*) {
    Sleep(20000);
    ExitProcess(200);
}

int echo(HANDLE pipe) {
    std::vector<char> buffer(65536);
    int echoed = 0;
    for (;;) {
        DWORD got = 0;
        if (!ReadFile(pipe, buffer.data(), static_cast<DWORD>(buffer.size()), &got, nullptr)) {
            return echoed;
        }
        DWORD written = 0;
        if (!WriteFile(pipe, buffer.data(), got, &written, nullptr) || written != got) {
            return 100 + echoed;
        }
        ++echoed;
    }
}

} // namespace

int main(int argc, char** argv) {
    CloseHandle(CreateThread(nullptr, 0, &watchdog, nullptr, 0, nullptr));
    if (argc != 3) {
        return 101;
    }
    const char* name = argv[2];
    if (std::strcmp(argv[1], "serve") == 0) {
        HANDLE pipe = CreateNamedPipeA(name, PIPE_ACCESS_DUPLEX, PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_WAIT,
                                       1, 4096, 4096, 1000, nullptr);
        if (pipe == INVALID_HANDLE_VALUE) {
            return 102;
        }
        if (!ConnectNamedPipe(pipe, nullptr) && GetLastError() != ERROR_PIPE_CONNECTED) {
            return 103;
        }
        int echoed = echo(pipe);
        DisconnectNamedPipe(pipe);
        CloseHandle(pipe);
        return echoed;
    }
    if (std::strcmp(argv[1], "open") == 0) {
        if (!WaitNamedPipeA(name, 10000)) {
            return 104;
        }
        HANDLE pipe = CreateFileA(name, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        if (pipe == INVALID_HANDLE_VALUE) {
            return 105;
        }
        DWORD mode = PIPE_READMODE_MESSAGE;
        if (!SetNamedPipeHandleState(pipe, &mode, nullptr, nullptr)) {
            return 106;
        }
        int echoed = echo(pipe);
        CloseHandle(pipe);
        return echoed;
    }
    return 101;
}
