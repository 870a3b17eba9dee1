// The Registry natives on one named value of a key.
#include "bridge/bridge.h"
#include "bridge/owner.h"
#include "bridge/raise.h"
#include "com_orvi_nalt_pemra_common_win32_Registry.h"
#include "registry/registry.h"

#include <cstdint>
#include <cstring>

namespace orviwin {
namespace {

// Expansion is retried when the environment grew between the sizing call and
// the copy; a few rounds settle any ordinary change.
constexpr int expansionAttempts = 4;

// A value as the registry stores it: its type and its bytes, with one byte
// beyond the stored size that the registry never sees, so that text stored
// without its NUL is ended there instead of running past the data.
struct StoredValue {
    DWORD type = 0;
    DWORD size = 0;
    Block data;
};

// The two queries of a read: type and size, then the bytes. A value that grew
// in between is reported, not retried.
bool readStoredValue(HKEY key, const char* name, StoredValue& value) {
    if (queryValue(key, name, &value.type, nullptr, &value.size) != ERROR_SUCCESS) {
        return false;
    }
    if (!allocate(value.data, static_cast<size_t>(value.size) + 1)) {
        return false;
    }
    if (queryValue(key, name, &value.type, reinterpret_cast<BYTE*>(value.data.get()), &value.size) != ERROR_SUCCESS) {
        value.data.reset();
        return false;
    }
    value.data.get()[value.size] = '\0';
    return true;
}

// The readers: each turns the stored bytes of its types into the Java value,
// or gives null with a raise of ours or the JVM's own error pending.

jobject readBytes(JNIEnv* env, const StoredValue& value) {
    jbyteArray array = env->NewByteArray(static_cast<jsize>(value.size));
    if (array == nullptr) {
        return nullptr;
    }
    env->SetByteArrayRegion(array, 0, static_cast<jsize>(value.size), reinterpret_cast<const jbyte*>(value.data.get()));
    return array;
}

jobject readText(JNIEnv* env, const StoredValue& value) {
    return env->NewStringUTF(value.data.get());
}

// The text with the calling process's environment references replaced; false
// when the system cannot expand it or the environment keeps changing under it.
bool expand(const char* text, Block& expanded) {
    DWORD needed = ExpandEnvironmentStringsA(text, nullptr, 0);
    for (int attempt = 0; attempt < expansionAttempts && needed != 0; ++attempt) {
        // One byte beyond the reported size keeps the text ended whatever comes back.
        if (!allocate(expanded, static_cast<size_t>(needed) + 1)) {
            return false;
        }
        expanded.get()[needed] = '\0';
        DWORD written = ExpandEnvironmentStringsA(text, expanded.get(), needed);
        if (written != 0 && written <= needed) {
            return true;
        }
        // The environment changed in between: size the buffer anew.
        needed = written;
    }
    return false;
}

jobject readExpandedText(JNIEnv* env, const StoredValue& value) {
    Block expanded;
    if (!expand(value.data.get(), expanded)) {
        raiseRegistryException(env, "Error expanding registry strings");
        return nullptr;
    }
    return env->NewStringUTF(expanded.get());
}

jobject readNumber(JNIEnv* env, const StoredValue& value) {
    // A number stored with fewer than four bytes is malformed: reported, not invented.
    int32_t number = 0;
    if (value.size < sizeof number) {
        raiseRegistryException(env, "Error retreiving registry value");
        return nullptr;
    }
    std::memcpy(&number, value.data.get(), sizeof number); // little-endian for both types, as stored
    jclass integerClass = env->FindClass("java/lang/Integer");
    if (integerClass == nullptr) {
        return nullptr;
    }
    jmethodID constructor = env->GetMethodID(integerClass, "<init>", "(I)V");
    if (constructor == nullptr) {
        return nullptr;
    }
    return env->NewObject(integerClass, constructor, static_cast<jint>(number));
}

jobject readValue(JNIEnv* env, const StoredValue& value) {
    switch (value.type) {
    case REG_NONE:
    case REG_BINARY:
        return readBytes(env, value);
    case REG_SZ:
        return readText(env, value);
    case REG_EXPAND_SZ:
        return readExpandedText(env, value);
    case REG_DWORD:
    case REG_DWORD_BIG_ENDIAN:
        return readNumber(env, value);
    default:
        raiseRegistryException(env, "Unsupported data type");
        return nullptr;
    }
}

// What a writer leaves to be raised: nothing (written, or the JVM's own error
// is pending), a fixed message, or else the system's text for a failed status.
struct Written {
    LSTATUS status = ERROR_SUCCESS;
    const char* message = nullptr;
};

const Written incompatible{ERROR_SUCCESS, "Incompatible data types"};

void raiseWritten(JNIEnv* env, const Written& written) {
    if (written.message != nullptr) {
        raiseRegistryException(env, written.message);
    } else if (written.status != ERROR_SUCCESS) {
        raiseSystemError(env, static_cast<DWORD>(written.status));
    }
}

// Whether the value passes the class test against the class named. A null
// value fails without reaching JNI; valueClass receives the value's class.
enum class ClassTest { JvmError, Fails, Passes };
ClassTest testClass(JNIEnv* env, jobject value, const char* expectedName, jclass* valueClass) {
    jclass expected = env->FindClass(expectedName);
    if (expected == nullptr) {
        return ClassTest::JvmError;
    }
    if (value == nullptr) {
        return ClassTest::Fails;
    }
    *valueClass = env->GetObjectClass(value);
    return (env->IsAssignableFrom(*valueClass, expected) & 0xFF) != 0 ? ClassTest::Passes : ClassTest::Fails;
}

// The writers: each checks the value's class for its types and stores it. A
// class, method or pin that the JVM cannot provide leaves its own error pending.

Written writeBytes(JNIEnv* env, HKEY key, const char* name, DWORD type, jobject value) {
    jclass valueClass = nullptr;
    switch (testClass(env, value, "[B", &valueClass)) {
    case ClassTest::JvmError:
        return {};
    case ClassTest::Fails:
        return incompatible;
    case ClassTest::Passes:
        break;
    }
    PinnedArray elements(env);
    if (!elements.pin(static_cast<jbyteArray>(value))) {
        return {};
    }
    const jsize count = elements.length();
    LSTATUS status =
        setValue(key, name, type, reinterpret_cast<const BYTE*>(elements.get()), static_cast<DWORD>(count));
    elements.release();
    if (status != ERROR_SUCCESS) {
        return {status, "Error setting registry value (REG_NONE/REG_BINARY)"};
    }
    return {};
}

Written writeText(JNIEnv* env, HKEY key, const char* name, DWORD type, jobject value) {
    jclass valueClass = nullptr;
    switch (testClass(env, value, "java/lang/String", &valueClass)) {
    case ClassTest::JvmError:
        return {};
    case ClassTest::Fails:
        return incompatible;
    case ClassTest::Passes:
        break;
    }
    PinnedString text(env);
    if (!text.pin(static_cast<jstring>(value))) {
        return {};
    }
    // Modified UTF-8 holds no NUL byte of its own, so this is the string's
    // UTF length; one more stores the terminating NUL.
    const DWORD count = static_cast<DWORD>(std::strlen(text.get()) + 1);
    LSTATUS status = setValue(key, name, type, reinterpret_cast<const BYTE*>(text.get()), count);
    text.release();
    // The message is the system's own text for the status.
    return {status, nullptr};
}

Written writeNumber(JNIEnv* env, HKEY key, const char* name, DWORD type, jobject value) {
    jclass valueClass = nullptr;
    switch (testClass(env, value, "java/lang/Integer", &valueClass)) {
    case ClassTest::JvmError:
        return {};
    case ClassTest::Fails:
        return incompatible;
    case ClassTest::Passes:
        break;
    }
    jmethodID intValue = env->GetMethodID(valueClass, "intValue", "()I");
    if (intValue == nullptr) {
        return {};
    }
    const int32_t number = static_cast<int32_t>(env->CallIntMethod(value, intValue));
    BYTE bytes[sizeof number];
    std::memcpy(bytes, &number, sizeof number); // little-endian for both types
    LSTATUS status = setValue(key, name, type, bytes, sizeof bytes);
    if (status != ERROR_SUCCESS) {
        return {status, "Error setting registry value (REG_DWORD/REG_DWORD_BIG_ENDIAN)"};
    }
    return {};
}

// The type is compared as an unsigned number, so negative ones are unsupported.
Written writeValue(JNIEnv* env, HKEY key, const char* name, jint type, jobject value) {
    const DWORD valueType = static_cast<DWORD>(type);
    switch (valueType) {
    case REG_NONE:
    case REG_BINARY:
        return writeBytes(env, key, name, valueType, value);
    case REG_SZ:
    case REG_EXPAND_SZ:
        return writeText(env, key, name, valueType, value);
    case REG_DWORD:
    case REG_DWORD_BIG_ENDIAN:
        return writeNumber(env, key, name, valueType, value);
    case REG_MULTI_SZ:
        return {ERROR_SUCCESS, "Not implemented"};
    default:
        return {ERROR_SUCCESS, "Unsupported value type"};
    }
}

} // namespace
} // namespace orviwin

