/* racer TARGET FOREIGN STOP: another process rewriting a file while JVMs load
   it. Until the file STOP exists it opens TARGET for writing (sharing
   everything), writes FOREIGN's bytes over it, waits 150 us, writes TARGET's
   first bytes back, and waits again; then prints how many rewrites it made and
   how many opens were refused.
   racer --hold TARGET STOP: keeps TARGET open for writing (sharing reading and
   writing, not deletion) until STOP exists; prints "racer: holding" once it is. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <windows.h>

static char* readAll(const char* path, DWORD* size) {
    HANDLE file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, NULL,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, NULL);
    if (file == INVALID_HANDLE_VALUE) {
        return NULL;
    }
    *size = GetFileSize(file, NULL);
    char* bytes = malloc(*size + 1);
    DWORD got = 0;
    if (bytes == NULL || !ReadFile(file, bytes, *size, &got, NULL) || got != *size) {
        free(bytes);
        bytes = NULL;
    }
    CloseHandle(file);
    return bytes;
}

static void pause150us(void) {
    LARGE_INTEGER frequency, start, now;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&start);
    do {
        QueryPerformanceCounter(&now);
    } while ((now.QuadPart - start.QuadPart) * 1000000 < 150 * frequency.QuadPart);
}

/* Replaces the whole of TARGET by BYTES; false when it cannot be opened for writing. */
static BOOL rewrite(const char* target, const char* bytes, DWORD size) {
    HANDLE file = CreateFileA(target, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, NULL,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, NULL);
    if (file == INVALID_HANDLE_VALUE) {
        return FALSE;
    }
    DWORD written;
    WriteFile(file, bytes, size, &written, NULL);
    SetEndOfFile(file);
    CloseHandle(file);
    return TRUE;
}

int main(int argc, char** argv) {
    if (argc == 4 && strcmp(argv[1], "--hold") == 0) {
        HANDLE file = CreateFileA(argv[2], GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, NULL);
        if (file == INVALID_HANDLE_VALUE) {
            fprintf(stderr, "racer: cannot open %s: error %lu\n", argv[2], GetLastError());
            return 2;
        }
        printf("racer: holding\n");
        fflush(stdout);
        while (GetFileAttributesA(argv[3]) == INVALID_FILE_ATTRIBUTES) {
            Sleep(20);
        }
        CloseHandle(file);
        return 0;
    }
    if (argc != 4) {
        fprintf(stderr, "usage: racer TARGET FOREIGN STOP\n");
        return 2;
    }
    DWORD ownSize, foreignSize;
    char* own = readAll(argv[1], &ownSize);
    char* foreign = readAll(argv[2], &foreignSize);
    if (own == NULL || foreign == NULL) {
        fprintf(stderr, "racer: cannot read %s or %s\n", argv[1], argv[2]);
        return 2;
    }
    long rewrites = 0, refused = 0;
    while (GetFileAttributesA(argv[3]) == INVALID_FILE_ATTRIBUTES) {
        if (rewrite(argv[1], foreign, foreignSize)) {
            pause150us();
            while (!rewrite(argv[1], own, ownSize) && GetFileAttributesA(argv[3]) == INVALID_FILE_ATTRIBUTES) {
            }
            rewrites++;
        } else {
            refused++;
        }
        pause150us();
    }
    printf("racer: %ld rewrites, %ld opens refused\n", rewrites, refused);
    return 0;
}
