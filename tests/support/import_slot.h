/* The import address table entry through which a module calls one function:
   the one walk of an import table for the tests. C, so that the tests' own
   JNI DLLs can take it too; support::ImportPatch is built on it. */
#pragma once

#include <windows.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The slot of dll!function in module's import table ("advapi32.dll", any
   case; a null dll takes the function from whichever DLL it is imported), or
   null when the module imports no such function. */
void** supportImportSlot(HMODULE module, const char* dll, const char* function);

/* Stores value in the slot, write access lent for the moment; returns what it held. */
void* supportExchangeSlot(void** slot, void* value);

#ifdef __cplusplus
}
#endif
