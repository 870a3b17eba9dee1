// The Registry natives that list a key's subkeys and values.
#include "bridge/bridge.h"
#include "bridge/owner.h"
#include "bridge/raise.h"
#include "com_orvi_nalt_pemra_common_win32_Registry.h"
#include "registry/registry.h"

namespace orviwin {
namespace {

// A key that changes under a listing is listed again, this many times at most.
constexpr int listingAttempts = 8;

// The longest name a listing asks for room for: value names hold at most
// 16383 characters, key names 255; in the default build a character may take
// two bytes of the ANSI code page.
constexpr DWORD longestListedName = 16384 * 2;

enum class Listing { Listed, Failed, KeptChanging };

// The names (each ended by its NUL) and, for values, the types, in the order
// Windows lists them.
struct Names {
    Growing<Text> text;
    Growing<DWORD> types;
    size_t count = 0;
};

struct KeyState {
    DWORD subKeys = 0;
    DWORD longestSubKey = 0;
    DWORD values = 0;
    DWORD longestValueName = 0;
    FILETIME written{};
};

LSTATUS keyState(HKEY key, KeyState& state) {
    return RegQueryInfoKey(key, nullptr, nullptr, nullptr, &state.subKeys, &state.longestSubKey, nullptr,
                           &state.values, &state.longestValueName, nullptr, nullptr, &state.written);
}

bool sameState(const KeyState& a, const KeyState& b) {
    return a.subKeys == b.subKeys && a.values == b.values &&
           a.written.dwLowDateTime == b.written.dwLowDateTime && a.written.dwHighDateTime == b.written.dwHighDateTime;
}

// One listing by index, checked against the key's count and last-write time
// before and after: Windows lists by position, so a name added or removed
// meanwhile would show as a doubled entry or a hole. A name longer than the
// room asked for is listed again with more room.
Listing listNames(HKEY key, bool values, Names& names) {
    DWORD room = 0;
    for (int attempt = 0; attempt < listingAttempts; ++attempt) {
        KeyState before;
        if (keyState(key, before) != ERROR_SUCCESS) {
            return Listing::Failed;
        }
        const DWORD longest = (values ? before.longestValueName : before.longestSubKey) + 1;
        room = longest > room ? longest : room;
        MallocBuffer name;
        if (!allocate(name, static_cast<size_t>(room) * sizeof(Text))) {
            return Listing::Failed;
        }
        names.text.clear();
        names.types.clear();
        names.count = 0;
        bool whole = true;
        for (DWORD index = 0;; ++index) {
            DWORD length = room;
            DWORD type = 0;
            LSTATUS status =
                values ? RegEnumValue(key, index, textIn(name.get()), &length, nullptr, &type, nullptr, nullptr)
                       : RegEnumKeyEx(key, index, textIn(name.get()), &length, nullptr, nullptr, nullptr, nullptr);
            if (status == ERROR_NO_MORE_ITEMS) {
                break;
            }
            if (status == ERROR_MORE_DATA && room < longestListedName) {
                room = room * 2 < longestListedName ? room * 2 : longestListedName;
                whole = false;
                break;
            }
            if (status != ERROR_SUCCESS || length >= room) {
                return Listing::Failed;
            }
            const Text end = 0;
            if (!names.text.append(textIn(name.get()), length) || !names.text.append(end) ||
                !names.types.append(type)) {
                return Listing::Failed;
            }
            ++names.count;
        }
        KeyState after;
        if (keyState(key, after) != ERROR_SUCCESS) {
            return Listing::Failed;
        }
        if (whole && sameState(before, after) && names.count == (values ? after.values : after.subKeys)) {
            return Listing::Listed;
        }
    }
    return Listing::KeptChanging;
}

// The key in the view, listed; null with a raise (ours or the JVM's) when it
// cannot be.
bool listKey(JNIEnv* env, jint root, jstring path, jint view, bool values, Names& names) {
    if (!checkView(env, view)) {
        return false;
    }
    RegistryKey key;
    if (openNamedKey(env, root, path, KEY_READ | view, key) != Opening::Opened) {
        return false;
    }
    const Listing listing = listNames(key.get(), values, names);
    key.reset();
    if (listing == Listing::Failed) {
        raiseRegistryException(env, "Error listing registry key");
        return false;
    }
    if (listing == Listing::KeptChanging) {
        raiseRegistryException(env, "Registry key changed while listing");
        return false;
    }
    return true;
}

// A String[] of the names; null with the JVM's error pending when it cannot be made.
jobjectArray namesToJava(JNIEnv* env, const Names& names) {
    jclass stringClass = env->FindClass("java/lang/String");
    if (stringClass == nullptr) {
        return nullptr;
    }
    jobjectArray array = env->NewObjectArray(static_cast<jsize>(names.count), stringClass, nullptr);
    if (array == nullptr) {
        return nullptr;
    }
    const Text* name = names.text.data();
    for (size_t index = 0; index < names.count; ++index) {
        jstring string = newJavaString(env, name);
        if (string == nullptr) {
            return nullptr;
        }
        env->SetObjectArrayElement(array, static_cast<jsize>(index), string);
        env->DeleteLocalRef(string); // a long list would outgrow the JVM's local references
        name += textLength(name) + 1;
    }
    return array;
}

} // namespace
} // namespace orviwin

using namespace orviwin;

JNIEXPORT jobjectArray JNICALL Java_com_orvi_nalt_pemra_common_win32_Registry_keyListSubKeysView(JNIEnv* env, jclass,
                                                                                                 jint root,
                                                                                                 jstring path,
                                                                                                 jint view) {
    // 1. The view; the key, opened for reading in it, and its subkeys listed whole.
    Names names;
    if (!listKey(env, root, path, view, false, names)) {
        return nullptr;
    }
    // 2. The names as Java strings.
    return namesToJava(env, names);
}

JNIEXPORT jobjectArray JNICALL Java_com_orvi_nalt_pemra_common_win32_Registry_keyListValuesView(JNIEnv* env, jclass,
                                                                                                jint root,
                                                                                                jstring path,
                                                                                                jint view) {
    // 1. The view; the key, opened for reading in it, and its values listed whole.
    Names names;
    if (!listKey(env, root, path, view, true, names)) {
        return nullptr;
    }
    // 2. The names and, beside them, the types.
    jobjectArray nameArray = namesToJava(env, names);
    if (nameArray == nullptr) {
        return nullptr;
    }
    jintArray typeArray = env->NewIntArray(static_cast<jsize>(names.count));
    if (typeArray == nullptr) {
        return nullptr;
    }
    // DWORD and jint have the same size and the types are small numbers.
    static_assert(sizeof(DWORD) == sizeof(jint), "a type fits a jint");
    env->SetIntArrayRegion(typeArray, 0, static_cast<jsize>(names.count),
                           reinterpret_cast<const jint*>(names.types.data()));
    jclass objectClass = env->FindClass("java/lang/Object");
    if (objectClass == nullptr) {
        return nullptr;
    }
    jobjectArray pair = env->NewObjectArray(2, objectClass, nullptr);
    if (pair == nullptr) {
        return nullptr;
    }
    env->SetObjectArrayElement(pair, 0, nameArray);
    env->SetObjectArrayElement(pair, 1, typeArray);
    return pair;
}
