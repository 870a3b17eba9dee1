// The 28 native methods with the argument bytes of their x86 decoration. Each
// row says whether it is built yet; the export test demands exactly the built
// rows, and nothing else, in each DLL.
#pragma once

struct ExportRow {
    const char* slashedClass;
    const char* method;
    int argumentBytes;
    bool built;
};

#define ORVIWIN_WIN32 "com/orvi/nalt/pemra/common/win32/"
#define ORVIWIN_PIPE "com/orvi/nalt/pemra/common/communication/win32/"

inline constexpr ExportRow exportTable[] = {
    // Registry
    {ORVIWIN_WIN32 "Registry", "broadcastUpdate", 8, true},
    {ORVIWIN_WIN32 "Registry", "keyCreate", 16, true},
    {ORVIWIN_WIN32 "Registry", "keyDelete", 20, true},
    {ORVIWIN_WIN32 "Registry", "keyDeleteValue", 24, true},
    {ORVIWIN_WIN32 "Registry", "keyExists", 16, true},
    {ORVIWIN_WIN32 "Registry", "keyGetValue", 20, true},
    {ORVIWIN_WIN32 "Registry", "keyGetValueType", 20, true},
    {ORVIWIN_WIN32 "Registry", "keyHasSubKeys", 16, true},
    {ORVIWIN_WIN32 "Registry", "keyHasValue", 20, true},
    {ORVIWIN_WIN32 "Registry", "keyHasValues", 16, true},
    {ORVIWIN_WIN32 "Registry", "keySetValue", 32, true},

    // WinPipe
    {ORVIWIN_PIPE "WinPipe", "closeHandle", 12, true},
    {ORVIWIN_PIPE "WinPipe", "connectNamedPipe", 12, true},
    {ORVIWIN_PIPE "WinPipe", "createFile", 16, true},
    {ORVIWIN_PIPE "WinPipe", "createNamedPipe", 32, true},
    {ORVIWIN_PIPE "WinPipe", "disconnect", 12, true},
    {ORVIWIN_PIPE "WinPipe", "flushFileBuffers", 12, true},
    {ORVIWIN_PIPE "WinPipe", "read", 20, true},
    {ORVIWIN_PIPE "WinPipe", "waitForPipe", 16, true},
    {ORVIWIN_PIPE "WinPipe", "write", 20, true},

    // TerminalServer and Environment
    {ORVIWIN_WIN32 "TerminalServer", "getClientName", 8, true},
    {ORVIWIN_WIN32 "TerminalServer", "getSessionId", 8, true},
    {ORVIWIN_WIN32 "TerminalServer", "isTerminalServer", 8, true},
    {ORVIWIN_WIN32 "Environment", "getEnvironmentVariable", 12, true},

    // Window and Win32File
    {ORVIWIN_WIN32 "Window", "createWindow", 40, true},
    {ORVIWIN_WIN32 "Window", "destroyWindow", 12, true},
    {ORVIWIN_WIN32 "Window", "showWindow", 16, true},
    {ORVIWIN_WIN32 "Win32File", "winCreateShortcut", 32, true},
};
