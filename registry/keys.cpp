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

} // namespace orviwin

using namespace orviwin;

JNIEXPORT jboolean JNICALL Java_com_orvi_nalt_pemra_common_win32_Registry_keyExists(JNIEnv* env, jclass, jint root,
                                                                                    jstring path) {
    PinnedString pinnedPath(env);
    if (!pinnedPath.pin(path)) {
        // A path that cannot be pinned gets the same answer as a missing key.
        return JNI_FALSE;
    }
    RegistryKey key;
    // Any failure, lack of access included, just means "not there" to the caller.
    bool exists = openKey(handleFromJava<HKEY>(root), pinnedPath.get(), KEY_READ, key) == ERROR_SUCCESS;
    key.reset();
    pinnedPath.release();
    return exists ? JNI_TRUE : JNI_FALSE;
}

// Returns -1 if the path cannot be pinned, the system's error code if creation fails, and 0
// otherwise. Only an existing key raises an exception; other failures are reported by the code
// alone, unlike in keyDelete.
JNIEXPORT jint JNICALL Java_com_orvi_nalt_pemra_common_win32_Registry_keyCreate(JNIEnv* env, jclass, jint root,
                                                                                jstring path) {
    PinnedString pinnedPath(env);
    if (!pinnedPath.pin(path)) {
        return -1;
    }
    RegistryKey key;
    DWORD disposition = 0;
    LSTATUS status = createKey(handleFromJava<HKEY>(root), pinnedPath.get(), key, &disposition);
    pinnedPath.release();
    if (status != ERROR_SUCCESS) {
        return static_cast<jint>(status);
    }
    // Only the key's existence was wanted, so the handle is closed at once.
    key.reset();
    // Creating a key that is already there succeeds and merely opens it, so the disposition is the
    // only sign. The 0 returned afterwards does not reach the Java caller, who gets the exception
    // instead.
    if (disposition == REG_OPENED_EXISTING_KEY) {
        raiseRegistryException(env, "Attempted to create existing key");
    }
    return 0;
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
