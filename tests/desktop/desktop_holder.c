/* Keeps the Wine prefix's desktop in use for a whole test run. Wine closes a
 * desktop about a second after its last user leaves, and the next program that
 * touches user32 then starts the desktop process again from its own thread,
 * with that program's standard error: whatever waits for the end of that
 * output (CTest) waits as long as the desktop lives. One user that never
 * leaves keeps the desktop up, started once, with its output on /dev/null.
 *   orviwin_desktop_holder READY-FILE
 * creates READY-FILE once the desktop is up, then sleeps until it is ended;
 *   orviwin_desktop_holder --touch
 * only touches user32 and ends, as any test program that makes a window does
 * (tests/desktop/held_test.sh). */
#include <string.h>
#include <windows.h>

int main(int argc, char** argv) {
    if (argc > 1 && strcmp(argv[1], "--touch") == 0) {
        return GetSystemMetrics(SM_CXSCREEN) > 0 ? 0 : 1;
    }
    if (GetDesktopWindow() == NULL) {
        return 1;
    }
    if (argc > 1) {
        HANDLE ready = CreateFileA(argv[1], GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
        if (ready == INVALID_HANDLE_VALUE) {
            return 2;
        }
        CloseHandle(ready);
    }
    Sleep(INFINITE);
    return 0;
}
