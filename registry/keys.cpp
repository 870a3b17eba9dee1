// The Registry natives on whole keys, and the environment-change broadcast.
#include "bridge/bridge.h"
#include "bridge/owner.h"
#include "bridge/raise.h"
#include "com_orvi_nalt_pemra_common_win32_Registry.h"
#include "registry/registry.h"

#include <cstring>

namespace orviwin {

// Tells top-level windows that the environment settings changed, and blocks the caller meanwhile.
// The time-outs add up: three windows that are slow to answer can take fifteen seconds. The result
// is 0 when the call fails or times out.
LRESULT broadcastEnvironmentChange() {
    // Hung windows are skipped; each window gets the full five seconds.
    return SendMessageTimeout(HWND_BROADCAST, WM_WININICHANGE, 0, reinterpret_cast<LPARAM>(TEXT("Environment")),
                               SMTO_ABORTIFHUNG, 5000, nullptr);
}

namespace {

// Where Windows has RegDeleteKeyEx the leaf goes in the view; 32-bit XP lacks
// it and has one view only, where the plain delete is the same thing.
LSTATUS deleteLeaf(HKEY parent, const Text* name, REGSAM view) {
    using DeleteKeyEx = LSTATUS(WINAPI*)(HKEY, const Text*, REGSAM, DWORD);
    const auto deleteKeyEx = procAddress<DeleteKeyEx>(GetModuleHandle(TEXT("advapi32.dll")),
                                                      unicodeText ? "RegDeleteKeyExW" : "RegDeleteKeyExA");
    return deleteKeyEx != nullptr ? deleteKeyEx(parent, name, view, 0) : RegDeleteKey(parent, name);
}

// Registry keys nest at most 512 levels deep; a deeper walk is no tree of theirs.
constexpr int deepestTree = 512;

LSTATUS deleteTreeAt(HKEY parent, const Text* name, REGSAM view, int depth) {
    // Most keys are leaves: one call. Windows refuses a key with subkeys as access denied.
    LSTATUS status = deleteLeaf(parent, name, view);
    if (status != ERROR_ACCESS_DENIED || depth > deepestTree) {
        return status;
    }
    // The names below the first level are the registry's own, not pinned strings: opened as they are.
    RegistryKey key;
    if (RegOpenKeyEx(parent, name, 0, KEY_ENUMERATE_SUB_KEYS | KEY_QUERY_VALUE | view, key.out()) != ERROR_SUCCESS) {
        return status;
    }
    // Key names hold at most 255 characters; the buffer is on the heap so that
    // a deep tree costs little stack.
    constexpr DWORD nameUnits = 256 * 2;
    MallocBuffer subKey;
    if (!allocate(subKey, nameUnits * sizeof(Text))) {
        return ERROR_NOT_ENOUGH_MEMORY;
    }
    for (;;) {
        DWORD length = nameUnits;
        LSTATUS listed =
            RegEnumKeyEx(key.get(), 0, textIn(subKey.get()), &length, nullptr, nullptr, nullptr, nullptr);
        if (listed == ERROR_NO_MORE_ITEMS) {
            break;
        }
        if (listed != ERROR_SUCCESS) {
            return listed;
        }
        LSTATUS deleted = deleteTreeAt(key.get(), textIn(subKey.get()), view, depth + 1);
        if (deleted != ERROR_SUCCESS) {
            return deleted;
        }
    }
    key.reset();
    return deleteLeaf(parent, name, view);
}

} // namespace

LSTATUS deleteTreeInView(HKEY parent, const Text* path, REGSAM view) {
    return fitsSystemString(path) ? deleteTreeAt(parent, path, view, 0) : ERROR_INVALID_PARAMETER;
}

} // namespace orviwin

using namespace orviwin;

// The work of the key methods, with or without a chosen view: the methods
// with a view check it first. Kept out of line, so that the two exports of
// each share one copy.
#define ORVIWIN_SHARED_STEPS __attribute__((noinline))

namespace orviwin {
namespace {

ORVIWIN_SHARED_STEPS jboolean keyExistsIn(JNIEnv* env, jint root, jstring path, REGSAM view) {
    PinnedString pinnedPath(env);
    if (!pinnedPath.pin(path)) {
        return JNI_FALSE;
    }
    RegistryKey key;
    // Any failure, lack of access included, just means "not there" to the caller.
    bool exists = openKey(handleFromJava<HKEY>(root), pinnedPath.get(), KEY_READ | view, key) == ERROR_SUCCESS;
    key.reset();
    pinnedPath.release();
    return exists ? JNI_TRUE : JNI_FALSE;
}

ORVIWIN_SHARED_STEPS jint keyCreateIn(JNIEnv* env, jint root, jstring path, REGSAM view) {
    PinnedString pinnedPath(env);
    if (!pinnedPath.pin(path)) {
        return -1;
    }
    RegistryKey key;
    DWORD disposition = 0;
    LSTATUS status = createKey(handleFromJava<HKEY>(root), pinnedPath.get(), key, &disposition, view);
    pinnedPath.release();
    if (status != ERROR_SUCCESS) {
        return static_cast<jint>(status);
    }
    key.reset();
    // An existing key is left as it was, and said so.
    if (disposition == REG_OPENED_EXISTING_KEY) {
        raiseRegistryException(env, "Attempted to create existing key");
    }
    return 0;
}

} // namespace
} // namespace orviwin

JNIEXPORT jboolean JNICALL Java_com_orvi_nalt_pemra_common_win32_Registry_keyExists(JNIEnv* env, jclass, jint root,
                                                                                    jstring path) {
    return keyExistsIn(env, root, path, 0);
}

