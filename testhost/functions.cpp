// The JNI function table of the host. Every slot is filled: the functions the
// library may use are implemented with strict checks; any other slot stops the
// process with its index, since the library never calls it.
#include "hoststate.h"
#include "utf.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace jnihost {
namespace {

// Answers JNI calls out of an EnvState instead of a running JVM, and records broken calling rules
// in that state. A call arrives through a table slot, and stateOf casts its JNIEnv back to the Env
// that carries the state, so only a JNIEnv that is really an Env may come here. The function then
// opens a Serve, resolves its references through it, and counts a call that may fail only once its
// arguments have passed. Character and element copies are kept in pins under their address until a
// release frees them. A raised exception stays in the state, and later calls other than releases
// are reported for it.
EnvState& stateOf(JNIEnv* env) { return reinterpret_cast<Env*>(env)->state(); }

// Opens every served call: logs it, checks thread and pending-exception rules,
// and leaves the scribbled last-error value behind when the call returns.
class Serve {
public:
    // The call is logged before any check, so a call that is then rejected still shows in the log.
    Serve(JNIEnv* env, const char* name, bool isRelease = false) : s(stateOf(env)), name_(name) {
        s.log.push_back(name);
        // JNI ties a JNIEnv to one thread. A call from another thread is recorded but still
        // served.
        if (s.thread != GetCurrentThreadId()) {
            s.violation(std::string(name) + " called on a thread that does not own this JNIEnv");
        }
        // JNI permits the release functions while an exception is pending, so cleanup after a
        // failure is not reported. The functions that release pass true for isRelease.
        if (s.pending && !isRelease) {
            s.violation(std::string(name) + " called with " + s.pendingClass + " pending");
        }
    }
    // Each served function declares its Serve before its other locals, so this runs after their
    // destructors and nothing in the call can overwrite the value. A caller that needs
    // GetLastError from a system call must therefore read it before its next JNI call.
    ~Serve() { SetLastError(scribbledLastError); }
    Serve(const Serve&) = delete;
    Serve& operator=(const Serve&) = delete;

    // The object behind a reference, or null after recording what is wrong.
    Object* ref(jobject object, const char* what, bool any = false, Kind kind = Kind::Plain) {
        if (object == nullptr) {
            s.violation(std::string(name_) + " was handed a null " + what);
            return nullptr;
        }
        // The address is looked up before it is cast and read, so a stale or made-up reference is
        // reported without being dereferenced.
        if (s.live.count(object) == 0) {
            s.violation(std::string(name_) + " was handed an unknown reference as " + what);
            return nullptr;
        }
        Object* o = static_cast<Object*>(static_cast<void*>(object));
        // This is recorded only; the object is still returned and the call goes on.
        if (o == s.declaring) {
            s.violation(std::string(name_) + " was handed the declaring class, which no export reads");
        }
        // With `any` set the kind is not compared, which GetObjectClass and callInt need because
        // they take objects of more than one kind.
        if (!any && o->kind != kind) {
            s.violation(std::string(name_) + " was handed a " + o->className + " as " + what);
            return nullptr;
        }
        return o;
    }

    // Counts a fallible call and fails it when this is the armed point.
    bool inject(const char* errorClass = "java/lang/OutOfMemoryError") {
        // Counting starts at 1 and 0 in injectAt means no failure. With injectAt at 3, the first
        // two fallible calls succeed, the third fails and the fourth succeeds again. Calls turned
        // away earlier for bad arguments do not reach this count, so adding or moving an inject
        // call shifts the numbers a test relies on.
        ++s.fallible;
        if (s.injectAt == 0 || s.fallible != s.injectAt) {
            return false;
        }
        s.injected = true;
        // Only Failure::Pending leaves an exception behind; otherwise the caller sees just the
        // failed return value, with nothing pending.
        if (s.injectHow == Failure::Pending) {
            raise(errorClass, "injected failure");
        }
        return true;
    }

    // A newer exception replaces the class and message of one already pending.
    void raise(const char* cls, const std::string& message) {
        s.pending = true;
        s.pendingClass = cls;
        s.pendingMessage = message;
    }

