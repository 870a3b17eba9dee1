// The Registry natives on one named value of a key.
#include "bridge/bridge.h"
#include "bridge/raise.h"
#include "com_orvi_nalt_pemra_common_win32_Registry.h"
#include "registry/registry.h"

#include <cstdint>
#include <cstring>

using orviwin::Buffer;
using orviwin::PinnedArray;
using orviwin::PinnedString;
using orviwin::RegistryKey;

namespace {

// Expansion is retried when the environment grew between the sizing call and
// the copy; a few rounds settle any ordinary change.
constexpr int expansionAttempts = 4;

// Whether the value passes the class test against the expected class. A null
// value fails without reaching JNI; valueClass receives the value's class.
bool isInstance(JNIEnv* env, jobject value, jclass expected, jclass* valueClass) {
    if (value == nullptr) {
        return false;
    }
    *valueClass = env->GetObjectClass(value);
    return (env->IsAssignableFrom(*valueClass, expected) & 0xFF) != 0;
}

} // namespace

JNIEXPORT jboolean JNICALL Java_com_orvi_nalt_pemra_common_win32_Registry_keyHasValue(JNIEnv* env, jclass, jint root,
                                                                                      jstring path, jstring name) {
    if (name == nullptr || path == nullptr) {
        return JNI_FALSE;
    }
    RegistryKey key;
    if (orviwin::openForReading(env, root, path, key) != orviwin::ReadOpen::Opened) {
        return JNI_FALSE;
    }
    PinnedString pinnedName(env);
    if (!pinnedName.pin(name)) {
        return JNI_FALSE;
    }
    LSTATUS status = orviwin::queryValue(key.get(), pinnedName.get(), nullptr, nullptr, nullptr);
    pinnedName.release();
    key.close();
    return status == ERROR_SUCCESS ? JNI_TRUE : JNI_FALSE;
}

JNIEXPORT jint JNICALL Java_com_orvi_nalt_pemra_common_win32_Registry_keyGetValueType(JNIEnv* env, jclass, jint root,
                                                                                      jstring path, jstring name) {
    if (name == nullptr || path == nullptr) {
        return -1;
    }
    RegistryKey key;
    switch (orviwin::openForReading(env, root, path, key)) {
    case orviwin::ReadOpen::NotPinned:
        return -1;
    case orviwin::ReadOpen::Failed:
        return 0;
    case orviwin::ReadOpen::Opened:
        break;
    }
    PinnedString pinnedName(env);
    if (!pinnedName.pin(name)) {
        return -1;
    }
    DWORD type = 0;
    DWORD size = 0;
    LSTATUS status = orviwin::queryValue(key.get(), pinnedName.get(), &type, nullptr, &size);
    key.close();
    pinnedName.release();
    if (status != ERROR_SUCCESS) {
        orviwin::raiseRegistryException(env, "Error retreiving registry value");
        return 0;
    }
    return static_cast<jint>(type);
}

