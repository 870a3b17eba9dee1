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

// A list reads as the strings it holds up to its first empty one, the list's
// end; strings past the stored size are never looked for, so a list without
// its terminators reads as what it holds.
jobject readList(JNIEnv* env, StoredValue& value) {
    endStoredText(value.data, value.size);
    const Text* units = textIn(value.data);
    const size_t count = value.size / sizeof(Text);
    size_t strings = 0;
    for (size_t at = 0; at < count && units[at] != 0; at += textLength(units + at, count - at) + 1) {
        ++strings;
    }
    jclass stringClass = env->FindClass("java/lang/String");
    if (stringClass == nullptr) {
        return nullptr;
    }
    jobjectArray list = env->NewObjectArray(static_cast<jsize>(strings), stringClass, nullptr);
    if (list == nullptr) {
        return nullptr;
    }
    // Every string ends in a NUL: its own, or the one beyond the stored bytes.
    size_t at = 0;
    for (size_t index = 0; index < strings; ++index) {
        jstring string = newJavaString(env, units + at);
        if (string == nullptr) {
            return nullptr;
        }
        env->SetObjectArrayElement(list, static_cast<jsize>(index), string);
        env->DeleteLocalRef(string); // a long list would outgrow the JVM's local references
        at += textLength(units + at) + 1;
    }
    return list;
}

jobject readLong(JNIEnv* env, const StoredValue& value) {
    // Exactly eight bytes: a shorter or longer value is reported, not invented.
    int64_t number = 0;
    if (value.size != sizeof number) {
        raiseRegistryException(env, "Error retreiving registry value");
        return nullptr;
    }
    std::memcpy(&number, value.data, sizeof number); // little-endian, as stored
    jclass longClass = env->FindClass("java/lang/Long");
    if (longClass == nullptr) {
        return nullptr;
    }
    jmethodID valueOf = env->GetStaticMethodID(longClass, "valueOf", "(J)Ljava/lang/Long;");
    if (valueOf == nullptr) {
        return nullptr;
    }
    return env->CallStaticObjectMethod(longClass, valueOf, static_cast<jlong>(number));
}

// The methods with a view read and write two types more than the others.
enum class Types { Plain, WithListAndLong };

