// Load rows: one load and unload of the DLL against the same cycle of an empty
// DLL from the same toolchain; against that cycle plus the calls the library's
// load and unload make, done by hand; and against the cycle of the empty DLL
// with the library's imports, plus those calls.
#include "builds.h"

#include <cstring>
#include <string>

namespace bench {
namespace {

std::string strippedCopy(const std::string& name) {
    char path[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string text(path);
    size_t slash = text.find_last_of("\\/");
    return text.substr(0, slash + 1) + "stripped\\" + name;
}

volatile LONG sink;

} // namespace

template <class T>
void loadRows(Context& c) {
    const std::string ours = strippedCopy(c.dll);
    const std::string empty = strippedCopy("orviwin_bench_empty.dll");
    // The empty DLL with this build's imports (the A or the W functions).
    const std::string imports = strippedCopy("orviwin_bench_imports_" + std::string(T::name) + ".dll");

    Row& plain = c.add("load", "load+unload vs empty DLL");
    Row& calls = c.add("load", "load+unload vs empty DLL + its calls");
    Row& bound = c.add("load", "load+unload vs its imports + calls");
    for (Row* row : {&plain, &calls, &bound}) {
        row->hasHost = false;
        if (GetFileAttributesA(ours.c_str()) == INVALID_FILE_ATTRIBUTES) {
            row->status = "not built";
        } else if (GetFileAttributesA(empty.c_str()) == INVALID_FILE_ATTRIBUTES) {
            row->status = "no empty DLL";
        }
    }
    if (plain.status != "measured") {
        return;
    }
    HMODULE probe = LoadLibraryA(ours.c_str());
    if (probe == nullptr) {
        plain.status = calls.status = bound.status = "the DLL does not load";
        return;
    }
    FreeLibrary(probe);
    if (GetModuleHandleA(c.dll.c_str()) != nullptr) {
        plain.notes.push_back("the DLL stays loaded in this process: the cycle only counts references");
    }

    auto exported = [&] {
        HMODULE module = LoadLibraryA(ours.c_str());
        sink = FreeLibrary(module);
    };
    auto emptyCycle = [&] {
        HMODULE module = LoadLibraryA(empty.c_str());
        sink = FreeLibrary(module);
    };
    auto none = [] {};
    c.measure(plain, emptyCycle, exported, none, none);
    plain.notes.push_back("the library's load and unload make Win32 calls of their own (its window class registered "
                          "and unregistered, the terminal-services entry resolved): the next row makes them in the "
                          "empty DLL's cycle");

    // What the library's attach and detach do, made in the empty DLL's cycle:
    // the terminal-services entry (the module stays loaded, so a later load
    // only counts a reference, as in the library) and its window class, each
    // as this build names them.
    const auto className = T::text("ZEZADAZOD32");
    auto withCalls = [&](const std::string& dll) {
        HMODULE module = LoadLibraryA(dll.c_str());
        char path[512] = {};
        UINT length = GetSystemDirectoryA(path, 256);
        if (length != 0 && length < 256) {
            std::strcat(path, "\\wtsapi32.dll");
            HMODULE wtsapi = LoadLibraryA(path);
            if (wtsapi != nullptr) {
                sink = GetProcAddress(wtsapi, T::sessionQueryName) != nullptr;
                sink = GetProcAddress(wtsapi, "WTSFreeMemory") != nullptr;
            }
        }
        const auto record = popUpClass<T>(className.c_str(), module);
        ATOM atom = registerClass(record);
        if (atom != 0) {
            unregisterClass(atom, record);
        }
        sink = FreeLibrary(module);
    };
    c.measure(calls, [&] { withCalls(empty); }, exported, none, none);
    calls.notes.push_back("the library imports more system functions than the empty DLL: the next row binds them "
                          "too");
    if (GetFileAttributesA(imports.c_str()) == INVALID_FILE_ATTRIBUTES) {
        bound.status = "no imports DLL";
        return;
    }
    c.measure(bound, [&] { withCalls(imports); }, exported, none, none);
}

template void loadRows<AnsiBuild>(Context&);
template void loadRows<WideBuild>(Context&);

} // namespace bench