JNIEXPORT jobject JNICALL Java_com_orvi_nalt_pemra_common_win32_Registry_keyGetValue(JNIEnv* env, jclass, jint root,
                                                                                     jstring path, jstring name) {
    if (name == nullptr || path == nullptr) {
        return nullptr;
    }
    RegistryKey key;
    if (orviwin::openForReading(env, root, path, key) != orviwin::ReadOpen::Opened) {
        return nullptr;
    }
    PinnedString pinnedName(env);
    if (!pinnedName.pin(name)) {
        return nullptr;
    }
    DWORD type = 0;
    DWORD size = 0;
    LSTATUS status = orviwin::queryValue(key.get(), pinnedName.get(), &type, nullptr, &size);
    if (status != ERROR_SUCCESS) {
        key.close();
        pinnedName.release();
        orviwin::raiseRegistryException(env, "Error retreiving registry value");
        return nullptr;
    }
    // One byte beyond the stored size, never handed to the registry: text
    // stored without its NUL is ended there instead of running past the data.
    Buffer data;
    if (!data.allocate(static_cast<size_t>(size) + 1)) {
        key.close();
        pinnedName.release();
        orviwin::raiseRegistryException(env, "Error retreiving registry value");
        return nullptr;
    }
    status = orviwin::queryValue(key.get(), pinnedName.get(), &type, reinterpret_cast<BYTE*>(data.get()), &size);
    if (status != ERROR_SUCCESS) {
        // A value that grew since the first query is reported, not retried.
        data.release();
        key.close();
        pinnedName.release();
        orviwin::raiseRegistryException(env, "Error retreiving registry value");
        return nullptr;
    }
    key.close();
    pinnedName.release();

    jobject result = nullptr;
    Buffer expanded;
    switch (type) {
    case REG_NONE:
    case REG_BINARY: {
        jbyteArray array = env->NewByteArray(static_cast<jsize>(size));
        if (array != nullptr) {
            env->SetByteArrayRegion(array, 0, static_cast<jsize>(size), reinterpret_cast<const jbyte*>(data.get()));
            result = array;
        }
        break;
    }
    case REG_SZ:
        data.get()[size] = '\0';
        result = env->NewStringUTF(data.get());
        break;
    case REG_EXPAND_SZ: {
        data.get()[size] = '\0';
        DWORD needed = ExpandEnvironmentStringsA(data.get(), nullptr, 0);
        bool done = false;
        for (int attempt = 0; attempt < expansionAttempts && needed != 0; ++attempt) {
            // One byte beyond the reported size keeps the text ended whatever comes back.
            if (!expanded.allocate(static_cast<size_t>(needed) + 1)) {
                break;
            }
            expanded.get()[needed] = '\0';
            DWORD written = ExpandEnvironmentStringsA(data.get(), expanded.get(), needed);
            if (written != 0 && written <= needed) {
                done = true;
                break;
            }
            // The environment changed in between: size the buffer anew.
            needed = written;
        }
        if (done) {
            result = env->NewStringUTF(expanded.get());
        } else {
            orviwin::raiseRegistryException(env, "Error expanding registry strings");
        }
        break;
    }
    case REG_DWORD:
    case REG_DWORD_BIG_ENDIAN: {
        // A number stored with fewer than four bytes is malformed: reported, not invented.
        if (size < sizeof(int32_t)) {
            orviwin::raiseRegistryException(env, "Error retreiving registry value");
            break;
        }
        int32_t number = 0;
        std::memcpy(&number, data.get(), sizeof number); // little-endian for both types, as stored
        jclass integerClass = env->FindClass("java/lang/Integer");
        if (integerClass == nullptr) {
            break;
        }
        jmethodID constructor = env->GetMethodID(integerClass, "<init>", "(I)V");
        if (constructor == nullptr) {
            break;
        }
        result = env->NewObject(integerClass, constructor, static_cast<jint>(number));
        break;
    }
    default:
        orviwin::raiseRegistryException(env, "Unsupported data type");
        break;
    }
    data.release();
    expanded.release();
    return result;
}

