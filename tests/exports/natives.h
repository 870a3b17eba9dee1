// The native methods, one row each: the tests, the benchmark and the demo
// all find the DLL's exports through this table, typed as javac -h declares them.
#pragma once

#include "com_orvi_nalt_pemra_common_communication_win32_WinPipe.h"
#include "com_orvi_nalt_pemra_common_win32_Environment.h"
#include "com_orvi_nalt_pemra_common_win32_Registry.h"
#include "com_orvi_nalt_pemra_common_win32_TerminalServer.h"
#include "com_orvi_nalt_pemra_common_win32_Win32File.h"
#include "com_orvi_nalt_pemra_common_win32_Window.h"
#include "jnihost.h"

#include <cstddef>
#include <string>
#include <type_traits>
#include <vector>

// X(package, class, method, argument bytes of the x86 decoration)
#define ORVIWIN_NATIVES(X)                                                                                             \
    X(win32, Registry, broadcastUpdate, 8)                                                                             \
    X(win32, Registry, keyCreate, 16)                                                                                  \
    X(win32, Registry, keyDelete, 20)                                                                                  \
    X(win32, Registry, keyDeleteValue, 24)                                                                             \
    X(win32, Registry, keyExists, 16)                                                                                  \
    X(win32, Registry, keyGetValue, 20)                                                                                \
    X(win32, Registry, keyGetValueType, 20)                                                                            \
    X(win32, Registry, keyHasSubKeys, 16)                                                                              \
    X(win32, Registry, keyHasValue, 20)                                                                                \
    X(win32, Registry, keyHasValues, 16)                                                                               \
    X(win32, Registry, keySetValue, 32)                                                                                \
    X(communication_win32, WinPipe, closeHandle, 12)                                                                   \
    X(communication_win32, WinPipe, connectNamedPipe, 12)                                                              \
    X(communication_win32, WinPipe, createFile, 16)                                                                    \
    X(communication_win32, WinPipe, createNamedPipe, 32)                                                               \
    X(communication_win32, WinPipe, disconnect, 12)                                                                    \
    X(communication_win32, WinPipe, flushFileBuffers, 12)                                                              \
    X(communication_win32, WinPipe, read, 20)                                                                          \
    X(communication_win32, WinPipe, waitForPipe, 16)                                                                   \
    X(communication_win32, WinPipe, write, 20)                                                                         \
    /* The timed pipes and the peer. */                                                                                \
    X(communication_win32, WinPipe, createTimedPipe, 44)                                                               \
    X(communication_win32, WinPipe, openTimedPipe, 16)                                                                 \
    X(communication_win32, WinPipe, connectTimed, 16)                                                                  \
    X(communication_win32, WinPipe, readTimed, 24)                                                                     \
    X(communication_win32, WinPipe, writeTimed, 24)                                                                    \
    X(communication_win32, WinPipe, cancel, 12)                                                                        \
    X(communication_win32, WinPipe, clientProcessId, 12)                                                               \
    X(communication_win32, WinPipe, serverProcessId, 12)                                                               \
    X(communication_win32, WinPipe, clientAccount, 12)                                                                 \
    X(win32, TerminalServer, getClientName, 8)                                                                         \
    X(win32, TerminalServer, getSessionId, 8)                                                                          \
    X(win32, TerminalServer, isTerminalServer, 8)                                                                      \
    X(win32, Environment, getEnvironmentVariable, 12)                                                                  \
    X(win32, Window, createWindow, 40)                                                                                 \
    X(win32, Window, destroyWindow, 12)                                                                                \
    X(win32, Window, showWindow, 16)                                                                                   \
    X(win32, Win32File, winCreateShortcut, 32)                                                                         \
    ORVIWIN_REGISTRY_VIEW_NATIVES(X)

// The registry methods with a chosen view, the listings and the watch.
#define ORVIWIN_REGISTRY_VIEW_NATIVES(X)                                                                               \
    X(win32, Registry, keyExistsView, 20)                                                                              \
    X(win32, Registry, keyCreateView, 20)                                                                              \
    X(win32, Registry, keyDeleteView, 24)                                                                              \
    X(win32, Registry, keyListSubKeysView, 20)                                                                         \
    X(win32, Registry, keyListValuesView, 20)                                                                          \
    X(win32, Registry, keyHasValueView, 24)                                                                            \
    X(win32, Registry, keyGetValueTypeView, 24)                                                                        \
    X(win32, Registry, keyGetValueView, 24)                                                                            \
    X(win32, Registry, keySetValueView, 36)                                                                            \
    X(win32, Registry, keyDeleteValueView, 28)                                                                         \
    X(win32, Registry, keyWatchOpen, 24)                                                                               \
    X(win32, Registry, keyWatchWait, 20)                                                                               \
    X(win32, Registry, keyWatchCancel, 16)                                                                             \
    X(win32, Registry, keyWatchClose, 16)

