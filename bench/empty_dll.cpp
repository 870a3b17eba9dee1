// A DLL with nothing in it, built and linked as the library is: what one load
// and unload costs before the library does anything of its own.
#include <windows.h>

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) { return TRUE; }
