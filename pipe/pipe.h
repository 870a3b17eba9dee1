// What the pipe family fixes for every caller: the flags of the client end,
// and the values of WinPipe's constants, which are the system's own.
#pragma once

#include <windows.h>

#include "com_orvi_nalt_pemra_common_communication_win32_WinPipe.h"

namespace orviwin {

// A server may learn who the client is but never act as the client: without
// the quality-of-service bits Windows lets the serving end impersonate it fully.
constexpr DWORD clientOpenFlags = FILE_ATTRIBUTE_NORMAL | SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION;
static_assert(clientOpenFlags == 0x00110080, "normal attributes, identification level only");

// Callers pass these through unchanged, so they must be what Windows reads.
static_assert(com_orvi_nalt_pemra_common_communication_win32_WinPipe_PIPE_ACCESS_INBOUND == PIPE_ACCESS_INBOUND);
static_assert(com_orvi_nalt_pemra_common_communication_win32_WinPipe_PIPE_ACCESS_OUTBOUND == PIPE_ACCESS_OUTBOUND);
static_assert(com_orvi_nalt_pemra_common_communication_win32_WinPipe_PIPE_ACCESS_DUPLEX == PIPE_ACCESS_DUPLEX);
static_assert(static_cast<DWORD>(com_orvi_nalt_pemra_common_communication_win32_WinPipe_FILE_FLAG_FIRST_PIPE_INSTANCE) ==
              FILE_FLAG_FIRST_PIPE_INSTANCE);
static_assert(static_cast<DWORD>(com_orvi_nalt_pemra_common_communication_win32_WinPipe_FILE_FLAG_WRITE_THROUGH) ==
              FILE_FLAG_WRITE_THROUGH);
static_assert(static_cast<DWORD>(com_orvi_nalt_pemra_common_communication_win32_WinPipe_GENERIC_READ) == GENERIC_READ);
static_assert(static_cast<DWORD>(com_orvi_nalt_pemra_common_communication_win32_WinPipe_GENERIC_WRITE) == GENERIC_WRITE);

} // namespace orviwin
