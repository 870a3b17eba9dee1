/* A foreign DLL for the loader's tests: each load appends a line to the file
   that ORVIWIN_JVM_MARKER names, so a test can tell that it ran; with
   ORVIWIN_JVM_MARKER_REFUSE set its load fails, as a DLL that cannot start. */
#include <windows.h>

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
    (void)instance;
    (void)reserved;
    if (reason != DLL_PROCESS_ATTACH) {
        return TRUE;
    }
    char path[MAX_PATH];
    DWORD length = GetEnvironmentVariableA("ORVIWIN_JVM_MARKER", path, sizeof path);
    if (length > 0 && length < sizeof path) {
        HANDLE file = CreateFileA(path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL, OPEN_ALWAYS,
                                  FILE_ATTRIBUTE_NORMAL, NULL);
        if (file != INVALID_HANDLE_VALUE) {
            DWORD written;
            WriteFile(file, "ran\r\n", 5, &written, NULL);
            CloseHandle(file);
        }
    }
    return GetEnvironmentVariableA("ORVIWIN_JVM_MARKER_REFUSE", NULL, 0) == 0;
}