using namespace orviwin;

JNIEXPORT jboolean JNICALL Java_com_orvi_nalt_pemra_common_win32_Registry_keyHasValue(JNIEnv* env, jclass, jint root,
                                                                                      jstring path, jstring name) {
    // 1. Null arguments end the call at once.
    if (name == nullptr || path == nullptr) {
        return JNI_FALSE;
    }
    // 2. The key, opened for reading, and the value name.
    RegistryKey key;
    if (openNamedKey(env, root, path, KEY_READ, key) != KeyOpening::Opened) {
        return JNI_FALSE;
    }
    PinnedString pinnedName(env);
    if (!pinnedName.pin(name)) {
        return JNI_FALSE;
    }
    // 3. Ask for the value; a missing one is no error.
    LSTATUS status = queryValue(key.get(), pinnedName.get(), nullptr, nullptr, nullptr);
    pinnedName.release();
    key.reset();
    return status == ERROR_SUCCESS ? JNI_TRUE : JNI_FALSE;
}

JNIEXPORT jint JNICALL Java_com_orvi_nalt_pemra_common_win32_Registry_keyGetValueType(JNIEnv* env, jclass, jint root,
                                                                                      jstring path, jstring name) {
    // 1. Null arguments end the call at once.
    if (name == nullptr || path == nullptr) {
        return -1;
    }
    // 2. The key, opened for reading, and the value name.
    RegistryKey key;
    switch (openNamedKey(env, root, path, KEY_READ, key)) {
    case KeyOpening::NotPinned:
        return -1;
    case KeyOpening::Failed:
        return 0;
    case KeyOpening::Opened:
        break;
    }
    PinnedString pinnedName(env);
    if (!pinnedName.pin(name)) {
        return -1;
    }
    // 3. Ask for the stored type.
    DWORD type = 0;
    DWORD size = 0;
    LSTATUS status = queryValue(key.get(), pinnedName.get(), &type, nullptr, &size);
    key.reset();
    pinnedName.release();
    if (status != ERROR_SUCCESS) {
        raiseRegistryException(env, "Error retreiving registry value");
        return 0;
    }
    return static_cast<jint>(type);
}

