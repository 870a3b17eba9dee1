/* A wtsapi32.dll that must never be loaded: placed in the current directory,
   it announces itself if anything loads it. */
#include <windows.h>

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
    (void)instance;
    (void)reserved;
    if (reason == DLL_PROCESS_ATTACH) {
        SetEnvironmentVariableA("ORVIWIN_DECOY_LOADED", "1");
    }
    return TRUE;
}

__declspec(dllexport) BOOL WINAPI WTSQuerySessionInformationA(HANDLE server, DWORD session, int infoClass,
                                                               LPSTR* buffer, DWORD* bytes) {
    (void)server;
    (void)session;
    (void)infoClass;
    (void)buffer;
    (void)bytes;
    return FALSE;
}
