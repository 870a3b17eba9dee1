/*
 * Redirects one named import of a loaded module by walking its PE headers to the import
 * descriptors and overwriting the matching address slot. The constructor keeps the slot and its
 * old address, and the destructor writes that address back. Without a match both members stay
 * null, which tells the destructor to leave the module alone.
 */
#include "import_hook.h"

#include <cstring>

namespace session {
namespace {

void store(void** slot, void* value) {
    DWORD old = 0;
    VirtualProtect(slot, sizeof *slot, PAGE_READWRITE, &old);
    *slot = value;
    VirtualProtect(slot, sizeof *slot, old, &old);
}

} // namespace

ImportHook::ImportHook(HMODULE module, const char* dll, const char* function, void* replacement) {
    auto base = reinterpret_cast<BYTE*>(module);
    auto dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    auto nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& directory = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    if (directory.VirtualAddress == 0) {
        return;
    }
    for (auto import = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(base + directory.VirtualAddress);
         import->Name != 0; ++import) {
        // OriginalFirstThunk leads to the names. Without it there is nothing to match, because the
        // loader has filled FirstThunk with addresses.
        if (_stricmp(reinterpret_cast<const char*>(base + import->Name), dll) != 0 || import->OriginalFirstThunk == 0) {
            continue;
        }
        auto names = reinterpret_cast<const IMAGE_THUNK_DATA*>(base + import->OriginalFirstThunk);
        auto addresses = reinterpret_cast<IMAGE_THUNK_DATA*>(base + import->FirstThunk);
        // The two tables run in parallel, so both pointers must advance together, past ordinal
        // imports too.
        for (; names->u1.AddressOfData != 0; ++names, ++addresses) {
            if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) {
                continue;
            }
            auto byName = reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData);
            if (std::strcmp(reinterpret_cast<const char*>(byName->Name), function) == 0) {
                slot_ = reinterpret_cast<void**>(&addresses->u1.Function);
                original_ = *slot_;
                store(slot_, replacement);
                return;
            }
        }
    }
}

ImportHook::~ImportHook() {
    if (slot_ != nullptr) {
        store(slot_, original_);
    }
}

} // namespace session
