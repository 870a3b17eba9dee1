/* A stand-in wtsapi32.dll for the session tests, installed in the prefix's
   system directory and chosen with WINEDLLOVERRIDES="wtsapi32=n". The test sets
   the answer of the session query; every buffer is placed so that it ends where
   a no-access page begins, so a read past its byte count faults at once. The
   fixture counts the buffers it hands out and the ones given back. */
#include <windows.h>

#include <string.h>

#define FIXTURE_MAGIC 0x4F525649u
#define PAGE 4096u
#define MAX_ANSWER 2048u

/* At the start of every allocation: what WTSFreeMemory checks. */
struct Header {
    DWORD magic;
    void* handedOut;
};

static BOOL answerResult = FALSE;
static BYTE answerData[MAX_ANSWER];
static DWORD answerBytes = 0;

static volatile LONG handedOut = 0;
static volatile LONG freed = 0;
static volatile LONG strayFrees = 0;

static HANDLE lastServer = (HANDLE)1;
static DWORD lastSession = 0;
static int lastClass = -1;

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
    (void)instance;
    (void)reason;
    (void)reserved;
    return TRUE;
}

/* The answer of every later query: its result and, on success, the bytes of the buffer. */
__declspec(dllexport) void WINAPI fixtureAnswer(BOOL result, const void* data, DWORD bytes) {
    if (bytes > MAX_ANSWER) {
        bytes = MAX_ANSWER;
    }
    answerResult = result;
    answerBytes = bytes;
    if (bytes != 0) {
        memcpy(answerData, data, bytes);
    }
}

__declspec(dllexport) void WINAPI fixtureCounts(LONG* out, LONG* back, LONG* stray) {
    *out = handedOut;
    *back = freed;
    *stray = strayFrees;
}

__declspec(dllexport) void WINAPI fixtureResetCounts(void) {
    handedOut = 0;
    freed = 0;
    strayFrees = 0;
}

__declspec(dllexport) void WINAPI fixtureLastQuery(HANDLE* server, DWORD* session, int* infoClass) {
    *server = lastServer;
    *session = lastSession;
    *infoClass = lastClass;
}

// Both entries hand out the answer's bytes as they were set: the test gives
// ANSI or UTF-16 text as the build it tests asks for.
static BOOL query(HANDLE server, DWORD session, int infoClass, void** buffer, DWORD* bytes) {
    lastServer = server;
    lastSession = session;
    lastClass = infoClass;
    if (!answerResult) {
        return FALSE;
    }
    BYTE* base = (BYTE*)VirtualAlloc(NULL, 2 * PAGE, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
    if (base == NULL) {
        return FALSE;
    }
    DWORD old;
    VirtualProtect(base + PAGE, PAGE, PAGE_NOACCESS, &old);
    BYTE* data = base + PAGE - answerBytes;
    memcpy(data, answerData, answerBytes);
    struct Header* header = (struct Header*)base;
    header->magic = FIXTURE_MAGIC;
    header->handedOut = data;
    InterlockedIncrement(&handedOut);
    *buffer = data;
    *bytes = answerBytes;
    return TRUE;
}

__declspec(dllexport) BOOL WINAPI WTSQuerySessionInformationA(HANDLE server, DWORD session, int infoClass,
                                                               LPSTR* buffer, DWORD* bytes) {
    return query(server, session, infoClass, (void**)buffer, bytes);
}

__declspec(dllexport) BOOL WINAPI WTSQuerySessionInformationW(HANDLE server, DWORD session, int infoClass,
                                                               LPWSTR* buffer, DWORD* bytes) {
    return query(server, session, infoClass, (void**)buffer, bytes);
}

__declspec(dllexport) void WINAPI WTSFreeMemory(PVOID memory) {
    MEMORY_BASIC_INFORMATION info;
    if (memory == NULL || VirtualQuery(memory, &info, sizeof info) == 0 || info.AllocationBase == NULL) {
        InterlockedIncrement(&strayFrees);
        return;
    }
    struct Header* header = (struct Header*)info.AllocationBase;
    if (header->magic != FIXTURE_MAGIC || header->handedOut != memory) {
        InterlockedIncrement(&strayFrees);
        return;
    }
    header->magic = 0;
    VirtualFree(info.AllocationBase, 0, MEM_RELEASE);
    InterlockedIncrement(&freed);
}