JNIEXPORT void JNICALL Java_com_orvi_nalt_pemra_common_win32_Registry_keySetValue(JNIEnv* env, jclass, jint root,
                                                                                  jstring path, jstring name,
                                                                                  jint type, jobject value,
                                                                                  jboolean broadcast) {
    if (name == nullptr || path == nullptr) {
        return;
    }
    PinnedString pinnedPath(env);
    if (!pinnedPath.pin(path)) {
        return;
    }
    RegistryKey key;
    LSTATUS status = key.open(orviwin::handleFromJava<HKEY>(root), pinnedPath.get(), KEY_ALL_ACCESS);
    pinnedPath.release();
    if (status != ERROR_SUCCESS) {
        orviwin::raiseRegistryException(env, "Error opening registry key");
        return;
    }
    PinnedString pinnedName(env);
    if (!pinnedName.pin(name)) {
        return;
    }

    // A class, method or pin that the JVM cannot provide leaves its own error
    // pending; the branch then ends without a raise of ours.
    const DWORD valueType = static_cast<DWORD>(type);
    jclass valueClass = nullptr;
    switch (valueType) {
    case REG_NONE:
    case REG_BINARY: {
        jclass expected = env->FindClass("[B");
        if (expected == nullptr) {
            break;
        }
        if (!isInstance(env, value, expected, &valueClass)) {
            orviwin::raiseRegistryException(env, "Incompatible data types");
            break;
        }
        PinnedArray elements(env);
        if (!elements.pin(static_cast<jbyteArray>(value))) {
            break;
        }
        const jsize count = elements.length();
        status = orviwin::setValue(key.get(), pinnedName.get(), valueType,
                                reinterpret_cast<const BYTE*>(elements.get()), static_cast<DWORD>(count));
        if (status != ERROR_SUCCESS) {
            orviwin::raiseRegistryException(env, "Error setting registry value (REG_NONE/REG_BINARY)");
        }
        elements.release();
        break;
    }
    case REG_SZ:
    case REG_EXPAND_SZ: {
        jclass expected = env->FindClass("java/lang/String");
        if (expected == nullptr) {
            break;
        }
        if (!isInstance(env, value, expected, &valueClass)) {
            orviwin::raiseRegistryException(env, "Incompatible data types");
            break;
        }
        PinnedString text(env);
        if (!text.pin(static_cast<jstring>(value))) {
            break;
        }
        // Modified UTF-8 holds no NUL byte of its own, so this is the string's
        // UTF length; one more stores the terminating NUL.
        const DWORD count = static_cast<DWORD>(std::strlen(text.get()) + 1);
        status = orviwin::setValue(key.get(), pinnedName.get(), valueType, reinterpret_cast<const BYTE*>(text.get()),
                                count);
        if (status != ERROR_SUCCESS) {
            orviwin::raiseSystemError(env, static_cast<DWORD>(status));
        }
        text.release();
        break;
    }
    case REG_DWORD:
    case REG_DWORD_BIG_ENDIAN: {
        jclass expected = env->FindClass("java/lang/Integer");
        if (expected == nullptr) {
            break;
        }
        if (!isInstance(env, value, expected, &valueClass)) {
            orviwin::raiseRegistryException(env, "Incompatible data types");
            break;
        }
        jmethodID intValue = env->GetMethodID(valueClass, "intValue", "()I");
        if (intValue == nullptr) {
            break;
        }
        const int32_t number = static_cast<int32_t>(env->CallIntMethod(value, intValue));
        BYTE bytes[sizeof number];
        std::memcpy(bytes, &number, sizeof number); // little-endian for both types
        status = orviwin::setValue(key.get(), pinnedName.get(), valueType, bytes, sizeof bytes);
        if (status != ERROR_SUCCESS) {
            orviwin::raiseRegistryException(env, "Error setting registry value (REG_DWORD/REG_DWORD_BIG_ENDIAN)");
        }
        break;
    }
    case REG_MULTI_SZ:
        orviwin::raiseRegistryException(env, "Not implemented");
        break;
    default:
        orviwin::raiseRegistryException(env, "Unsupported value type");
        break;
    }
    pinnedName.release();
    // After every outcome above, a raise included.
    if (orviwin::flagFromJava(broadcast)) {
        orviwin::broadcastEnvironmentChange();
    }
    key.close();
}

JNIEXPORT void JNICALL Java_com_orvi_nalt_pemra_common_win32_Registry_keyDeleteValue(JNIEnv* env, jclass, jint root,
                                                                                     jstring path, jstring name,
                                                                                     jboolean broadcast) {
    if (name == nullptr || path == nullptr) {
        return;
    }
    PinnedString pinnedPath(env);
    if (!pinnedPath.pin(path)) {
        return;
    }
    RegistryKey key;
    LSTATUS status = key.open(orviwin::handleFromJava<HKEY>(root), pinnedPath.get(), KEY_ALL_ACCESS);
    pinnedPath.release();
    if (status != ERROR_SUCCESS) {
        orviwin::raiseRegistryException(env, "Error opening registry key");
        return;
    }
    PinnedString pinnedName(env);
    if (!pinnedName.pin(name)) {
        return;
    }
    status = orviwin::deleteValue(key.get(), pinnedName.get());
    pinnedName.release();
    if (status != ERROR_SUCCESS) {
        orviwin::raiseRegistryException(env, "Error deleting registry key value");
    }
    if (orviwin::flagFromJava(broadcast)) {
        orviwin::broadcastEnvironmentChange();
    }
    key.close();
}
