/*
 * Locates the pointer through which a loaded module calls an imported function, and swaps it.
 * supportImportSlot reads the headers of the mapped image, where every table offset is relative to
 * the module base, and returns the address of the slot rather than its content.
 * supportExchangeSlot writes there; handing it the value it returned earlier restores the import.
 */
#include "import_slot.h"

#include <string.h>

void** supportImportSlot(HMODULE module, const char* dll, const char* function) {
    if (module == NULL) {
        return NULL;
    }
    BYTE* base = (BYTE*)module;
    IMAGE_NT_HEADERS* nt = (IMAGE_NT_HEADERS*)(base + ((IMAGE_DOS_HEADER*)base)->e_lfanew);
    IMAGE_DATA_DIRECTORY directory = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    if (directory.VirtualAddress == 0) {
        return NULL;
    }
    for (IMAGE_IMPORT_DESCRIPTOR* entry = (IMAGE_IMPORT_DESCRIPTOR*)(base + directory.VirtualAddress); entry->Name != 0;
         ++entry) {
        /* Without the name table the slots cannot be told apart once bound. */
        if ((dll != NULL && _stricmp((const char*)(base + entry->Name), dll) != 0) || entry->OriginalFirstThunk == 0) {
            continue;
        }
        IMAGE_THUNK_DATA* names = (IMAGE_THUNK_DATA*)(base + entry->OriginalFirstThunk);
        IMAGE_THUNK_DATA* slots = (IMAGE_THUNK_DATA*)(base + entry->FirstThunk);
        /* The two tables run in parallel, so the name at index 3 belongs to the slot at index 3.
           Both pointers must advance together, also past ordinal imports, which carry no name to
           compare. */
        for (; names->u1.AddressOfData != 0; ++names, ++slots) {
            if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) {
                continue;
            }
            IMAGE_IMPORT_BY_NAME* byName = (IMAGE_IMPORT_BY_NAME*)(base + names->u1.AddressOfData);
            if (strcmp((const char*)byName->Name, function) == 0) {
                return (void**)&slots->u1.Function;
            }
        }
    }
    return NULL;
}

void* supportExchangeSlot(void** slot, void* value) {
    DWORD protection = 0;
    VirtualProtect(slot, sizeof *slot, PAGE_READWRITE, &protection);
    void* previous = *slot;
    *slot = value;
    VirtualProtect(slot, sizeof *slot, protection, &protection);
    return previous;
}
