#include "load.h"

#include "bridge.h"

#include <cstring>

namespace orviwin {

HINSTANCE moduleInstance = nullptr;
uintptr_t windowClassAtom = 0;
decltype(&WTSQuerySessionInformationA) wtsQuerySessionInformation = nullptr;
decltype(&WTSFreeMemory) wtsFreeMemory = nullptr;

void loadTerminalServicesEntry() {
    if (wtsQuerySessionInformation != nullptr) {
        return;
    }
    // Only the system directory's copy: a wtsapi32.dll anywhere else is never tried.
    char path[512] = {};
    UINT length = GetSystemDirectoryA(path, 256);
    if (length == 0 || length >= 256) {
        return;
    }
    std::strcat(path, "\\wtsapi32.dll");
    HMODULE module = LoadLibraryA(path);
    if (module == nullptr) {
        return;
    }
    // The module stays loaded for the life of the process.
    wtsQuerySessionInformation =
        procAddress<decltype(&WTSQuerySessionInformationA)>(module, "WTSQuerySessionInformationA");
    wtsFreeMemory = procAddress<decltype(&WTSFreeMemory)>(module, "WTSFreeMemory");
}

WNDCLASSA popUpWindowClass(const char* name, HINSTANCE instance) {
    WNDCLASSA windowClass = {};
    windowClass.style = CS_VREDRAW | CS_HREDRAW | CS_NOCLOSE | CS_GLOBALCLASS;
    windowClass.lpfnWndProc = DefWindowProcA;
    windowClass.hInstance = instance;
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
        WNDCLASSA windowClass = popUpWindowClass("ZEZADAZOD32", moduleInstance);
        windowClassAtom = RegisterClassA(&windowClass);
        break;
    }
    case DLL_PROCESS_DETACH:
        if (windowClassAtom != 0) {
            UnregisterClassA(MAKEINTATOM(windowClassAtom), moduleInstance);
        }
        break;
    default:
        break;
    }
    return TRUE;
}
