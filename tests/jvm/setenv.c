/* setenv NAME=VALUE PROGRAM ARGS...: runs PROGRAM with NAME set to VALUE in
   its environment (an empty VALUE removes it) and exits with its exit code.
   Wine sets some variables, LOCALAPPDATA among them, whatever the Linux side
   gives it; a process it has started can still be given another value. */
#include <stdio.h>
#include <string.h>
#include <windows.h>

/* The command line after its first COUNT arguments, none of which is quoted. */
static char* after(char* line, int count) {
    for (int i = 0; i < count; i++) {
        while (*line == ' ' || *line == '\t') {
            line++;
        }
        while (*line != '\0' && *line != ' ' && *line != '\t') {
            line++;
        }
    }
    while (*line == ' ' || *line == '\t') {
        line++;
    }
    return line;
}

int main(int argc, char** argv) {
    if (argc < 3 || strchr(argv[1], '=') == NULL) {
        fprintf(stderr, "usage: setenv NAME=VALUE PROGRAM ARGS...\n");
        return 2;
    }
    char* equals = strchr(argv[1], '=');
    *equals = '\0';
    SetEnvironmentVariableA(argv[1], equals[1] != '\0' ? equals + 1 : NULL);
    STARTUPINFOA startup;
    PROCESS_INFORMATION process;
    memset(&startup, 0, sizeof startup);
    startup.cb = sizeof startup;
    if (!CreateProcessA(NULL, after(GetCommandLineA(), 2), NULL, NULL, TRUE, 0, NULL, NULL, &startup, &process)) {
        fprintf(stderr, "setenv: cannot start %s: error %lu\n", argv[2], GetLastError());
        return 2;
    }
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = 2;
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return (int)code;
}