    EnvState& s;

private:
    const char* name_;
};

template <class T>
T* as(jobject object) {
    return static_cast<T*>(static_cast<void*>(object));
}
// A reference is simply the address of its Object, which is why Serve::ref can cast it straight
// back once it is found in the live set.
template <class T>
T ref(Object* object) {
    return reinterpret_cast<T>(object);
}

// The classes the host knows and their supertypes.
const char* superclassOf(const std::string& name) {
    static const std::pair<const char*, const char*> table[] = {
        {"java/lang/Integer", "java/lang/Number"},
        {"java/lang/Long", "java/lang/Number"},
        {"[Ljava/lang/String;", "[Ljava/lang/Object;"},
        {"java/lang/Number", "java/lang/Object"},
        {"java/lang/Exception", "java/lang/Throwable"},
        {"java/lang/RuntimeException", "java/lang/Exception"},
        {"java/lang/Error", "java/lang/Throwable"},
        {"java/lang/VirtualMachineError", "java/lang/Error"},
        {"java/lang/OutOfMemoryError", "java/lang/VirtualMachineError"},
        {"java/lang/LinkageError", "java/lang/Error"},
        {"java/lang/NoClassDefFoundError", "java/lang/LinkageError"},
        {"java/lang/IncompatibleClassChangeError", "java/lang/LinkageError"},
        {"java/lang/NoSuchMethodError", "java/lang/IncompatibleClassChangeError"},
        {"java/lang/ArrayIndexOutOfBoundsException", "java/lang/RuntimeException"},
        {"java/lang/ArrayStoreException", "java/lang/RuntimeException"},
        {"java/lang/NegativeArraySizeException", "java/lang/RuntimeException"},
        {"com/orvi/nalt/pemra/common/win32/RegistryException", "java/lang/Exception"},
    };
    if (name == "java/lang/Object") {
        return nullptr;
    }
    for (const auto& row : table) {
        if (name == row.first) {
            return row.second;
        }
    }
    return "java/lang/Object";
}

bool implementsInterface(const std::string& cls, const std::string& iface) {
    static const std::pair<const char*, const char*> table[] = {
        {"java/lang/String", "java/lang/CharSequence"}, {"java/lang/String", "java/lang/Comparable"},
        {"java/lang/String", "java/io/Serializable"},   {"java/lang/Integer", "java/lang/Comparable"},
        {"java/lang/Long", "java/lang/Comparable"},
        {"java/lang/Number", "java/io/Serializable"},   {"java/lang/Throwable", "java/io/Serializable"},
        {"[B", "java/lang/Cloneable"},                  {"[B", "java/io/Serializable"},
    };
    for (const auto& row : table) {
        if (cls == row.first && iface == row.second) {
            return true;
        }
    }
    return false;
}

// Climbs from `from` until a class or one of its interfaces matches, or Object has been tried.
// Integer to Serializable fails at Integer, moves up to Number and matches there.
bool assignable(const std::string& from, const std::string& to) {
    std::string current = from;
    for (;;) {
        if (current == to || implementsInterface(current, to)) {
            return true;
        }
        const char* super = superclassOf(current);
        if (super == nullptr) {
            return false;
        }
        current = super;
    }
}

bool knownClass(const std::string& name) {
    static const char* const names[] = {
        "java/lang/Object",       "java/lang/String",       "java/lang/Integer",
        "java/lang/Number",       "java/lang/Throwable",    "java/lang/Exception",
        "java/lang/Error",        "java/lang/OutOfMemoryError", "java/lang/Class",
        "[B",                     "com/orvi/nalt/pemra/common/win32/RegistryException",
        "java/lang/CharSequence", "java/lang/Comparable",   "java/io/Serializable",
        "java/lang/Cloneable",    "java/lang/RuntimeException",
        "java/lang/Long",         "[Ljava/lang/String;",    "[Ljava/lang/Object;",
        "[I",
    };
    for (const char* n : names) {
        if (name == n) {
            return true;
        }
    }
    return false;
}

struct Method {
    const char* cls;
    const char* name;
    const char* signature;
};
const Method integerInit{"java/lang/Integer", "<init>", "(I)V"};
const Method integerIntValue{"java/lang/Integer", "intValue", "()I"};
const Method numberIntValue{"java/lang/Number", "intValue", "()I"};
const Method longLongValue{"java/lang/Long", "longValue", "()J"};
const Method numberLongValue{"java/lang/Number", "longValue", "()J"};
const Method longValueOf{"java/lang/Long", "valueOf", "(J)Ljava/lang/Long;"}; // static

const Method* methodOf(jmethodID id) {
    const Method* m = reinterpret_cast<const Method*>(id);
    if (m == &integerInit || m == &integerIntValue || m == &numberIntValue || m == &longLongValue ||
        m == &numberLongValue || m == &longValueOf) {
        return m;
    }
    return nullptr;
}

// ---- the functions the library may use ----

jclass JNICALL FindClass(JNIEnv* env, const char* name) {
    Serve c(env, "FindClass");
    if (name == nullptr) {
        c.s.violation("FindClass was handed a null name");
        return nullptr;
    }
    if (c.inject("java/lang/NoClassDefFoundError")) {
        return nullptr;
    }
    if (!knownClass(name) && c.s.classes.count(name) == 0) {
        c.raise("java/lang/NoClassDefFoundError", name);
        return nullptr;
    }
    c.s.newLocal();
    return ref<jclass>(c.s.classObject(name));
}

jint JNICALL ThrowNew(JNIEnv* env, jclass cls, const char* message) {
    Serve c(env, "ThrowNew");
    Object* o = c.ref(cls, "class", false, Kind::Class);
    if (o == nullptr) {
        return -1;
    }
    // A class object carries in className the name of the class it stands for, so this tests the
    // class to be thrown and not java/lang/Class.
    if (!assignable(o->className, "java/lang/Throwable")) {
        c.s.violation("ThrowNew was handed " + o->className + ", which is not a Throwable");
        return -1;
    }
    c.raise(o->className.c_str(), message != nullptr ? message : "");
    return 0;
}

const char* JNICALL GetStringUTFChars(JNIEnv* env, jstring string, jboolean* isCopy) {
    Serve c(env, "GetStringUTFChars");
    Object* o = c.ref(string, "string", false, Kind::String);
    if (o == nullptr) {
        return nullptr;
    }
    if (isCopy != nullptr) {
        c.s.violation("GetStringUTFChars was asked whether it made a copy");
        *isCopy = JNI_TRUE;
    }
    if (c.inject()) {
        return nullptr;
    }
    std::string bytes = modifiedUtf8(o->chars);
    // One byte more for the NUL that ends the text: "AB" takes 3 bytes.
    size_t size = bytes.size() + 1;
    char* chars;
    bool guarded = c.s.guardNext;
    if (guarded) {
        // The request serves one pin only; the next string is pinned in ordinary memory unless the
        // test asks again.
        c.s.guardNext = false;
        SYSTEM_INFO info;
        GetSystemInfo(&info);
        // Rounds up to whole pages. With 4096-byte pages, 10 bytes give 4096, 4096 stay 4096 and
        // 4097 give 8192.
        size_t rounded = (size + info.dwPageSize - 1) / info.dwPageSize * info.dwPageSize;
        chars = static_cast<char*>(VirtualAlloc(nullptr, rounded, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
        std::memcpy(chars, bytes.c_str(), size);
        // The bytes are copied before the guard is set, because the first touch of a guard page
        // raises an exception and clears the guard. Armed here, that first touch is left to
        // whoever reads the text. Only the first page is guarded.
        if (c.s.guardNextArmed) {
            DWORD old = 0;
            VirtualProtect(chars, info.dwPageSize, PAGE_READWRITE | PAGE_GUARD, &old);
        }
        c.s.guardedPin = chars;
    } else {
        chars = static_cast<char*>(std::malloc(size));
        std::memcpy(chars, bytes.c_str(), size);
    }
    // The release looks the copy up by this address and learns from `guarded` which allocator to
    // give it back to.
    c.s.pins[chars] = Pin{o, true, guarded, size};
    return chars;
}

void JNICALL ReleaseStringUTFChars(JNIEnv* env, jstring string, const char* chars) {
    Serve c(env, "ReleaseStringUTFChars", true);
    Object* o = c.ref(string, "string", false, Kind::String);
    auto pin = c.s.pins.find(chars);
    // Erasing the pin on release is what exposes a second release. The utf16 test catches
    // characters that came from GetStringChars and belong to ReleaseStringChars.
    if (pin == c.s.pins.end() || !pin->second.string || pin->second.utf16) {
        c.s.violation("ReleaseStringUTFChars was handed a pointer that is not pinned (released twice?)");
        return;
    }
    // A wrong string is reported, but the memory is freed all the same, because the pin was found
    // by its address. A null or unknown string reference lands here too, as `o` is then null.
    if (o != pin->second.object) {
        c.s.violation("ReleaseStringUTFChars was handed another string than the one pinned");
    }
    if (pin->second.guarded) {
        if (c.s.guardedPin == chars) {
            c.s.guardedPin = nullptr;
        }
        // Memory from VirtualAlloc must go back through VirtualFree, and MEM_RELEASE demands a
        // size of 0; free would be wrong for it.
        VirtualFree(const_cast<char*>(chars), 0, MEM_RELEASE);
    } else {
        std::free(const_cast<char*>(chars));
    }
    c.s.pins.erase(pin);
}

// A copy of `size` bytes for a pin, at the start of a guard page when the
// test asked for it.
void* pinnedCopy(EnvState& s, const void* data, size_t size, bool* guarded) {
    *guarded = s.guardNext;
    // Without a guard request the copy comes from malloc. The caller stores the flag in the pin so
    // that the release can choose between free and VirtualFree.
    if (!*guarded) {
        void* copy = std::malloc(size);
        std::memcpy(copy, data, size);
        return copy;
    }
    s.guardNext = false;
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    size_t rounded = (size + info.dwPageSize - 1) / info.dwPageSize * info.dwPageSize;
    void* copy = VirtualAlloc(nullptr, rounded, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
    std::memcpy(copy, data, size);
    DWORD old = 0;
    // Set after the copy, or the memcpy itself would set off the guard. The first later access
    // raises the guard-page exception, and the accesses after it go through.
    VirtualProtect(copy, info.dwPageSize, PAGE_READWRITE | PAGE_GUARD, &old);
    return copy;
}

jsize JNICALL GetStringLength(JNIEnv* env, jstring string) {
    Serve c(env, "GetStringLength");
    Object* o = c.ref(string, "string", false, Kind::String);
    // The length is in UTF-16 units, so a character outside the basic plane counts as two.
    return o != nullptr ? static_cast<jsize>(o->chars.size()) : 0;
}

// The characters are not NUL-terminated, as a JVM need not end them: a unit
// that is not the string's own follows them, so a reader that looks for a NUL
// reads past the characters and is seen doing so.
const jchar* JNICALL GetStringChars(JNIEnv* env, jstring string, jboolean* isCopy) {
    Serve c(env, "GetStringChars");
    Object* o = c.ref(string, "string", false, Kind::String);
    if (o == nullptr) {
        return nullptr;
    }
    if (isCopy != nullptr) {
        c.s.violation("GetStringChars was asked whether it made a copy");
        *isCopy = JNI_TRUE;
    }
    if (c.inject()) {
        return nullptr;
    }
    std::u16string units = o->chars;
    // "AB" is handed out as three units, 6 bytes, the last being U+FFFF. The caller has to take
    // its length from GetStringLength, which does not count that unit.
    units.push_back(u'\xFFFF');
    bool guarded = false;
    void* chars = pinnedCopy(c.s, units.data(), units.size() * sizeof(char16_t), &guarded);
    // The last field marks the pin as UTF-16, so that only ReleaseStringChars accepts it.
    c.s.pins[chars] = Pin{o, true, guarded, units.size() * sizeof(char16_t), true};
    return static_cast<const jchar*>(chars);
}

void JNICALL ReleaseStringChars(JNIEnv* env, jstring string, const jchar* chars) {
    Serve c(env, "ReleaseStringChars", true);
    Object* o = c.ref(string, "string", false, Kind::String);
    auto pin = c.s.pins.find(chars);
    if (pin == c.s.pins.end() || !pin->second.string || !pin->second.utf16) {
        c.s.violation("ReleaseStringChars was handed a pointer that GetStringChars did not pin (released twice?)");
        return;
    }
    if (o != pin->second.object) {
        c.s.violation("ReleaseStringChars was handed another string than the one pinned");
    }
    if (pin->second.guarded) {
        VirtualFree(const_cast<jchar*>(chars), 0, MEM_RELEASE);
    } else {
        std::free(const_cast<jchar*>(chars));
    }
    c.s.pins.erase(pin);
}

jsize JNICALL GetStringUTFLength(JNIEnv* env, jstring string) {
    Serve c(env, "GetStringUTFLength");
    Object* o = c.ref(string, "string", false, Kind::String);
    return o != nullptr ? static_cast<jsize>(modifiedUtf8(o->chars).size()) : 0;
}

// Whether a region of units lies within the string; one outside is the
// caller's fault, raised as a JVM raises it.
bool withinString(Serve& c, const char* name, const Object* o, jsize start, jsize length) {
    if (start < 0 || length < 0 || static_cast<size_t>(start) + static_cast<size_t>(length) > o->chars.size()) {
        c.s.violation(std::string(name) + " outside the string");
        c.raise("java/lang/StringIndexOutOfBoundsException", "region");
        return false;
    }
    return true;
}

// Within the string a JVM copies the region and cannot fail, so neither
// region copy is an injection point.
void JNICALL GetStringRegion(JNIEnv* env, jstring string, jsize start, jsize length, jchar* buffer) {
    Serve c(env, "GetStringRegion");
    Object* o = c.ref(string, "string", false, Kind::String);
    if (o == nullptr || !withinString(c, "GetStringRegion", o, start, length)) {
        return;
    }
    if (length > 0 && buffer == nullptr) {
        c.s.violation("GetStringRegion was handed a null buffer");
        return;
    }
    if (length > 0) {
        std::memcpy(buffer, o->chars.data() + start, static_cast<size_t>(length) * sizeof(jchar));
    }
}

// A JVM may write a byte just after the region's bytes (one ends them with a
// NUL); this one writes 0xFF there, so a caller must leave room for it and
// end the bytes itself.
void JNICALL GetStringUTFRegion(JNIEnv* env, jstring string, jsize start, jsize length, char* buffer) {
    Serve c(env, "GetStringUTFRegion");
    Object* o = c.ref(string, "string", false, Kind::String);
    if (o == nullptr || !withinString(c, "GetStringUTFRegion", o, start, length)) {
        return;
    }
    if (buffer == nullptr) {
        c.s.violation("GetStringUTFRegion was handed a null buffer");
        return;
    }
    const std::string bytes =
        modifiedUtf8(o->chars.substr(static_cast<size_t>(start), static_cast<size_t>(length)));
    std::memcpy(buffer, bytes.data(), bytes.size());
    buffer[bytes.size()] = '\xFF';
}

jstring JNICALL NewString(JNIEnv* env, const jchar* chars, jsize length) {
    Serve c(env, "NewString");
    if (chars == nullptr && length != 0) {
        c.s.violation("NewString was handed null characters");
        return nullptr;
    }
    if (length < 0) {
        c.s.violation("NewString was handed a negative length");
        return nullptr;
    }
    if (c.inject()) {
        return nullptr;
    }
    Object* o = c.s.make(Kind::String, "java/lang/String", true);
    c.s.newLocal();
    o->chars.assign(reinterpret_cast<const char16_t*>(chars), static_cast<size_t>(length));
    return ref<jstring>(o);
}

jstring JNICALL NewStringUTF(JNIEnv* env, const char* bytes) {
    Serve c(env, "NewStringUTF");
    if (bytes == nullptr) {
        c.s.violation("NewStringUTF was handed null bytes");
        return nullptr;
    }
    if (c.inject()) {
        return nullptr;
    }
    Object* o = c.s.make(Kind::String, "java/lang/String", true);
    c.s.newLocal();
    if (!fromModifiedUtf8(bytes, &o->chars)) {
        c.s.invalidUtf.push_back(bytes);
    }
    return ref<jstring>(o);
}

jclass JNICALL GetObjectClass(JNIEnv* env, jobject object) {
    Serve c(env, "GetObjectClass");
    Object* o = c.ref(object, "object", true);
    if (o == nullptr) {
        return nullptr;
    }
    c.s.newLocal();
    return ref<jclass>(c.s.classObject(o->kind == Kind::Class ? "java/lang/Class" : o->className));
}

jboolean JNICALL IsAssignableFrom(JNIEnv* env, jclass from, jclass to) {
    Serve c(env, "IsAssignableFrom");
    Object* a = c.ref(from, "class", false, Kind::Class);
    Object* b = c.ref(to, "class", false, Kind::Class);
    // Both references are resolved before this test, so two bad arguments give two records.
    if (a == nullptr || b == nullptr) {
        return JNI_FALSE;
    }
    return assignable(a->className, b->className) ? JNI_TRUE : JNI_FALSE;
}

jmethodID JNICALL GetMethodID(JNIEnv* env, jclass cls, const char* name, const char* signature) {
    Serve c(env, "GetMethodID");
    Object* o = c.ref(cls, "class", false, Kind::Class);
    if (o == nullptr) {
        return nullptr;
    }
    if (name == nullptr || signature == nullptr) {
        c.s.violation("GetMethodID was handed a null name or signature");
        return nullptr;
    }
    if (c.inject("java/lang/NoSuchMethodError")) {
        return nullptr;
    }
    for (const Method* m : {&integerInit, &integerIntValue, &numberIntValue, &longLongValue, &numberLongValue}) {
        if (o->className == m->cls && std::strcmp(name, m->name) == 0 && std::strcmp(signature, m->signature) == 0) {
            return reinterpret_cast<jmethodID>(const_cast<Method*>(m));
        }
    }
    c.raise("java/lang/NoSuchMethodError", name);
    return nullptr;
}

jobject newObject(Serve& c, jclass cls, jmethodID id, jint value) {
    Object* o = c.ref(cls, "class", false, Kind::Class);
    const Method* m = methodOf(id);
    if (o == nullptr) {
        return nullptr;
    }
    if (m != &integerInit || o->className != "java/lang/Integer") {
        c.s.violation("NewObject was handed a method that is not a constructor of the class");
        return nullptr;
    }
    if (c.inject()) {
        return nullptr;
    }
    Object* made = c.s.make(Kind::Integer, "java/lang/Integer", true);
    c.s.newLocal();
    made->value = value;
    return ref<jobject>(made);
}

jobject JNICALL NewObjectV(JNIEnv* env, jclass cls, jmethodID id, va_list args) {
    Serve c(env, "NewObjectV");
    // The C++ NewObject wrapper in jni.h goes through this slot, so such a call is logged as
    // NewObjectV.
    return newObject(c, cls, id, va_arg(args, jint));
}

jobject JNICALL NewObjectA(JNIEnv* env, jclass cls, jmethodID id, const jvalue* args) {
    Serve c(env, "NewObjectA");
    return newObject(c, cls, id, args != nullptr ? args[0].i : 0);
}

jobject JNICALL NewObject(JNIEnv* env, jclass cls, jmethodID id, ...) {
    Serve c(env, "NewObject");
    va_list args;
    va_start(args, id);
    jint value = va_arg(args, jint);
    va_end(args);
    return newObject(c, cls, id, value);
}

// Shared end of the three CallIntMethod slots. It has no injection point, so these calls do not
// move the failure count.
jint callInt(Serve& c, jobject object, jmethodID id) {
    Object* o = c.ref(object, "object", true);
    const Method* m = methodOf(id);
    if (o == nullptr) {
        return 0;
    }
    // A null `m` satisfies the first part, so m->cls is read only for a known method. Number's
    // intValue is accepted on an Integer because Integer is assignable to Number.
    if ((m != &integerIntValue && m != &numberIntValue) || !assignable(o->className, m->cls)) {
        c.s.violation("CallIntMethod was handed a method that the object does not have");
        return 0;
    }
    return o->kind == Kind::Integer ? o->value : 0;
}

jint JNICALL CallIntMethodV(JNIEnv* env, jobject object, jmethodID id, va_list) {
    Serve c(env, "CallIntMethodV");
    return callInt(c, object, id);
}

jint JNICALL CallIntMethodA(JNIEnv* env, jobject object, jmethodID id, const jvalue*) {
    Serve c(env, "CallIntMethodA");
    return callInt(c, object, id);
}

jint JNICALL CallIntMethod(JNIEnv* env, jobject object, jmethodID id, ...) {
    Serve c(env, "CallIntMethod");
    return callInt(c, object, id);
}

jbyteArray JNICALL NewByteArray(JNIEnv* env, jsize length) {
    Serve c(env, "NewByteArray");
    if (length < 0) {
        c.s.violation("NewByteArray was handed a negative length");
        c.raise("java/lang/NegativeArraySizeException", std::to_string(length));
        return nullptr;
    }
    if (c.inject()) {
        return nullptr;
    }
    Object* o = c.s.make(Kind::ByteArray, "[B", true);
    c.s.newLocal();
    o->bytes.assign(static_cast<size_t>(length), 0);
    return ref<jbyteArray>(o);
}

void JNICALL SetByteArrayRegion(JNIEnv* env, jbyteArray array, jsize start, jsize length, const jbyte* buffer) {
    Serve c(env, "SetByteArrayRegion");
    Object* o = c.ref(array, "byte array", false, Kind::ByteArray);
    if (o == nullptr) {
        return;
    }
    // The signs are tested first, since a negative value cast to size_t would become huge. Two
    // non-negative jsize values add up to at most 4294967294, which fits even a 32-bit size_t. In
    // an array of 4, start 2 with length 2 ends at 4 and passes; length 3 ends at 5 and raises,
    // with nothing written.
    if (start < 0 || length < 0 || static_cast<size_t>(start) + static_cast<size_t>(length) > o->bytes.size()) {
        c.s.violation("SetByteArrayRegion outside the array");
        c.raise("java/lang/ArrayIndexOutOfBoundsException", "region");
        return;
    }
    if (length > 0 && buffer == nullptr) {
        c.s.violation("SetByteArrayRegion was handed a null buffer");
        return;
    }
    if (length > 0) {
        std::memcpy(o->bytes.data() + start, buffer, static_cast<size_t>(length));
    }
}

// Within the array a JVM copies the region and cannot fail, so this is no
// injection point; a region outside it is the caller's fault.
void JNICALL GetByteArrayRegion(JNIEnv* env, jbyteArray array, jsize start, jsize length, jbyte* buffer) {
    Serve c(env, "GetByteArrayRegion");
    Object* o = c.ref(array, "byte array", false, Kind::ByteArray);
    if (o == nullptr) {
        return;
    }
    if (start < 0 || length < 0 || static_cast<size_t>(start) + static_cast<size_t>(length) > o->bytes.size()) {
        c.s.violation("GetByteArrayRegion outside the array");
        c.raise("java/lang/ArrayIndexOutOfBoundsException", "region");
        return;
    }
    if (length > 0 && buffer == nullptr) {
        c.s.violation("GetByteArrayRegion was handed a null buffer");
        return;
    }
    if (length > 0) {
        std::memcpy(buffer, o->bytes.data() + start, static_cast<size_t>(length));
    }
}

jsize JNICALL GetArrayLength(JNIEnv* env, jarray array) {
    Serve c(env, "GetArrayLength");
    Object* o = c.ref(array, "array", true);
    if (o == nullptr) {
        return 0;
    }
    switch (o->kind) {
    case Kind::ByteArray:
        return static_cast<jsize>(o->bytes.size());
    case Kind::ObjectArray:
        return static_cast<jsize>(o->elements.size());
    case Kind::IntArray:
        return static_cast<jsize>(o->ints.size());
    default:
        c.s.violation("GetArrayLength was handed a " + o->className + ", which is no array");
        return 0;
    }
}

jobjectArray JNICALL NewObjectArray(JNIEnv* env, jsize length, jclass elementClass, jobject initial) {
    Serve c(env, "NewObjectArray");
    Object* cls = c.ref(elementClass, "class", false, Kind::Class);
    if (cls == nullptr) {
        return nullptr;
    }
    if (initial != nullptr) {
        c.s.violation("NewObjectArray was handed an initial element");
    }
    if (length < 0) {
        c.s.violation("NewObjectArray was handed a negative length");
        c.raise("java/lang/NegativeArraySizeException", std::to_string(length));
        return nullptr;
    }
    if (c.inject()) {
        return nullptr;
    }
    Object* o = c.s.make(Kind::ObjectArray, "[L" + cls->className + ";", true);
    c.s.newLocal();
    o->elements.assign(static_cast<size_t>(length), nullptr);
    return ref<jobjectArray>(o);
}

jobject JNICALL GetObjectArrayElement(JNIEnv* env, jobjectArray array, jsize index) {
    Serve c(env, "GetObjectArrayElement");
    Object* o = c.ref(array, "object array", false, Kind::ObjectArray);
    if (o == nullptr) {
        return nullptr;
    }
    if (index < 0 || static_cast<size_t>(index) >= o->elements.size()) {
        c.s.violation("GetObjectArrayElement outside the array");
        c.raise("java/lang/ArrayIndexOutOfBoundsException", std::to_string(index));
        return nullptr;
    }
    if (o->elements[static_cast<size_t>(index)] != nullptr) {
        c.s.newLocal();
    }
    return ref<jobject>(o->elements[static_cast<size_t>(index)]);
}

void JNICALL SetObjectArrayElement(JNIEnv* env, jobjectArray array, jsize index, jobject value) {
    Serve c(env, "SetObjectArrayElement");
    Object* o = c.ref(array, "object array", false, Kind::ObjectArray);
    if (o == nullptr) {
        return;
    }
    if (index < 0 || static_cast<size_t>(index) >= o->elements.size()) {
        c.s.violation("SetObjectArrayElement outside the array");
        c.raise("java/lang/ArrayIndexOutOfBoundsException", std::to_string(index));
        return;
    }
    Object* element = value != nullptr ? c.ref(value, "element", true) : nullptr;
    const std::string elementClass = o->className.substr(2, o->className.size() - 3);
    if (element != nullptr && !assignable(element->className, elementClass)) {
        c.s.violation("SetObjectArrayElement stored a " + element->className + " in a " + o->className);
        c.raise("java/lang/ArrayStoreException", element->className);
        return;
    }
    o->elements[static_cast<size_t>(index)] = element;
}

jintArray JNICALL NewIntArray(JNIEnv* env, jsize length) {
    Serve c(env, "NewIntArray");
    if (length < 0) {
        c.s.violation("NewIntArray was handed a negative length");
        c.raise("java/lang/NegativeArraySizeException", std::to_string(length));
        return nullptr;
    }
    if (c.inject()) {
        return nullptr;
    }
    Object* o = c.s.make(Kind::IntArray, "[I", true);
    c.s.newLocal();
    o->ints.assign(static_cast<size_t>(length), 0);
    return ref<jintArray>(o);
}

void JNICALL SetIntArrayRegion(JNIEnv* env, jintArray array, jsize start, jsize length, const jint* buffer) {
    Serve c(env, "SetIntArrayRegion");
    Object* o = c.ref(array, "int array", false, Kind::IntArray);
    if (o == nullptr) {
        return;
    }
    if (start < 0 || length < 0 || static_cast<size_t>(start) + static_cast<size_t>(length) > o->ints.size()) {
        c.s.violation("SetIntArrayRegion outside the array");
        c.raise("java/lang/ArrayIndexOutOfBoundsException", "region");
        return;
    }
    if (length > 0 && buffer == nullptr) {
        c.s.violation("SetIntArrayRegion was handed a null buffer");
        return;
    }
    for (jsize i = 0; i < length; ++i) {
        o->ints[static_cast<size_t>(start + i)] = buffer[i];
    }
}

// Allowed with an exception pending, as the releases are.
void JNICALL DeleteLocalRef(JNIEnv* env, jobject object) {
    Serve c(env, "DeleteLocalRef", true);
    if (object == nullptr) {
        return;
    }
    if (c.ref(object, "reference", true) != nullptr) {
        --c.s.localRefs;
    }
}

jmethodID JNICALL GetStaticMethodID(JNIEnv* env, jclass cls, const char* name, const char* signature) {
    Serve c(env, "GetStaticMethodID");
    Object* o = c.ref(cls, "class", false, Kind::Class);
    if (o == nullptr) {
        return nullptr;
    }
    if (name == nullptr || signature == nullptr) {
        c.s.violation("GetStaticMethodID was handed a null name or signature");
        return nullptr;
    }
    if (c.inject("java/lang/NoSuchMethodError")) {
        return nullptr;
    }
    if (o->className == longValueOf.cls && std::strcmp(name, longValueOf.name) == 0 &&
        std::strcmp(signature, longValueOf.signature) == 0) {
        return reinterpret_cast<jmethodID>(const_cast<Method*>(&longValueOf));
    }
    c.raise("java/lang/NoSuchMethodError", name);
    return nullptr;
}

jobject callStaticObject(Serve& c, jclass cls, jmethodID id, jlong value) {
    Object* o = c.ref(cls, "class", false, Kind::Class);
    if (o == nullptr) {
        return nullptr;
    }
    if (methodOf(id) != &longValueOf || o->className != "java/lang/Long") {
        c.s.violation("CallStaticObjectMethod was handed a method that is not a static method of the class");
        return nullptr;
    }
    if (c.inject()) {
        return nullptr;
    }
    Object* made = c.s.make(Kind::Long, "java/lang/Long", true);
    c.s.newLocal();
    made->value64 = value;
    return ref<jobject>(made);
}

jobject JNICALL CallStaticObjectMethodV(JNIEnv* env, jclass cls, jmethodID id, va_list args) {
    Serve c(env, "CallStaticObjectMethodV");
    return callStaticObject(c, cls, id, va_arg(args, jlong));
}

jobject JNICALL CallStaticObjectMethodA(JNIEnv* env, jclass cls, jmethodID id, const jvalue* args) {
    Serve c(env, "CallStaticObjectMethodA");
    return callStaticObject(c, cls, id, args != nullptr ? args[0].j : 0);
}

jobject JNICALL CallStaticObjectMethod(JNIEnv* env, jclass cls, jmethodID id, ...) {
    Serve c(env, "CallStaticObjectMethod");
    va_list args;
    va_start(args, id);
    jlong value = va_arg(args, jlong);
    va_end(args);
    return callStaticObject(c, cls, id, value);
}

jlong callLong(Serve& c, jobject object, jmethodID id) {
    Object* o = c.ref(object, "object", true);
    const Method* m = methodOf(id);
    if (o == nullptr) {
        return 0;
    }
    if ((m != &longLongValue && m != &numberLongValue) || !assignable(o->className, m->cls)) {
        c.s.violation("CallLongMethod was handed a method that the object does not have");
        return 0;
    }
    return o->kind == Kind::Long ? o->value64 : o->value;
}

jlong JNICALL CallLongMethodV(JNIEnv* env, jobject object, jmethodID id, va_list) {
    Serve c(env, "CallLongMethodV");
    return callLong(c, object, id);
}

jlong JNICALL CallLongMethodA(JNIEnv* env, jobject object, jmethodID id, const jvalue*) {
    Serve c(env, "CallLongMethodA");
    return callLong(c, object, id);
}

jlong JNICALL CallLongMethod(JNIEnv* env, jobject object, jmethodID id, ...) {
    Serve c(env, "CallLongMethod");
    return callLong(c, object, id);
}

jbyte* JNICALL GetByteArrayElements(JNIEnv* env, jbyteArray array, jboolean* isCopy) {
    Serve c(env, "GetByteArrayElements");
    Object* o = c.ref(array, "byte array", false, Kind::ByteArray);
    if (o == nullptr) {
        return nullptr;
    }
    if (isCopy != nullptr) {
        c.s.violation("GetByteArrayElements was asked whether it made a copy");
        *isCopy = JNI_TRUE;
    }
    if (c.inject()) {
        return nullptr;
    }
    size_t size = o->bytes.size();
    // malloc(0) may return null, which the caller would take for a failure, so an empty array gets
    // one byte.
    jbyte* elements = static_cast<jbyte*>(std::malloc(size == 0 ? 1 : size));
    if (size > 0) {
        std::memcpy(elements, o->bytes.data(), size);
    }
    // The caller works on a copy; what it writes reaches the array only when
    // ReleaseByteArrayElements copies it back.
    c.s.pins[elements] = Pin{o, false, false, size};
    return elements;
}

void JNICALL ReleaseByteArrayElements(JNIEnv* env, jbyteArray array, jbyte* elements, jint mode) {
    Serve c(env, "ReleaseByteArrayElements", true);
    Object* o = c.ref(array, "byte array", false, Kind::ByteArray);
    auto pin = c.s.pins.find(elements);
    if (pin == c.s.pins.end() || pin->second.string) {
        c.s.violation("ReleaseByteArrayElements was handed a pointer that is not pinned (released twice?)");
        return;
    }
    if (o != pin->second.object) {
        c.s.violation("ReleaseByteArrayElements was handed another array than the one pinned");
    }
    // A mode other than 0 is reported and then still carried out: JNI_COMMIT copies back and keeps
    // the pin, JNI_ABORT frees without copying.
    if (mode != 0) {
        c.s.violation("ReleaseByteArrayElements in mode " + std::to_string(mode) + " instead of 0");
    }
    // Taken from the pin and not from the argument, which may be null or another array. The bytes
    // thus go back to the array they came from.
    Object* pinned = pin->second.object;
    if (mode != JNI_ABORT && pin->second.size > 0) {
        std::memcpy(pinned->bytes.data(), elements, pin->second.size);
    }
    if (mode != JNI_COMMIT) {
        std::free(elements);
        c.s.pins.erase(pin);
    }
}

// ---- every other slot ----

[[noreturn]] void unusedSlot(size_t index) {
    std::fprintf(stderr, "jnihost: the library called JNI function slot %u, which it never uses\n",
                 static_cast<unsigned>(index));
    // TerminateProcess does not flush the C streams, so without this the message could be lost.
    std::fflush(stderr);
    TerminateProcess(GetCurrentProcess(), 99);
    // TerminateProcess is not declared as never returning; abort keeps the [[noreturn]] promise.
    std::abort();
}

// One instance per slot, so that each knows its own index. Its signature does not match the
// slot's, which does not matter because it never returns to the caller.
template <size_t N>
void JNICALL unused() {
    unusedSlot(N);
}

// The JNI table consists of pointers only, so its size divided by that of a pointer is the number
// of slots, the reserved ones at the front included. FindClass, for example, is slot 6.
constexpr size_t slotCount = sizeof(JNINativeInterface_) / sizeof(void*);

template <size_t... N>
void fillUnused(void** slots, std::index_sequence<N...>) {
    ((slots[N] = reinterpret_cast<void*>(&unused<N>)), ...);
}

JNINativeInterface_ makeTable() {
    JNINativeInterface_ table;
    fillUnused(reinterpret_cast<void**>(&table), std::make_index_sequence<slotCount>());
    table.FindClass = FindClass;
    table.ThrowNew = ThrowNew;
    table.GetStringUTFChars = GetStringUTFChars;
    table.ReleaseStringUTFChars = ReleaseStringUTFChars;
    table.NewStringUTF = NewStringUTF;
    table.GetStringLength = GetStringLength;
    table.GetStringChars = GetStringChars;
    table.ReleaseStringChars = ReleaseStringChars;
    table.GetStringUTFLength = GetStringUTFLength;
    table.GetStringRegion = GetStringRegion;
    table.GetStringUTFRegion = GetStringUTFRegion;
    table.NewString = NewString;
    table.GetObjectClass = GetObjectClass;
    table.IsAssignableFrom = IsAssignableFrom;
    table.GetMethodID = GetMethodID;
    table.NewObject = NewObject;
    table.NewObjectV = NewObjectV;
    table.NewObjectA = NewObjectA;
    table.CallIntMethod = CallIntMethod;
    table.CallIntMethodV = CallIntMethodV;
    table.CallIntMethodA = CallIntMethodA;
    table.NewByteArray = NewByteArray;
    table.GetByteArrayRegion = GetByteArrayRegion;
    table.SetByteArrayRegion = SetByteArrayRegion;
    table.GetArrayLength = GetArrayLength;
    table.GetByteArrayElements = GetByteArrayElements;
    table.ReleaseByteArrayElements = ReleaseByteArrayElements;
    table.NewObjectArray = NewObjectArray;
    table.GetObjectArrayElement = GetObjectArrayElement;
    table.SetObjectArrayElement = SetObjectArrayElement;
    table.NewIntArray = NewIntArray;
    table.SetIntArrayRegion = SetIntArrayRegion;
    table.DeleteLocalRef = DeleteLocalRef;
    table.GetStaticMethodID = GetStaticMethodID;
    table.CallStaticObjectMethod = CallStaticObjectMethod;
    table.CallStaticObjectMethodV = CallStaticObjectMethodV;
    table.CallStaticObjectMethodA = CallStaticObjectMethodA;
    table.CallLongMethod = CallLongMethod;
    table.CallLongMethodV = CallLongMethodV;
    table.CallLongMethodA = CallLongMethodA;
    return table;
}

} // namespace

const JNINativeInterface_* functionTable() {
    // Built on the first call and then shared by every caller. C++ makes the initialization of a
    // local static happen once, even when threads race for it.
    static const JNINativeInterface_ table = makeTable();
    return &table;
}

} // namespace jnihost
