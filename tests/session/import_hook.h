// Points one entry of a module's import address table at a replacement for the
// life of the object, so a test sees which system functions the module calls.
#pragma once

#include <windows.h>

namespace session {

class ImportHook {
public:
    ImportHook(HMODULE module, const char* dll, const char* function, void* replacement);
    ~ImportHook();
    ImportHook(const ImportHook&) = delete;
    ImportHook& operator=(const ImportHook&) = delete;

    // Null when the module does not import the function.
    void* original() const { return original_; }

private:
    void** slot_ = nullptr;
    void* original_ = nullptr;
};

} // namespace session