JNIEXPORT jobject JNICALL Java_com_orvi_nalt_pemra_common_win32_Registry_keyGetValue(JNIEnv* env, jclass, jint root,
                                                                                     jstring path, jstring name) {
    // 1. Null arguments end the call at once.
    if (name == nullptr || path == nullptr) {
        return nullptr;
    }
    // 2. The key, opened for reading, and the value name.
    RegistryKey key;
    if (openNamedKey(env, root, path, KEY_READ, key) != KeyOpening::Opened) {
        return nullptr;
    }
    PinnedString pinnedName(env);
    if (!pinnedName.pin(name)) {
        return nullptr;
    }
    // 3. The stored type and bytes. The key and the name are given up before
    // any Java object is made.
    StoredValue stored;
    const bool read = readStoredValue(key.get(), pinnedName.get(), stored);
    key.reset();
    pinnedName.release();
    if (!read) {
        raiseRegistryException(env, "Error retreiving registry value");
        return nullptr;
    }
    // 4. The Java value for the stored type.
    return readValue(env, stored);
}

JNIEXPORT void JNICALL Java_com_orvi_nalt_pemra_common_win32_Registry_keySetValue(JNIEnv* env, jclass, jint root,
                                                                                  jstring path, jstring name,
                                                                                  jint type, jobject value,
                                                                                  jboolean broadcast) {
    // 1. Null arguments end the call at once.
    if (name == nullptr || path == nullptr) {
        return;
    }
    // 2. The key, opened for writing, and the value name.
    RegistryKey key;
    if (openNamedKey(env, root, path, KEY_ALL_ACCESS, key) != KeyOpening::Opened) {
        return;
    }
    PinnedString pinnedName(env);
    if (!pinnedName.pin(name)) {
        return;
    }
    // 3. Store the value by its type, and raise what went wrong.
    raiseWritten(env, writeValue(env, key.get(), pinnedName.get(), type, value));
    pinnedName.release();
    // 4. The broadcast follows every outcome of the write, a raise included.
    if (flagFromJava(broadcast)) {
        broadcastEnvironmentChange();
    }
    key.reset();
}

JNIEXPORT void JNICALL Java_com_orvi_nalt_pemra_common_win32_Registry_keyDeleteValue(JNIEnv* env, jclass, jint root,
                                                                                     jstring path, jstring name,
                                                                                     jboolean broadcast) {
    // 1. Null arguments end the call at once.
    if (name == nullptr || path == nullptr) {
        return;
    }
    // 2. The key, opened for writing, and the value name.
    RegistryKey key;
    if (openNamedKey(env, root, path, KEY_ALL_ACCESS, key) != KeyOpening::Opened) {
        return;
    }
    PinnedString pinnedName(env);
    if (!pinnedName.pin(name)) {
        return;
    }
    // 3. Delete the value.
    LSTATUS status = deleteValue(key.get(), pinnedName.get());
    pinnedName.release();
    if (status != ERROR_SUCCESS) {
        raiseRegistryException(env, "Error deleting registry key value");
    }
    // 4. The broadcast follows a failed deletion too.
    if (flagFromJava(broadcast)) {
        broadcastEnvironmentChange();
    }
    key.reset();
}