JNIEXPORT jint JNICALL Java_com_orvi_nalt_pemra_common_win32_Registry_keyCreate(JNIEnv* env, jclass, jint root,
                                                                                jstring path) {
    return keyCreateIn(env, root, path, 0);
}

JNIEXPORT jint JNICALL Java_com_orvi_nalt_pemra_common_win32_Registry_keyDelete(JNIEnv* env, jclass, jint root,
                                                                                jstring path, jboolean broadcast) {
    PinnedString pinnedPath(env);
    if (!pinnedPath.pin(path)) {
        return -1;
    }
    // A path of nothing but separators names the root itself: deleting it would
    // wipe everything below, all of HKEY_CURRENT_USER for one empty string.
    const Text* levels = pinnedPath.get();
    // Skips the leading backslashes and looks at what follows. "" and "\\" both end there and
    // count as the root; "Software\\X" stops at the S and does not.
    const bool namesRoot = levels[textSpan(levels, TEXT("\\"))] == 0;
    // The refusal is given an error code of its own, so it takes the same way out as a failed
    // deletion: path released, exception raised, code returned.
    LSTATUS status = namesRoot ? ERROR_INVALID_PARAMETER : deleteTree(handleFromJava<HKEY>(root), levels);
    pinnedPath.release();
    if (status != ERROR_SUCCESS) {
        raiseRegistryException(env, "Could not delete registry key");
    }
    // Also after a failed deletion: part of the tree may be gone (not after a
    // refusal, which changed nothing).
    if (!namesRoot && flagFromJava(broadcast)) {
        broadcastEnvironmentChange();
    }
    return static_cast<jint>(status);
}

JNIEXPORT jboolean JNICALL Java_com_orvi_nalt_pemra_common_win32_Registry_keyHasSubKeys(JNIEnv* env, jclass,
                                                                                        jint root, jstring path) {
    RegistryKey key;
    // Unless the key was really opened there is nothing to count, and the answer is false.
    if (openNamedKey(env, root, path, KEY_READ, key) != Opening::Opened) {
        return JNI_FALSE;
    }
    DWORD subKeys = 0;
    // Only the number of direct subkeys is asked for; the null arguments tell the system to leave
    // out the rest.
    LSTATUS status = RegQueryInfoKey(key.get(), nullptr, nullptr, nullptr, &subKeys, nullptr, nullptr, nullptr,
                                      nullptr, nullptr, nullptr, nullptr);
    // Closed before the status is looked at, so the error path does not leak the handle.
    key.reset();
    if (status != ERROR_SUCCESS) {
        raiseRegistryException(env, "Error counting registry subkeys");
        return JNI_FALSE;
    }
    return subKeys > 0 ? JNI_TRUE : JNI_FALSE;
}

JNIEXPORT jboolean JNICALL Java_com_orvi_nalt_pemra_common_win32_Registry_keyHasValues(JNIEnv* env, jclass, jint root,
                                                                                       jstring path) {
    RegistryKey key;
    if (openNamedKey(env, root, path, KEY_READ, key) != Opening::Opened) {
        return JNI_FALSE;
    }
    DWORD values = 0;
    // The same query as in keyHasSubKeys, but with the pointer in eighth place, where the system
    // puts the number of values. Mixing up the positions would still compile, since both counts
    // are DWORDs.
    LSTATUS status = RegQueryInfoKey(key.get(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &values,
                                      nullptr, nullptr, nullptr, nullptr);
    key.reset();
    if (status != ERROR_SUCCESS) {
        raiseRegistryException(env, "Error counting registry values");
        return JNI_FALSE;
    }
    return values > 0 ? JNI_TRUE : JNI_FALSE;
}

JNIEXPORT jint JNICALL Java_com_orvi_nalt_pemra_common_win32_Registry_broadcastUpdate(JNIEnv*, jclass) {
    // Non-zero means the broadcast went through; the result is narrowed to the 32 bits of a jint.
    return static_cast<jint>(broadcastEnvironmentChange());
}

// ---- The key methods in a chosen view ----

JNIEXPORT jboolean JNICALL Java_com_orvi_nalt_pemra_common_win32_Registry_keyExistsView(JNIEnv* env, jclass,
                                                                                        jint root, jstring path,
                                                                                        jint view) {
    return checkView(env, view) ? keyExistsIn(env, root, path, view) : JNI_FALSE;
}

JNIEXPORT jint JNICALL Java_com_orvi_nalt_pemra_common_win32_Registry_keyCreateView(JNIEnv* env, jclass, jint root,
                                                                                    jstring path, jint view) {
    return checkView(env, view) ? keyCreateIn(env, root, path, view) : -1;
}

JNIEXPORT jint JNICALL Java_com_orvi_nalt_pemra_common_win32_Registry_keyDeleteView(JNIEnv* env, jclass, jint root,
                                                                                    jstring path, jboolean broadcast,
                                                                                    jint view) {
    // 1. The view, then the path.
    if (!checkView(env, view)) {
        return -1;
    }
    PinnedString pinnedPath(env);
    if (!pinnedPath.pin(path)) {
        return -1;
    }
    // 2. Delete the tree in the view; a path that names the root is refused.
    const bool refused = namesRoot(pinnedPath.get());
    LSTATUS status =
        refused ? ERROR_INVALID_PARAMETER : deleteTreeInView(handleFromJava<HKEY>(root), pinnedPath.get(), view);
    pinnedPath.release();
    if (status != ERROR_SUCCESS) {
        raiseRegistryException(env, "Could not delete registry key");
    }
    // 3. The broadcast follows a failed deletion too (part of the tree may be gone), not a refusal.
    if (!refused && flagFromJava(broadcast)) {
        broadcastEnvironmentChange();
    }
    return static_cast<jint>(status);
}
