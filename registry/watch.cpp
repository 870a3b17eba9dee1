// The Registry natives that wait for a key to change.
#include "bridge/bridge.h"
#include "bridge/owner.h"
#include "bridge/raise.h"
#include "com_orvi_nalt_pemra_common_win32_Registry.h"
#include "registry/registry.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace orviwin {
namespace {

// What a wait answers; RegistryWatch names them.
enum WaitAnswer : jint { changed = 0, timedOut = 1, cancelled = 2, deleted = 3 };

// A change of a value or of the names below the key.
constexpr DWORD watchedChanges = REG_NOTIFY_CHANGE_NAME | REG_NOTIFY_CHANGE_LAST_SET;
// Keeps the request alive when the thread that made it ends (Windows 8 on);
// older Windows refuse it and get the request without it.
constexpr DWORD threadAgnostic = 0x10000000;

// The key, the event its change requests set, and the event a cancel sets;
// the Java side holds its address. `armed` says whether a change request is
// waiting on the key, so that a wait that timed out leaves its request for
// the next wait and no change between two waits is lost.
// Not every system tells a key's own watchers that the key was deleted, so
// the key's parent is watched for a change of its names as well.
struct Watch {
    RegistryKey key;
    RegistryKey parent;
    KernelHandle changedEvent;
    KernelHandle parentEvent;
    KernelHandle cancelEvent;
    BOOL subtree = FALSE;
    volatile LONG armed = 0;
    volatile LONG parentArmed = 0;
};

LSTATUS notifyOn(HKEY key, BOOL subtree, DWORD changes, HANDLE event) {
    LSTATUS status = RegNotifyChangeKeyValue(key, subtree, changes | threadAgnostic, event, TRUE);
    if (status == ERROR_INVALID_PARAMETER) {
        status = RegNotifyChangeKeyValue(key, subtree, changes, event, TRUE);
    }
    return status;
}

LSTATUS arm(Watch& watch) {
    if (InterlockedCompareExchange(&watch.parentArmed, 1, 1) == 0 &&
        notifyOn(watch.parent.get(), FALSE, REG_NOTIFY_CHANGE_NAME, watch.parentEvent.get()) == ERROR_SUCCESS) {
        InterlockedExchange(&watch.parentArmed, 1);
    }
    if (InterlockedCompareExchange(&watch.armed, 1, 1) != 0) {
        return ERROR_SUCCESS;
    }
    LSTATUS status = notifyOn(watch.key.get(), watch.subtree, watchedChanges, watch.changedEvent.get());
    if (status == ERROR_SUCCESS) {
        InterlockedExchange(&watch.armed, 1);
    }
    return status;
}

// The parent of a key path: the path up to its last separator, the root itself for a path of one level.
bool openParent(HKEY root, const Text* path, REGSAM view, RegistryKey& parent) {
    size_t length = textLength(path);
    while (length > 0 && path[length - 1] == TEXT('\\')) {
        --length;
    }
    while (length > 0 && path[length - 1] != TEXT('\\')) {
        --length;
    }
    MallocBuffer copy;
    if (!allocate(copy, (length + 1) * sizeof(Text))) {
        return false;
    }
    std::memcpy(copy.get(), path, length * sizeof(Text));
    textIn(copy.get())[length] = 0;
    return RegOpenKeyEx(root, textIn(copy.get()), 0, KEY_NOTIFY | view, parent.out()) == ERROR_SUCCESS;
}

// Whether the watched key has been deleted: Windows answers every query on it so.
bool keyDeleted(const Watch& watch) {
    return RegQueryInfoKey(watch.key.get(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                           nullptr, nullptr, nullptr) == ERROR_KEY_DELETED;
}

void destroy(Watch* watch) {
    watch->~Watch();
    std::free(watch);
}

Watch* watchFromJava(jlong handle) { return reinterpret_cast<Watch*>(static_cast<intptr_t>(handle)); }

} // namespace
} // namespace orviwin

using namespace orviwin;

