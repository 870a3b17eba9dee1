// Points one import of the DLL under test at a stand-in for as long as the
// patch lives, so that a test sees, or scripts, what the DLL asks of the system.
#pragma once

#include <windows.h>

namespace support {

class ImportPatch {
public:
    // dll as the import table names it ("advapi32.dll"), any case; a function
    // the DLL does not import fails the test and leaves the patch uninstalled.
    ImportPatch(const char* dll, const char* function, void* standIn);
    // The same in the import table of another module: the test program's own
    // (GetModuleHandle(nullptr)), for code linked into it.
    ImportPatch(HMODULE module, const char* dll, const char* function, void* standIn);
    ~ImportPatch();
    ImportPatch(const ImportPatch&) = delete;
    ImportPatch& operator=(const ImportPatch&) = delete;

    bool installed() const { return slot_ != nullptr; }
    // The function the slot held before, null when not installed.
    void* original() const { return original_; }
    template <class Function>
    Function* original() const {
        return reinterpret_cast<Function*>(original_);
    }

private:
    void** slot_ = nullptr;
    void* original_ = nullptr;
};

} // namespace support
