// The other end of a pipe, made directly with Win32, so that what the exports
// do is seen through the system and not through themselves.
#pragma once

#include <windows.h>

#include <string>

namespace support {

// A pipe name no other test or process uses: \\.\pipe\orviwin-<pid>-<n>-<tag>.
std::string uniquePipe(const char* tag);

// A duplex message-mode server end with 4 KiB buffers.
HANDLE rawServer(const std::string& name, DWORD maxInstances = 1, DWORD defaultTimeout = 1000);
// A client end switched to message reads.
HANDLE rawClient(const std::string& name, DWORD access = GENERIC_READ | GENERIC_WRITE);
// Bytes waiting to be read, or -1 when the pipe cannot say.
long waitingBytes(HANDLE pipe);

} // namespace support
