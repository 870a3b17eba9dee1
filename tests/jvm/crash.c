/* A test-only JNI DLL that ends the JVM with an access violation on purpose,
   so that the crash test can read the crash log HotSpot writes: either in a
   call of its own, or inside a Win32 call that one of orviwin's exports makes,
   by pointing that import of the loaded DLL at a stand-in that faults. It also
   breaks a JNI rule once, for the check of -Xcheck:jni's output. */
#include <windows.h>
#include <tlhelp32.h>

#include <string.h>

#include <jni.h>

#include "orviwin_jvmtest_CrashProbe.h"

/* A write to an address no process maps, through a pointer the compiler
   cannot see through, so that the write is made. */
static void fault(void) {
    int* volatile target = (int*)(ULONG_PTR)0x10;
    *target = 1;
}

static DWORD WINAPI faultingLookup(const void* name, void* buffer, DWORD size) {
    (void)name;
    (void)buffer;
    (void)size;
    fault();
    return 0;
}

JNIEXPORT void JNICALL Java_orviwin_jvmtest_CrashProbe_faultHere(JNIEnv* env, jclass type) {
    (void)env;
    (void)type;
    fault();
}

/* Points the module's import of FUNCTION (by name, from any DLL) at faultingLookup. */
static BOOL patch(HMODULE module, const char* function) {
    BYTE* base = (BYTE*)module;
    IMAGE_NT_HEADERS* nt = (IMAGE_NT_HEADERS*)(base + ((IMAGE_DOS_HEADER*)base)->e_lfanew);
    IMAGE_DATA_DIRECTORY directory = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    if (directory.VirtualAddress == 0) {
        return FALSE;
    }
    for (IMAGE_IMPORT_DESCRIPTOR* import = (IMAGE_IMPORT_DESCRIPTOR*)(base + directory.VirtualAddress);
         import->Name != 0; ++import) {
        IMAGE_THUNK_DATA* names = (IMAGE_THUNK_DATA*)(base + import->OriginalFirstThunk);
        IMAGE_THUNK_DATA* slots = (IMAGE_THUNK_DATA*)(base + import->FirstThunk);
        for (; names->u1.AddressOfData != 0; ++names, ++slots) {
            if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) {
                continue;
            }
            IMAGE_IMPORT_BY_NAME* byName = (IMAGE_IMPORT_BY_NAME*)(base + names->u1.AddressOfData);
            if (strcmp((const char*)byName->Name, function) != 0) {
                continue;
            }
            DWORD old;
            if (!VirtualProtect(&slots->u1.Function, sizeof slots->u1.Function, PAGE_READWRITE, &old)) {
                return FALSE;
            }
            slots->u1.Function = (ULONG_PTR)(void*)faultingLookup;
            VirtualProtect(&slots->u1.Function, sizeof slots->u1.Function, old, &old);
            return TRUE;
        }
    }
    return FALSE;
}

/* Calls FindClass with an exception pending, which -Xcheck:jni reports. */
JNIEXPORT void JNICALL Java_orviwin_jvmtest_CrashProbe_callWithExceptionPending(JNIEnv* env, jclass type) {
    (*env)->ThrowNew(env, (*env)->FindClass(env, "java/lang/IllegalStateException"), "pending on purpose");
    (*env)->FindClass(env, "java/lang/String");
    (void)type;
}

/* The loaded module named LIBRARY.dll, or LIBRARY-....dll as the copy
   extracted from the jar is. */
static HMODULE findLibrary(const char* library) {
    size_t length = strlen(library);
    HMODULE found = NULL;
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPMODULE, 0);
    if (snapshot == INVALID_HANDLE_VALUE) {
        return NULL;
    }
    MODULEENTRY32 entry;
    entry.dwSize = sizeof entry;
    for (BOOL more = Module32First(snapshot, &entry); more && found == NULL; more = Module32Next(snapshot, &entry)) {
        if (_strnicmp(entry.szModule, library, length) == 0 &&
            (_stricmp(entry.szModule + length, ".dll") == 0 || entry.szModule[length] == '-')) {
            found = entry.hModule;
        }
    }
    CloseHandle(snapshot);
    return found;
}

JNIEXPORT jboolean JNICALL Java_orviwin_jvmtest_CrashProbe_breakImport(JNIEnv* env, jclass type, jstring module,
                                                                      jstring function) {
    (void)type;
    const char* moduleName = (*env)->GetStringUTFChars(env, module, NULL);
    const char* functionName = moduleName != NULL ? (*env)->GetStringUTFChars(env, function, NULL) : NULL;
    BOOL patched = FALSE;
    if (functionName != NULL) {
        HMODULE loaded = findLibrary(moduleName);
        patched = loaded != NULL && patch(loaded, functionName);
        (*env)->ReleaseStringUTFChars(env, function, functionName);
    }
    if (moduleName != NULL) {
        (*env)->ReleaseStringUTFChars(env, module, moduleName);
    }
    return patched ? JNI_TRUE : JNI_FALSE;
}