#define ORVIWIN_PACKAGE_win32 "com/orvi/nalt/pemra/common/win32/"
#define ORVIWIN_PACKAGE_communication_win32 "com/orvi/nalt/pemra/common/communication/win32/"

namespace exports {

// The byte count is what 32-bit stdcall puts after the @. It includes the JNIEnv pointer and the
// class or object reference at four bytes each, so a method without Java arguments has 8. A jlong
// adds 8, and an int or a reference adds 4.
struct Row {
    const char* slashedClass;
    const char* method;
    int argumentBytes;
};

// X(win32, Registry, keyCreate, 16) becomes {"com/orvi/nalt/pemra/common/win32/" "Registry",
// "keyCreate", 16}, and the compiler joins the two neighbouring literals into one class path.
#define ORVIWIN_NATIVE_ROW(package, cls, method, bytes) {ORVIWIN_PACKAGE_##package #cls, #method, bytes},
// The array has the order of ORVIWIN_NATIVES. rowOf depends on that, since it finds the index by
// counting through the same list.
inline constexpr Row rows[] = {ORVIWIN_NATIVES(ORVIWIN_NATIVE_ROW)};
#undef ORVIWIN_NATIVE_ROW

// One pointer per native method, named as the method.
struct Natives {
// The type is taken from the function declared in the javac header, so a row whose package, class
// or method does not match a declaration fails to compile. Only the declaration is used here:
// decltype does not evaluate the address, so the test program need not link against the function.
#define ORVIWIN_NATIVE_FIELD(package, cls, method, bytes)                                                              \
    decltype(&Java_com_orvi_nalt_pemra_common_##package##_##cls##_##method) method = nullptr;
    // The class is not part of the field name, so method names must be unique across all classes
    // in the list. A second class with a method called read, for example, would declare the same
    // field twice.
    ORVIWIN_NATIVES(ORVIWIN_NATIVE_FIELD)
#undef ORVIWIN_NATIVE_FIELD
};

// The row of one member of Natives: rowOf(&exports::Natives::keyCreate).
template <class Pointer>
const Row& rowOf(Pointer Natives::*member) {
    // Counts the rows passed so far. For keyDelete, the third row, two increments have run when
    // its comparison matches, so rows[2] is returned.
    std::size_t index = 0;
// Pointers to members of different types cannot be compared, so if constexpr drops the comparison
// for rows whose type is not Pointer. Methods with the same signature all pass that test, and the
// comparison of values then tells them apart. The increment stands outside the condition because
// skipped rows must be counted too.
#define ORVIWIN_NATIVE_ROW_OF(package, cls, method, bytes)                                                             \
    if constexpr (std::is_same_v<Pointer, decltype(Natives::method)>) {                                                \
        if (member == &Natives::method) {                                                                              \
            return rows[index];                                                                                        \
        }                                                                                                              \
    }                                                                                                                  \
    ++index;
    ORVIWIN_NATIVES(ORVIWIN_NATIVE_ROW_OF)
#undef ORVIWIN_NATIVE_ROW_OF
    return rows[0]; // not reached: every member has its row
}

// Java_pkg_Class_method on x86-64, _Java_pkg_Class_method@N on x86.
inline std::string exportedName(const Row& row) {
    // keyCreate with 16 bytes gives _Java_com_orvi_nalt_pemra_common_win32_Registry_keyCreate@16
    // on x86. On x86-64 the byte count does not appear in the name.
    return jnihost::Library::exportName(row.slashedClass, row.method, row.argumentBytes);
}

// Every row looked up by its exact exported name; a method the DLL lacks stays
// null and its exported name is added to missing.
inline Natives find(const jnihost::Library& library, std::vector<std::string>* missing = nullptr) {
    // The pointers lead into the loaded DLL, so they may be called only while it stays loaded.
    Natives found;
// The lookup takes the function type as its template argument, while the field has the pointer
// type, hence remove_pointer_t. With missing left null, an absent export shows only as a null
// field, which the caller must test before calling. Names are appended to missing, so whatever the
// vector held before stays in it.
#define ORVIWIN_NATIVE_FIND(package, cls, method, bytes)                                                               \
    found.method = library.find<std::remove_pointer_t<decltype(found.method)>>(ORVIWIN_PACKAGE_##package #cls,       \
                                                                               #method, bytes);                       \
    if (found.method == nullptr && missing != nullptr) {                                                               \
        missing->push_back(jnihost::Library::exportName(ORVIWIN_PACKAGE_##package #cls, #method, bytes));             \
    }
    ORVIWIN_NATIVES(ORVIWIN_NATIVE_FIND)
#undef ORVIWIN_NATIVE_FIND
    return found;
}

} // namespace exports
