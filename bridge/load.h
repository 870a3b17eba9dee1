// The library's process-wide values, written while the loader holds its lock
// and only read afterwards.
#pragma once

#include <windows.h>
#include <wtsapi32.h>
#include <cstdint>

namespace orviwin {

extern HINSTANCE moduleInstance;
extern uintptr_t windowClassAtom;
extern decltype(&WTSQuerySessionInformationA) wtsQuerySessionInformation;
// Resolved beside the query so that the buffers it hands out can be freed.
extern decltype(&WTSFreeMemory) wtsFreeMemory;

void loadTerminalServicesEntry();

} // namespace orviwin