JNIEXPORT jlong JNICALL Java_com_orvi_nalt_pemra_common_win32_Registry_keyWatchOpen(JNIEnv* env, jclass, jint root,
                                                                                   jstring path, jboolean subtree,
                                                                                   jint view) {
    // 1. The view; the key, opened in it for change requests, and its parent.
    RegistryKey key;
    RegistryKey parent;
    {
        if (!checkView(env, view)) {
            return 0;
        }
        PinnedString pinnedPath(env);
        if (!pinnedPath.pin(path)) {
            return 0;
        }
        LSTATUS status = openKey(handleFromJava<HKEY>(root), pinnedPath.get(), KEY_NOTIFY | KEY_QUERY_VALUE | view, key);
        const bool parentOpened =
            status == ERROR_SUCCESS && openParent(handleFromJava<HKEY>(root), pinnedPath.get(), view, parent);
        pinnedPath.release();
        if (status != ERROR_SUCCESS) {
            raiseRegistryException(env, "Error opening registry key");
            return 0;
        }
        if (!parentOpened) {
            raiseRegistryException(env, "Error watching registry key");
            return 0;
        }
    }
    // 2. The watch, with its two events, owning the key from here on.
    void* block = std::malloc(sizeof(Watch));
    if (block == nullptr) {
        raiseRegistryException(env, "Error watching registry key");
        return 0;
    }
    Watch* watch = new (block) Watch;
    watch->key.swap(key);
    watch->parent.swap(parent);
    watch->subtree = flagFromJava(subtree) ? TRUE : FALSE;
    watch->changedEvent.adopt(CreateEvent(nullptr, FALSE, FALSE, nullptr));
    watch->parentEvent.adopt(CreateEvent(nullptr, FALSE, FALSE, nullptr));
    watch->cancelEvent.adopt(CreateEvent(nullptr, FALSE, FALSE, nullptr));
    // 3. The first change request, so that a change before the first wait counts.
    if (!watch->changedEvent || !watch->parentEvent || !watch->cancelEvent || arm(*watch) != ERROR_SUCCESS) {
        destroy(watch);
        raiseRegistryException(env, "Error watching registry key");
        return 0;
    }
    return static_cast<jlong>(reinterpret_cast<intptr_t>(watch));
}

JNIEXPORT jint JNICALL Java_com_orvi_nalt_pemra_common_win32_Registry_keyWatchWait(JNIEnv* env, jclass,
                                                                                  jlong handle, jint timeout) {
    Watch* watch = watchFromJava(handle);
    if (watch == nullptr) {
        raiseRegistryException(env, "Invalid registry watch");
        return -1;
    }
    // 1. A deleted key is answered at once, and from then on.
    if (keyDeleted(*watch)) {
        return deleted;
    }
    // 2. Wait for a change, the cancel or the time-out; a negative time-out
    // waits without end. A change of the parent's names that left the key in
    // place is no change of the key: the wait goes on for the time left.
    const DWORD start = GetTickCount();
    for (;;) {
        // Change requests on the key and its parent, unless earlier ones are still waiting.
        LSTATUS status = arm(*watch);
        if (status == ERROR_KEY_DELETED || keyDeleted(*watch)) {
            return deleted;
        }
        if (status != ERROR_SUCCESS) {
            raiseRegistryException(env, "Error watching registry key");
            return -1;
        }
        DWORD left = INFINITE;
        if (timeout >= 0) {
            const DWORD spent = GetTickCount() - start;
            left = spent >= static_cast<DWORD>(timeout) ? 0 : static_cast<DWORD>(timeout) - spent;
        }
        HANDLE events[3] = {watch->changedEvent.get(), watch->cancelEvent.get(), watch->parentEvent.get()};
        const DWORD waited = WaitForMultipleObjects(3, events, FALSE, left);
        switch (waited) {
        case WAIT_OBJECT_0:
            // 3. The request has fired: the next wait makes a new one.
            InterlockedExchange(&watch->armed, 0);
            return keyDeleted(*watch) ? deleted : changed;
        case WAIT_OBJECT_0 + 1:
            return cancelled;
        case WAIT_OBJECT_0 + 2:
            InterlockedExchange(&watch->parentArmed, 0);
            if (keyDeleted(*watch)) {
                return deleted;
            }
            break;
        case WAIT_TIMEOUT:
            return timedOut;
        default:
            raiseRegistryException(env, "Error watching registry key");
            return -1;
        }
    }
}

JNIEXPORT void JNICALL Java_com_orvi_nalt_pemra_common_win32_Registry_keyWatchCancel(JNIEnv*, jclass, jlong handle) {
    Watch* watch = watchFromJava(handle);
    if (watch != nullptr) {
        SetEvent(watch->cancelEvent.get());
    }
}

JNIEXPORT void JNICALL Java_com_orvi_nalt_pemra_common_win32_Registry_keyWatchClose(JNIEnv*, jclass, jlong handle) {
    // Closing the key ends its change request; then the events go.
    Watch* watch = watchFromJava(handle);
    if (watch != nullptr) {
        destroy(watch);
    }
}
