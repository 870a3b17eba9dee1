#include "import_patch.h"

#include "support.h"

#include <cstring>

namespace support {
namespace {

// The import address table entry of dll!function in module, or null.
void** importSlot(HMODULE module, const char* dll, const char* function) {
    if (module == nullptr) {
        return nullptr;
    }
    auto base = reinterpret_cast<BYTE*>(module);
    auto nt = reinterpret_cast<IMAGE_NT_HEADERS*>(base + reinterpret_cast<IMAGE_DOS_HEADER*>(base)->e_lfanew);
    const IMAGE_DATA_DIRECTORY& directory = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    if (directory.VirtualAddress == 0) {
        return nullptr;
    }
    for (auto entry = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(base + directory.VirtualAddress); entry->Name != 0;
         ++entry) {
        // Without the name table the slots cannot be told apart once bound.
        if (_stricmp(reinterpret_cast<const char*>(base + entry->Name), dll) != 0 || entry->OriginalFirstThunk == 0) {
            continue;
        }
        auto names = reinterpret_cast<IMAGE_THUNK_DATA*>(base + entry->OriginalFirstThunk);
        auto slots = reinterpret_cast<IMAGE_THUNK_DATA*>(base + entry->FirstThunk);
        for (; names->u1.AddressOfData != 0; ++names, ++slots) {
            if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) {
                continue;
            }
            auto byName = reinterpret_cast<IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData);
            if (std::strcmp(reinterpret_cast<const char*>(byName->Name), function) == 0) {
                return reinterpret_cast<void**>(&slots->u1.Function);
            }
        }
    }
    return nullptr;
}

void* exchange(void** slot, void* value) {
    DWORD protection = 0;
    VirtualProtect(slot, sizeof *slot, PAGE_READWRITE, &protection);
    void* previous = *slot;
    *slot = value;
    VirtualProtect(slot, sizeof *slot, protection, &protection);
    return previous;
}

} // namespace

ImportPatch::ImportPatch(const char* dll, const char* function, void* standIn)
    : ImportPatch(library().handle(), dll, function, standIn) {}

ImportPatch::ImportPatch(HMODULE module, const char* dll, const char* function, void* standIn)
    : slot_(importSlot(module, dll, function)) {
    EXPECT_NE(slot_, nullptr) << "the module imports no " << dll << "!" << function;
    if (slot_ != nullptr) {
        original_ = exchange(slot_, standIn);
    }
}

ImportPatch::~ImportPatch() {
    if (slot_ != nullptr) {
        exchange(slot_, original_);
    }
}

} // namespace support
