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

// The system expands at most this many units of text into at most this many
// units, and reports success for what it cut: a longer text is read as its
// start (the ANSI function faults on it), a longer expansion comes back cut.
constexpr size_t longestExpansion = 32766;

// A growing value is queried again at its new size; a few rounds settle any
// ordinary writer.
constexpr int valueAttempts = 4;

} // namespace

bool readStoredValue(HKEY key, const Text* name, StoredValue& value) {
    // One query into the room kept in the value itself.
    value.data = value.inlineData;
    value.size = StoredValue::inlineBytes;
    LSTATUS status = queryValue(key, name, &value.type, reinterpret_cast<BYTE*>(value.data), &value.size);
    // Only a value larger than that room takes a block of the size the
    // system reports, and is queried again.
    for (int attempt = 0; status == ERROR_MORE_DATA && attempt < valueAttempts; ++attempt) {
        // The character beyond the data must be countable: on x86 size + 1 would wrap to 0.
        if (value.size > MAXDWORD - sizeof(Text) ||
            !allocate(value.block, static_cast<size_t>(value.size) + sizeof(Text))) {
            break;
        }
        value.data = value.block.get();
        status = queryValue(key, name, &value.type, reinterpret_cast<BYTE*>(value.data), &value.size);
    }
    if (status != ERROR_SUCCESS) {
        value.data = nullptr;
        value.block.reset();
        return false;
    }
    value.data[value.size] = '\0';
    return true;
}

