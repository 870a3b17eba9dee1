/* load_cycles DLL: loads and unloads DLL 20 times, then 1,000 times more, as
 * the soak does with the library, and exits with the PagefileUsage those
 * 1,000 kept, in KiB (0xFFFFFFFF when the DLL does not load). Run in a fresh
 * process, so that what Wine keeps of any load is measured as it is for the
 * soak's own first cycles. */
#include <windows.h>
#include <psapi.h>

static SIZE_T pagefile(void) {
    PROCESS_MEMORY_COUNTERS memory = {0};
    memory.cb = sizeof memory;
    return GetProcessMemoryInfo(GetCurrentProcess(), &memory, sizeof memory) ? memory.PagefileUsage : 0;
}

int main(int argc, char** argv) {
    if (argc != 2) {
        return -1;
    }
    SIZE_T before = 0;
    for (int i = 0; i < 1020; ++i) {
        if (i == 20) {
            before = pagefile();
        }
        HMODULE module = LoadLibraryA(argv[1]);
        if (module == NULL) {
            return -1;
        }
        FreeLibrary(module);
    }
    const SIZE_T after = pagefile();
    return (int)(after > before ? (after - before) / 1024 : 0);
}
