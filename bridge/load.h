// The library's process-wide values, written while the loader holds its lock
// and only read afterwards.
#pragma once

#include "text.h"

#include <windows.h>
#include <wtsapi32.h>
#include <cstdint>

namespace orviwin {

extern HINSTANCE moduleInstance;
extern uintptr_t windowClassAtom;
// The session query of the build's text: WTSQuerySessionInformationA or W.
extern decltype(&WTSQuerySessionInformation) wtsQuerySessionInformation;
// Resolved beside the query so that the buffers it hands out can be freed.
extern decltype(&WTSFreeMemory) wtsFreeMemory;

// kernel32's ProcessIdToSessionId, looked up at load so that the import table
// names nothing beyond what every supported Windows has; null when absent.
extern decltype(&ProcessIdToSessionId) processIdToSessionId;

void loadTerminalServicesEntry();
void loadSessionEntry();

// The class of the library's pop-up windows, the one registered at load and
// those that createWindow registers: global, so that no instance is needed to
// find it again, with Close taken off the system menu (CS_NOCLOSE).
WNDCLASS popUpWindowClass(const Text* name, HINSTANCE instance);

} // namespace orviwin
