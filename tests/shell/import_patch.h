// Points one import of a loaded module at a stand-in for as long as the patch
// lives, so that a test sees exactly what the module hands to the system.
#pragma once

#include <windows.h>

#include <cstring>

class ImportPatch {
public:
    ImportPatch(HMODULE module, const char* dll, const char* function, void* standIn) {
        slot_ = find(module, dll, function);
        if (slot_ != nullptr) {
            original_ = exchange(standIn);
        }
    }
    ImportPatch(const ImportPatch&) = delete;
    ImportPatch& operator=(const ImportPatch&) = delete;
    ~ImportPatch() {
        if (slot_ != nullptr) {
            exchange(original_);
        }
    }

    bool installed() const { return slot_ != nullptr; }
    template <class Function>
    Function* original() const {
        return reinterpret_cast<Function*>(original_);
    }

private:
    static void** find(HMODULE module, const char* dll, const char* function) {
        auto base = reinterpret_cast<BYTE*>(module);
        auto nt = reinterpret_cast<IMAGE_NT_HEADERS*>(base + reinterpret_cast<IMAGE_DOS_HEADER*>(base)->e_lfanew);
        const IMAGE_DATA_DIRECTORY& directory = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
        if (directory.VirtualAddress == 0) {
            return nullptr;
        }
        for (auto import = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(base + directory.VirtualAddress);
             import->Name != 0; ++import) {
            if (_stricmp(reinterpret_cast<const char*>(base + import->Name), dll) != 0) {
                continue;
            }
            // The two arrays run in parallel: entry i here names the function whose address sits
            // in slot i. FirstThunk cannot supply the names, since the loader has overwritten it
            // with addresses.
            auto names = reinterpret_cast<IMAGE_THUNK_DATA*>(base + import->OriginalFirstThunk);
            auto slots = reinterpret_cast<void**>(base + import->FirstThunk);
            for (int i = 0; names[i].u1.AddressOfData != 0; ++i) {
                // An import by ordinal has no name to compare, and its value is no offset to
                // follow.
                if (IMAGE_SNAP_BY_ORDINAL(names[i].u1.Ordinal)) {
                    continue;
                }
                auto byName = reinterpret_cast<IMAGE_IMPORT_BY_NAME*>(base + names[i].u1.AddressOfData);
                if (std::strcmp(reinterpret_cast<const char*>(byName->Name), function) == 0) {
                    return &slots[i];
                }
            }
        }
        return nullptr;
    }

    void* exchange(void* value) {
        DWORD protection = 0;
        // The page may be read-only, so it is opened for the write and then given back its former
        // protection.
        VirtualProtect(slot_, sizeof(void*), PAGE_READWRITE, &protection);
        void* previous = *slot_;
        *slot_ = value;
        VirtualProtect(slot_, sizeof(void*), protection, &protection);
        return previous;
    }

    void** slot_ = nullptr;
    void* original_ = nullptr;
};