jobject readValue(JNIEnv* env, StoredValue& value, Types types = Types::Plain) {
    if (types == Types::WithListAndLong && value.type == REG_MULTI_SZ) {
        return readList(env, value);
    }
    if (types == Types::WithListAndLong && value.type == REG_QWORD) {
        return readLong(env, value);
    }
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

// A list is stored as each string with its NUL, then the list's own NUL; an
// empty list as two NULs, so that it too ends in the double terminator. A
// string that is null, empty, holds U+0000 or is longer than the system's
// strings cannot be stored without changing the list: it is refused, not cut.
// The strings are copied one by one as they are read, so an array that
// another thread changes meanwhile is stored as one state of its strings.
ToRaise writeList(JNIEnv* env, HKEY key, const Text* name, jobject value) {
    const ToRaise invalid{ERROR_SUCCESS, "Invalid REG_MULTI_SZ element"};
    const ToRaise failed{ERROR_NOT_ENOUGH_MEMORY, "Error setting registry value (REG_MULTI_SZ)"};
    jobjectArray array = static_cast<jobjectArray>(value);
    const jsize count = env->GetArrayLength(array);
    Growing<Text> stored;
    for (jsize index = 0; index < count; ++index) {
        jstring element = static_cast<jstring>(env->GetObjectArrayElement(array, index));
        if (element == nullptr) {
            return invalid;
        }
        PinnedString text(env);
        if (!text.pin(element)) {
            return {};
        }
        const size_t length = textLength(text.get(), longestSystemString + 1);
        const bool fits = length != 0 && length <= longestSystemString && !text.holdsNul();
        const bool copied = fits && stored.append(text.get(), length + 1);
        text.release();
        env->DeleteLocalRef(element);
        if (!fits) {
            return invalid;
        }
        if (!copied) {
            return failed;
        }
    }
    const Text ends[2] = {0, 0};
    if (!stored.append(ends, count == 0 ? 2 : 1)) {
        return failed;
    }
    LSTATUS status = setValue(key, name, REG_MULTI_SZ, reinterpret_cast<const BYTE*>(stored.data()),
                              static_cast<DWORD>(stored.size() * sizeof(Text)));
    if (status != ERROR_SUCCESS) {
        return {status, "Error setting registry value (REG_MULTI_SZ)"};
    }
    return {};
}

ToRaise writeLong(JNIEnv* env, HKEY key, const Text* name, jobject value, jclass valueClass) {
    jmethodID longValue = env->GetMethodID(valueClass, "longValue", "()J");
    if (longValue == nullptr) {
        return {};
    }
    const int64_t number = static_cast<int64_t>(env->CallLongMethod(value, longValue));
    BYTE bytes[sizeof number];
    std::memcpy(bytes, &number, sizeof number); // little-endian
    LSTATUS status = setValue(key, name, REG_QWORD, bytes, sizeof bytes);
    if (status != ERROR_SUCCESS) {
        return {status, "Error setting registry value (REG_QWORD)"};
    }
    return {};
}

// The class a value of a supported type must have, or null for a type that
// is not supported. The type is compared as an unsigned number, so negative
// ones are unsupported.
const char* classOfType(DWORD type, Types types) {
    if (types == Types::WithListAndLong && type == REG_MULTI_SZ) {
        return "[Ljava/lang/String;";
    }
    if (types == Types::WithListAndLong && type == REG_QWORD) {
        return "java/lang/Long";
    }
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

ToRaise writeValue(JNIEnv* env, HKEY key, const Text* name, jint type, jobject value,
                   Types types = Types::Plain) {
    const DWORD valueType = static_cast<DWORD>(type);
    if (types == Types::Plain && valueType == REG_MULTI_SZ) {
        return {ERROR_SUCCESS, "Not implemented"};
    }
    const char* className = classOfType(valueType, types);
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
    case REG_MULTI_SZ:
        return writeList(env, key, name, value);
    case REG_QWORD:
        return writeLong(env, key, name, value, valueClass);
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

// The work of each value method, with or without a chosen view: the methods
// with a view check it first and add it to the access of the opening. Kept
// out of line, so that the two exports of each share one copy.
#define ORVIWIN_SHARED_STEPS __attribute__((noinline))

namespace orviwin {
namespace {

ORVIWIN_SHARED_STEPS jboolean hasValue(JNIEnv* env, jint root, jstring path, jstring name, REGSAM view) {
    // 1. The key, opened for reading, and the value name.
    NamedValue target(env);
    if (openValue(env, root, path, name, KEY_READ | view, target) != Opening::Opened) {
        return JNI_FALSE;
    }
    // 2. Ask for the value; a missing one is no error.
    LSTATUS status = queryValue(target.key.get(), target.name.get(), nullptr, nullptr, nullptr);
    target.name.release();
    target.key.reset();
    return status == ERROR_SUCCESS ? JNI_TRUE : JNI_FALSE;
}

ORVIWIN_SHARED_STEPS jint getValueType(JNIEnv* env, jint root, jstring path, jstring name, REGSAM view) {
    // 1. The key, opened for reading, and the value name: -1 when the call
    // ended before its work, 0 when the key could not be opened.
    NamedValue target(env);
    switch (openValue(env, root, path, name, KEY_READ | view, target)) {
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

ORVIWIN_SHARED_STEPS jobject getValue(JNIEnv* env, jint root, jstring path, jstring name, REGSAM view, Types types) {
    // The stored bytes outlive the key and the name, which are given up
    // before any Java object is made.
    StoredValue stored;
    // 1. The key, opened for reading, and the value name.
    NamedValue target(env);
    if (openValue(env, root, path, name, KEY_READ | view, target) != Opening::Opened) {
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
    return readValue(env, stored, types);
}

ORVIWIN_SHARED_STEPS void setValueOf(JNIEnv* env, jint root, jstring path, jstring name, jint type, jobject value,
                                     jboolean broadcast, REGSAM view, Types types) {
    // 1. The key, opened with full access, and the value name.
    NamedValue target(env);
    if (openValue(env, root, path, name, KEY_ALL_ACCESS | view, target) != Opening::Opened) {
        return;
    }
    // 2. Store the value by its type, and raise what went wrong.
    raiseIfAny(env, writeValue(env, target.key.get(), target.name.get(), type, value, types));
    target.name.release();
    // 3. The broadcast follows every outcome of the write, a raise included.
    if (flagFromJava(broadcast)) {
        broadcastEnvironmentChange();
    }
    target.key.reset();
}

ORVIWIN_SHARED_STEPS void deleteValueOf(JNIEnv* env, jint root, jstring path, jstring name, jboolean broadcast,
                                        REGSAM view) {
    // 1. The key, opened with full access, and the value name.
    NamedValue target(env);
    if (openValue(env, root, path, name, KEY_ALL_ACCESS | view, target) != Opening::Opened) {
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

} // namespace
} // namespace orviwin

using namespace orviwin;

JNIEXPORT jboolean JNICALL Java_com_orvi_nalt_pemra_common_win32_Registry_keyHasValue(JNIEnv* env, jclass, jint root,
                                                                                      jstring path, jstring name) {
    return hasValue(env, root, path, name, 0);
}

JNIEXPORT jint JNICALL Java_com_orvi_nalt_pemra_common_win32_Registry_keyGetValueType(JNIEnv* env, jclass, jint root,
                                                                                      jstring path, jstring name) {
    return getValueType(env, root, path, name, 0);
}

JNIEXPORT jobject JNICALL Java_com_orvi_nalt_pemra_common_win32_Registry_keyGetValue(JNIEnv* env, jclass, jint root,
                                                                                     jstring path, jstring name) {
    return getValue(env, root, path, name, 0, Types::Plain);
}

JNIEXPORT void JNICALL Java_com_orvi_nalt_pemra_common_win32_Registry_keySetValue(JNIEnv* env, jclass, jint root,
                                                                                  jstring path, jstring name,
                                                                                  jint type, jobject value,
                                                                                  jboolean broadcast) {
    setValueOf(env, root, path, name, type, value, broadcast, 0, Types::Plain);
}

JNIEXPORT void JNICALL Java_com_orvi_nalt_pemra_common_win32_Registry_keyDeleteValue(JNIEnv* env, jclass, jint root,
                                                                                     jstring path, jstring name,
                                                                                     jboolean broadcast) {
    deleteValueOf(env, root, path, name, broadcast, 0);
}

// ---- The value methods in a chosen view ----
// The view is checked first; get and set also take REG_MULTI_SZ and REG_QWORD.

JNIEXPORT jboolean JNICALL Java_com_orvi_nalt_pemra_common_win32_Registry_keyHasValueView(JNIEnv* env, jclass,
                                                                                          jint root, jstring path,
                                                                                          jstring name, jint view) {
    return checkView(env, view) ? hasValue(env, root, path, name, view) : JNI_FALSE;
}

JNIEXPORT jint JNICALL Java_com_orvi_nalt_pemra_common_win32_Registry_keyGetValueTypeView(JNIEnv* env, jclass,
                                                                                          jint root, jstring path,
                                                                                          jstring name, jint view) {
    return checkView(env, view) ? getValueType(env, root, path, name, view) : 0;
}

JNIEXPORT jobject JNICALL Java_com_orvi_nalt_pemra_common_win32_Registry_keyGetValueView(JNIEnv* env, jclass,
                                                                                         jint root, jstring path,
                                                                                         jstring name, jint view) {
    return checkView(env, view) ? getValue(env, root, path, name, view, Types::WithListAndLong) : nullptr;
}

JNIEXPORT void JNICALL Java_com_orvi_nalt_pemra_common_win32_Registry_keySetValueView(JNIEnv* env, jclass, jint root,
                                                                                      jstring path, jstring name,
                                                                                      jint type, jobject value,
                                                                                      jboolean broadcast, jint view) {
    if (checkView(env, view)) {
        setValueOf(env, root, path, name, type, value, broadcast, view, Types::WithListAndLong);
    }
}

JNIEXPORT void JNICALL Java_com_orvi_nalt_pemra_common_win32_Registry_keyDeleteValueView(JNIEnv* env, jclass,
                                                                                         jint root, jstring path,
                                                                                         jstring name,
                                                                                         jboolean broadcast,
                                                                                         jint view) {
    if (checkView(env, view)) {
        deleteValueOf(env, root, path, name, broadcast, view);
    }
}
