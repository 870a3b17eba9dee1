// The Registry natives that wait for a key to change.
#include "bridge/bridge.h"
#include "bridge/owner.h"
#include "bridge/raise.h"
#include "com_orvi_nalt_pemra_common_win32_Registry.h"
#include "registry/registry.h"

#include <cstdlib>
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
struct Watch {
    RegistryKey key;
    KernelHandle changedEvent;
    KernelHandle cancelEvent;
    BOOL subtree = FALSE;
    volatile LONG armed = 0;
};

LSTATUS arm(Watch& watch) {
    LSTATUS status = RegNotifyChangeKeyValue(watch.key.get(), watch.subtree, watchedChanges | threadAgnostic,
                                             watch.changedEvent.get(), TRUE);
    if (status == ERROR_INVALID_PARAMETER) {
        status = RegNotifyChangeKeyValue(watch.key.get(), watch.subtree, watchedChanges, watch.changedEvent.get(),
                                         TRUE);
    }
    if (status == ERROR_SUCCESS) {
        InterlockedExchange(&watch.armed, 1);
    }
    return status;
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
    // 1. The view; the key, opened in it for change requests.
    RegistryKey key;
    if (!checkView(env, view) ||
        openNamedKey(env, root, path, KEY_NOTIFY | KEY_QUERY_VALUE | view, key) != Opening::Opened) {
        return 0;
    }
    // 2. The watch, with its two events, owning the key from here on.
    void* block = std::malloc(sizeof(Watch));
    if (block == nullptr) {
        raiseRegistryException(env, "Error watching registry key");
        return 0;
    }
    Watch* watch = new (block) Watch;
    watch->key.swap(key);
    watch->subtree = flagFromJava(subtree) ? TRUE : FALSE;
    watch->changedEvent.adopt(CreateEvent(nullptr, FALSE, FALSE, nullptr));
    watch->cancelEvent.adopt(CreateEvent(nullptr, FALSE, FALSE, nullptr));
    // 3. The first change request, so that a change before the first wait counts.
    if (!watch->changedEvent || !watch->cancelEvent || arm(*watch) != ERROR_SUCCESS) {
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
    // 1. A change request on the key, unless one from an earlier wait is still waiting.
    if (InterlockedCompareExchange(&watch->armed, 1, 1) == 0) {
        LSTATUS status = arm(*watch);
        if (status == ERROR_KEY_DELETED) {
            return deleted;
        }
        if (status != ERROR_SUCCESS) {
            raiseRegistryException(env, "Error watching registry key");
            return -1;
        }
    }
    // 2. Wait for the change, the cancel or the time-out; a negative time-out waits without end.
    HANDLE events[2] = {watch->changedEvent.get(), watch->cancelEvent.get()};
    const DWORD waited =
        WaitForMultipleObjects(2, events, FALSE, timeout < 0 ? INFINITE : static_cast<DWORD>(timeout));
    switch (waited) {
    case WAIT_OBJECT_0:
        // 3. The request has fired: the next wait makes a new one. A deleted key fires it too.
        InterlockedExchange(&watch->armed, 0);
        return keyDeleted(*watch) ? deleted : changed;
    case WAIT_OBJECT_0 + 1:
        return cancelled;
    case WAIT_TIMEOUT:
        return timedOut;
    default:
        raiseRegistryException(env, "Error watching registry key");
        return -1;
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
