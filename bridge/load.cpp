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

namespace {

WNDCLASSA loadTimeClass() {
    WNDCLASSA windowClass = {};
    windowClass.style = CS_VREDRAW | CS_HREDRAW | CS_NOCLOSE | CS_GLOBALCLASS;
    windowClass.lpfnWndProc = DefWindowProcA;
    windowClass.hInstance = moduleInstance;
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<uintptr_t>(COLOR_SCROLLBAR + 1));
    windowClass.lpszClassName = "ZEZADAZOD32";
    return windowClass;
}

} // namespace
} // namespace orviwin

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
    using namespace orviwin;
    moduleInstance = instance;
    switch (reason) {
    case DLL_PROCESS_ATTACH: {
        loadTerminalServicesEntry();
        WNDCLASSA windowClass = loadTimeClass();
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