namespace {

// The readers: each turns the stored bytes of its types into the Java value,
// or gives null with a raise of ours or the JVM's own error pending.

jobject readBytes(JNIEnv* env, const StoredValue& value) {
    jbyteArray array = env->NewByteArray(static_cast<jsize>(value.size));
    if (array == nullptr) {
        return nullptr;
    }
    env->SetByteArrayRegion(array, 0, static_cast<jsize>(value.size), reinterpret_cast<const jbyte*>(value.data));
    return array;
}

jobject readText(JNIEnv* env, const StoredValue& value) {
    endStoredText(value.data, value.size);
    return newJavaString(env, textIn(value.data));
}

// The text with the calling process's environment references replaced; false
// when the system cannot expand it whole or the environment keeps changing
// under it. A text or an expansion longer than the system keeps never reaches
// the caller cut: the text is kept away from the system, the expansion refused.
bool expand(const Text* text, MallocBuffer& expanded) {
    if (textLength(text, longestExpansion + 1) > longestExpansion) {
        return false;
    }
    DWORD needed = ExpandEnvironmentStrings(text, nullptr, 0);
    for (int attempt = 0; attempt < expansionAttempts && needed != 0 && needed <= longestExpansion + 1; ++attempt) {
        // One character beyond the reported size keeps the text ended whatever comes back.
        if (!allocate(expanded, (static_cast<size_t>(needed) + 1) * sizeof(Text))) {
            return false;
        }
        textIn(expanded.get())[needed] = 0;
        DWORD written = ExpandEnvironmentStrings(text, textIn(expanded.get()), needed);
        // Whole only when the copy ends, with its NUL, exactly where the count says.
        if (written != 0 && written <= needed && textLength(textIn(expanded.get())) + 1 == written) {
            return true;
        }
        // The environment changed in between: size the buffer anew.
        needed = written;
    }
    return false;
}

jobject readExpandedText(JNIEnv* env, const StoredValue& value) {
    MallocBuffer expanded;
    endStoredText(value.data, value.size);
    if (!expand(textIn(value.data), expanded)) {
        raiseRegistryException(env, "Error expanding registry strings");
        return nullptr;
    }
    return newJavaString(env, textIn(expanded.get()));
}

jobject readNumber(JNIEnv* env, const StoredValue& value) {
    // A number stored with fewer than four bytes is malformed: reported, not invented.
    int32_t number = 0;
    if (value.size < sizeof number) {
        raiseRegistryException(env, "Error retreiving registry value");
        return nullptr;
    }
    std::memcpy(&number, value.data, sizeof number); // little-endian for both types, as stored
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
struct ToRaise {
    LSTATUS status = ERROR_SUCCESS;
    const char* message = nullptr;
};

const ToRaise incompatible{ERROR_SUCCESS, "Incompatible data types"};

void raiseIfAny(JNIEnv* env, const ToRaise& toRaise) {
    if (toRaise.message != nullptr) {
        raiseRegistryException(env, toRaise.message);
    } else if (toRaise.status != ERROR_SUCCESS) {
        raiseSystemError(env, static_cast<DWORD>(toRaise.status));
    }
}

// Whether the value's class can be used as the class named. A null value
// fails without reaching JNI; valueClass receives the value's class.
enum class ClassCheck { JvmError, Fails, Passes };
ClassCheck checkValueClass(JNIEnv* env, jobject value, const char* expectedName, jclass* valueClass) {
    jclass expected = env->FindClass(expectedName);
    if (expected == nullptr) {
        return ClassCheck::JvmError;
    }
    if (value == nullptr) {
        return ClassCheck::Fails;
    }
    *valueClass = env->GetObjectClass(value);
    return (env->IsAssignableFrom(*valueClass, expected) & 0xFF) != 0 ? ClassCheck::Passes : ClassCheck::Fails;
}

// The writers: each stores a value that passed the class check of its types. A
// method or pin that the JVM cannot provide leaves its own error pending.

ToRaise writeBytes(JNIEnv* env, HKEY key, const Text* name, DWORD type, jobject value) {
    // A copy of the bytes, taken by region: the caller's array is only read.
    ArrayCopy bytes(env);
    const jbyteArray array = static_cast<jbyteArray>(value);
    const jsize count = bytes.lengthOf(array);
    LSTATUS status = ERROR_NOT_ENOUGH_MEMORY;
    if (bytes.reserve(count)) {
        bytes.fetch(array, count);
        status = setValue(key, name, type, reinterpret_cast<const BYTE*>(bytes.get()), static_cast<DWORD>(count));
    }
    if (status != ERROR_SUCCESS) {
        return {status, "Error setting registry value (REG_NONE/REG_BINARY)"};
    }
    return {};
}

ToRaise writeText(JNIEnv* env, HKEY key, const Text* name, DWORD type, jobject value) {
    PinnedString text(env);
    if (!text.pin(static_cast<jstring>(value))) {
        return {};
    }
    // The length measured at the pin; one more stores the terminating NUL.
    // A text whose count does not fit the registry's 32-bit size would be
    // stored cut short, and UTF-16 text holding U+0000 would read back cut
    // short there: both are refused as a name would be.
    const size_t length = text.length();
    LSTATUS status = length < MAXDWORD / sizeof(Text) && text.whole()
                         ? setValue(key, name, type, reinterpret_cast<const BYTE*>(text.get()),
                                    static_cast<DWORD>((length + 1) * sizeof(Text)))
                         : ERROR_INVALID_PARAMETER;
    text.release();
    // The message is the system's own text for the status.
    return {status, nullptr};
}

ToRaise writeNumber(JNIEnv* env, HKEY key, const Text* name, DWORD type, jobject value, jclass valueClass) {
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

// The class a value of a supported type must have, or null for a type that
// is not supported. The type is compared as an unsigned number, so negative
// ones are unsupported.
const char* classOfType(DWORD type) {
    switch (type) {
    case REG_NONE:
    case REG_BINARY:
        return "[B";
    case REG_SZ:
    case REG_EXPAND_SZ:
        return "java/lang/String";
    case REG_DWORD:
    case REG_DWORD_BIG_ENDIAN:
        return "java/lang/Integer";
    default:
        return nullptr;
    }
}

ToRaise writeValue(JNIEnv* env, HKEY key, const Text* name, jint type, jobject value) {
    const DWORD valueType = static_cast<DWORD>(type);
    if (valueType == REG_MULTI_SZ) {
        return {ERROR_SUCCESS, "Not implemented"};
    }
    const char* className = classOfType(valueType);
    if (className == nullptr) {
        return {ERROR_SUCCESS, "Unsupported value type"};
    }
    jclass valueClass = nullptr;
    switch (checkValueClass(env, value, className, &valueClass)) {
    case ClassCheck::JvmError:
        return {};
    case ClassCheck::Fails:
        return incompatible;
    case ClassCheck::Passes:
        break;
    }
    switch (valueType) {
    case REG_NONE:
    case REG_BINARY:
        return writeBytes(env, key, name, valueType, value);
    case REG_SZ:
    case REG_EXPAND_SZ:
        return writeText(env, key, name, valueType, value);
    default:
        return writeNumber(env, key, name, valueType, value, valueClass);
    }
}

// The key a value method works in, and the value's name.
struct NamedValue {
    explicit NamedValue(JNIEnv* env) : name(env) {}
    RegistryKey key;
    PinnedString name;
};

// The opening of every method on one named value: null arguments end the call
// at once (the name checked before the path), then the key is opened with
// `access` and the value name pinned. A name that cannot be pinned gives the
// early result; the key then closes as the method returns.
[[nodiscard]] Opening openValue(JNIEnv* env, jint root, jstring path, jstring name, REGSAM access, NamedValue& target) {
    if (name == nullptr || path == nullptr) {
        return Opening::EndedEarly;
    }
    switch (openNamedKey(env, root, path, access, target.key)) {
    case Opening::EndedEarly:
        return Opening::EndedEarly;
    case Opening::KeyFailed:
        return Opening::KeyFailed;
    case Opening::Opened:
        break;
    }
    return target.name.pin(name) ? Opening::Opened : Opening::EndedEarly;
}

} // namespace
} // namespace orviwin

using namespace orviwin;

JNIEXPORT jboolean JNICALL Java_com_orvi_nalt_pemra_common_win32_Registry_keyHasValue(JNIEnv* env, jclass, jint root,
                                                                                      jstring path, jstring name) {
    // 1. The key, opened for reading, and the value name.
    NamedValue target(env);
    if (openValue(env, root, path, name, KEY_READ, target) != Opening::Opened) {
        return JNI_FALSE;
    }
    // 2. Ask for the value; a missing one is no error.
    LSTATUS status = queryValue(target.key.get(), target.name.get(), nullptr, nullptr, nullptr);
    target.name.release();
    target.key.reset();
    return status == ERROR_SUCCESS ? JNI_TRUE : JNI_FALSE;
}

JNIEXPORT jint JNICALL Java_com_orvi_nalt_pemra_common_win32_Registry_keyGetValueType(JNIEnv* env, jclass, jint root,
                                                                                      jstring path, jstring name) {
    // 1. The key, opened for reading, and the value name: -1 when the call
    // ended before its work, 0 when the key could not be opened.
    NamedValue target(env);
    switch (openValue(env, root, path, name, KEY_READ, target)) {
    case Opening::EndedEarly:
        return -1;
    case Opening::KeyFailed:
        return 0;
    case Opening::Opened:
        break;
    }
    // 2. Ask for the stored type.
    DWORD type = 0;
    DWORD size = 0;
    LSTATUS status = queryValue(target.key.get(), target.name.get(), &type, nullptr, &size);
    target.key.reset();
    target.name.release();
    if (status != ERROR_SUCCESS) {
        raiseRegistryException(env, "Error retreiving registry value");
        return 0;
    }
    return static_cast<jint>(type);
}

JNIEXPORT jobject JNICALL Java_com_orvi_nalt_pemra_common_win32_Registry_keyGetValue(JNIEnv* env, jclass, jint root,
                                                                                     jstring path, jstring name) {
    // The stored bytes outlive the key and the name, which are given up
    // before any Java object is made.
    StoredValue stored;
    // 1. The key, opened for reading, and the value name.
    NamedValue target(env);
    if (openValue(env, root, path, name, KEY_READ, target) != Opening::Opened) {
        return nullptr;
    }
    // 2. The stored type and bytes.
    const bool read = readStoredValue(target.key.get(), target.name.get(), stored);
    target.key.reset();
    target.name.release();
    if (!read) {
        raiseRegistryException(env, "Error retreiving registry value");
        return nullptr;
    }
    // 3. The Java value for the stored type.
    return readValue(env, stored);
}

JNIEXPORT void JNICALL Java_com_orvi_nalt_pemra_common_win32_Registry_keySetValue(JNIEnv* env, jclass, jint root,
                                                                                  jstring path, jstring name,
                                                                                  jint type, jobject value,
                                                                                  jboolean broadcast) {
    // 1. The key, opened with full access, and the value name.
    NamedValue target(env);
    if (openValue(env, root, path, name, KEY_ALL_ACCESS, target) != Opening::Opened) {
        return;
    }
    // 2. Store the value by its type, and raise what went wrong.
    raiseIfAny(env, writeValue(env, target.key.get(), target.name.get(), type, value));
    target.name.release();
    // 3. The broadcast follows every outcome of the write, a raise included.
    if (flagFromJava(broadcast)) {
        broadcastEnvironmentChange();
    }
    target.key.reset();
}

JNIEXPORT void JNICALL Java_com_orvi_nalt_pemra_common_win32_Registry_keyDeleteValue(JNIEnv* env, jclass, jint root,
                                                                                     jstring path, jstring name,
                                                                                     jboolean broadcast) {
    // 1. The key, opened with full access, and the value name.
    NamedValue target(env);
    if (openValue(env, root, path, name, KEY_ALL_ACCESS, target) != Opening::Opened) {
        return;
    }
    // 2. Delete the value.
    LSTATUS status = deleteValue(target.key.get(), target.name.get());
    target.name.release();
    if (status != ERROR_SUCCESS) {
        raiseRegistryException(env, "Error deleting registry key value");
    }
    // 3. The broadcast follows a failed deletion too.
    if (flagFromJava(broadcast)) {
        broadcastEnvironmentChange();
    }
    target.key.reset();
}
