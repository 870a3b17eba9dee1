#include "load.h"

#include "bridge.h"

#include <cstring>

namespace orviwin {

HINSTANCE moduleInstance = nullptr;
uintptr_t windowClassAtom = 0;
decltype(&WTSQuerySessionInformation) wtsQuerySessionInformation = nullptr;
decltype(&WTSFreeMemory) wtsFreeMemory = nullptr;
decltype(&ProcessIdToSessionId) processIdToSessionId = nullptr;

void loadSessionEntry() {
    // kernel32 is loaded in every process; nothing is loaded here.
    HMODULE kernel32 = GetModuleHandleA("kernel32.dll");
    if (kernel32 != nullptr) {
        processIdToSessionId = procAddress<decltype(&ProcessIdToSessionId)>(kernel32, "ProcessIdToSessionId");
    }
}

void loadTerminalServicesEntry() {
    if (wtsQuerySessionInformation != nullptr) {
        return;
    }
    // Only the system directory's copy: a wtsapi32.dll anywhere else is never tried.
    char path[512] = {};
    UINT length = GetSystemDirectoryA(path, 256);
    // A result of 256 or more is the size needed, with no path written. At most 255 characters
    // plus the 13 appended and a NUL make 269, within the 512.
    if (length == 0 || length >= 256) {
        return;
    }
    std::strcat(path, "\\wtsapi32.dll");
    HMODULE module = LoadLibraryA(path);
    if (module == nullptr) {
        return;
    }
    // The module stays loaded for the life of the process.
    wtsQuerySessionInformation = procAddress<decltype(&WTSQuerySessionInformation)>(
        module, unicodeText ? "WTSQuerySessionInformationW" : "WTSQuerySessionInformationA");
    wtsFreeMemory = procAddress<decltype(&WTSFreeMemory)>(module, "WTSFreeMemory");
}

WNDCLASS popUpWindowClass(const Text* name, HINSTANCE instance) {
    WNDCLASS windowClass = {};
    windowClass.style = CS_VREDRAW | CS_HREDRAW | CS_NOCLOSE | CS_GLOBALCLASS;
    windowClass.lpfnWndProc = DefWindowProc;
    windowClass.hInstance = instance;
    // A system colour stands in for a brush as its index plus one: COLOR_SCROLLBAR is 0, which
    // alone would mean no brush.
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<uintptr_t>(COLOR_SCROLLBAR + 1));
    windowClass.lpszClassName = name;
    return windowClass;
}

} // namespace orviwin

using namespace orviwin;

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
    moduleInstance = instance;
    switch (reason) {
    case DLL_PROCESS_ATTACH: {
        loadTerminalServicesEntry();
        loadSessionEntry();
        WNDCLASS windowClass = popUpWindowClass(TEXT("ZEZADAZOD32"), moduleInstance);
        windowClassAtom = RegisterClass(&windowClass);
        break;
    }
    case DLL_PROCESS_DETACH:
        if (windowClassAtom != 0) {
            UnregisterClass(MAKEINTATOM(windowClassAtom), moduleInstance);
        }
        break;
    default:
        break;
    }
    return TRUE;
}
