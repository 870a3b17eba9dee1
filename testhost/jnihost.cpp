// The host's Env, its accounting, the fault-injection sweep and the library loader.
#include "hoststate.h"
#include "utf.h"

#include <cstdlib>
#include <cstring>

namespace jnihost {

// Supplies raw_.functions in the constructor, the pointer through which JNI calls made on env()
// are dispatched.
const JNINativeInterface_* functionTable();

Object* EnvState::make(Kind kind, const std::string& className, bool local) {
    objects.push_back(std::unique_ptr<Object>(new Object{kind, className, {}, {}, 0, local, 0, {}, {}}));
    Object* o = objects.back().get();
    live.insert(o);
    return o;
}

// Made with local false, so dropLocals leaves these objects alone and the pointers kept in classes
// do not dangle.
Object* EnvState::classObject(const std::string& name) {
    auto found = classes.find(name);
    if (found != classes.end()) {
        return found->second;
    }
    Object* o = make(Kind::Class, name, false);
    classes[name] = o;
    return o;
}

void EnvState::violation(const std::string& what) { violations.push_back(what); }

Env::Env() : state_(new EnvState) {
    raw_.functions = functionTable();
    state_->declaring = state_->make(Kind::Class, "com/orvi/nalt/Declaring", false);
}

// Pins still held when the Env dies are freed by their kind: a guarded one occupies pages of its
// own and goes to VirtualFree, which requires size 0 with MEM_RELEASE, the others go to free.
Env::~Env() {
    for (auto& pin : state_->pins) {
        if (pin.second.guarded) {
            VirtualFree(const_cast<void*>(pin.first), 0, MEM_RELEASE);
        } else {
            std::free(const_cast<void*>(pin.first));
        }
    }
}

JNIEnv* Env::env() { return &raw_; }
jclass Env::declaringClass() { return reinterpret_cast<jclass>(state_->declaring); }
EnvState& Env::state() { return *state_; }

jstring Env::string(const std::u16string& utf16) {
    Object* o = state_->make(Kind::String, "java/lang/String", false);
    o->chars = utf16;
    return reinterpret_cast<jstring>(o);
}

jstring Env::string(const std::string& utf8) { return string(utf16FromUtf8(utf8)); }

// The bytes are kept as int8_t, Java's signed byte, and bytes() converts them back: 0xFF is stored
// as -1 and read as 255.
jbyteArray Env::byteArray(const std::vector<uint8_t>& data) {
    Object* o = state_->make(Kind::ByteArray, "[B", false);
    o->bytes.assign(data.begin(), data.end());
    return reinterpret_cast<jbyteArray>(o);
}

jobject Env::integer(int32_t value) {
    Object* o = state_->make(Kind::Integer, "java/lang/Integer", false);
    o->value = value;
    return reinterpret_cast<jobject>(o);
}

jobject Env::longObject(int64_t value) {
    Object* o = state_->make(Kind::Long, "java/lang/Long", false);
    o->value64 = value;
    return reinterpret_cast<jobject>(o);
}

jobjectArray Env::objectArray(const char* slashedClassName, const std::vector<jobject>& elements) {
    Object* o = state_->make(Kind::ObjectArray, slashedClassName, false);
    for (jobject element : elements) {
        o->elements.push_back(reinterpret_cast<Object*>(element));
    }
    return reinterpret_cast<jobjectArray>(o);
}

jobjectArray Env::stringArray(const std::vector<std::u16string>& strings) {
    std::vector<jobject> elements;
    for (const std::u16string& text : strings) {
        elements.push_back(string(text));
    }
    return objectArray("[Ljava/lang/String;", elements);
}

// Registers the class as well as making the instance, so the name has its Class object from then
// on.
jobject Env::objectOf(const char* slashedClassName) {
    state_->classObject(slashedClassName);
    return reinterpret_cast<jobject>(state_->make(Kind::Plain, slashedClassName, false));
}

static Object* objectOrNull(EnvState& s, jobject object, Kind kind) {
    Object* o = reinterpret_cast<Object*>(object);
    // The look-up in live comes before the read of o->kind, so a handle that dropLocals has freed,
    // or that was not made here, is rejected by its address without being dereferenced.
    if (object == nullptr || s.live.count(o) == 0 || o->kind != kind) {
        return nullptr;
    }
    return o;
}

bool Env::isString(jobject object) { return objectOrNull(*state_, object, Kind::String) != nullptr; }
bool Env::isByteArray(jobject object) { return objectOrNull(*state_, object, Kind::ByteArray) != nullptr; }
bool Env::isInteger(jobject object) { return objectOrNull(*state_, object, Kind::Integer) != nullptr; }

std::u16string Env::utf16(jstring string) {
    Object* o = objectOrNull(*state_, string, Kind::String);
    return o != nullptr ? o->chars : std::u16string();
}

std::string Env::utf8(jstring string) { return utf8FromUtf16(utf16(string)); }

std::vector<uint8_t> Env::bytes(jbyteArray array) {
    Object* o = objectOrNull(*state_, array, Kind::ByteArray);
    return o != nullptr ? std::vector<uint8_t>(o->bytes.begin(), o->bytes.end()) : std::vector<uint8_t>();
}

bool Env::isLong(jobject object) { return objectOrNull(*state_, object, Kind::Long) != nullptr; }
int64_t Env::longValue(jobject object) {
    Object* o = objectOrNull(*state_, object, Kind::Long);
    return o != nullptr ? o->value64 : 0;
}

bool Env::isObjectArray(jobject object, const char* slashedClassName) {
    Object* o = objectOrNull(*state_, object, Kind::ObjectArray);
    return o != nullptr && o->className == slashedClassName;
}

std::vector<jobject> Env::elements(jobject array) {
    std::vector<jobject> found;
    if (Object* o = objectOrNull(*state_, array, Kind::ObjectArray)) {
        for (Object* element : o->elements) {
            found.push_back(reinterpret_cast<jobject>(element));
        }
    }
    return found;
}

std::vector<std::u16string> Env::strings(jobject array) {
    std::vector<std::u16string> found;
    for (jobject element : elements(array)) {
        found.push_back(utf16(static_cast<jstring>(element)));
    }
    return found;
}

bool Env::isIntArray(jobject object) { return objectOrNull(*state_, object, Kind::IntArray) != nullptr; }
std::vector<int32_t> Env::ints(jobject array) {
    Object* o = objectOrNull(*state_, array, Kind::IntArray);
    return o != nullptr ? o->ints : std::vector<int32_t>();
}

void Env::setByte(jbyteArray array, size_t index, uint8_t value) {
    Object* o = objectOrNull(*state_, array, Kind::ByteArray);
    if (o != nullptr && index < o->bytes.size()) {
        o->bytes[index] = static_cast<int8_t>(value);
    }
}

// A null, dropped or non-Integer handle also gives 0; isInteger tells that apart from a real 0.
int32_t Env::intValue(jobject integer) {
    Object* o = objectOrNull(*state_, integer, Kind::Integer);
    return o != nullptr ? o->value : 0;
}

bool Env::exceptionPending() const { return state_->pending; }
std::string Env::exceptionClass() const { return state_->pending ? state_->pendingClass : std::string(); }
std::string Env::exceptionMessage() const { return state_->pending ? state_->pendingMessage : std::string(); }
void Env::clearException() {
    state_->pending = false;
    state_->pendingClass.clear();
    state_->pendingMessage.clear();
}

void Env::beginCall() {
    EnvState& s = *state_;
    // The JVM throws a pending exception in the Java caller when a native
    // method returns, so each call starts with none.
    clearException();
    s.inCall = true;
    s.log.clear();
    s.invalidUtf.clear();
    s.fallible = 0;
    s.localRefs = 0;
    s.peakLocalRefs = 0;
    s.injectAt = s.armedAt;
    s.injectHow = s.armedHow;
    s.armedAt = 0;
    s.injected = false;
}

void Env::endCall() {
    EnvState& s = *state_;
    s.inCall = false;
    s.injectAt = 0;
    s.guardNext = false;
    if (!s.pins.empty()) {
        s.violation(std::to_string(s.pins.size()) + " pin(s) still outstanding when the call returned");
    }
    if (s.peakLocalRefs > maxLocalRefs) {
        s.violation(std::to_string(s.peakLocalRefs) + " local references alive at once, more than the " +
                    std::to_string(maxLocalRefs) + " a JVM guarantees");
    }
}

const std::vector<std::string>& Env::violations() const { return state_->violations; }
void Env::clearViolations() { state_->violations.clear(); }
const std::vector<std::string>& Env::jniLog() const { return state_->log; }
const std::vector<std::string>& Env::invalidUtf() const { return state_->invalidUtf; }
int Env::outstandingPins() const { return static_cast<int>(state_->pins.size()); }

void Env::injectFailure(int k, Failure how) {
    state_->armedAt = k;
    state_->armedHow = how;
}
bool Env::injectionHappened() const { return state_->injected; }
int Env::fallibleCalls() const { return state_->fallible; }
void Env::guardNextStringPin(bool armNow) {
    state_->guardNext = true;
    state_->guardNextArmed = armNow;
}
void Env::armGuardedPin() {
    if (state_->guardedPin != nullptr) {
        DWORD old = 0;
        // Protection applies to whole pages, so a size of 1 guards the entire page that holds the
        // bytes.
        VirtualProtect(state_->guardedPin, 1, PAGE_READWRITE | PAGE_GUARD, &old);
    }
}

void Env::dropLocals() {
    EnvState& s = *state_;
    // A pin record points at its object, which must therefore outlive it.
    if (!s.pins.empty()) {
        return;
    }
    for (auto& o : s.objects) {
        if (o && o->local) {
            // The address leaves live before the object is freed, so a stale handle fails
            // objectOrNull.
            s.live.erase(o.get());
            o.reset();
        }
    }
    // Closes the gaps that reset left. Only the owning pointers move, so the handles of the kept
    // objects stay valid.
    std::deque<std::unique_ptr<Object>> kept;
    for (auto& o : s.objects) {
        if (o) {
            kept.push_back(std::move(o));
        }
    }
    s.objects.swap(kept);
}

// Each k is tried with both failure kinds until a run does not reach its k-th fallible call. A
// scenario with 3 fallible calls gives two runs each for k = 1, 2 and 3 and one for k = 4: 7 runs,
// and points is 3. The Env is reused throughout, so violations, the exception and local objects
// are cleared between injected runs.
SweepReport sweep(Env& env, const std::function<std::string(Env&)>& scenario) {
    SweepReport report;
    for (int k = 1;; ++k) {
        bool reached = false;
        for (Failure how : {Failure::Pending, Failure::NothingPending}) {
            env.clearViolations();
            env.injectFailure(k, how);
            std::string problem = scenario(env);
            ++report.runs;
            const char* kind = how == Failure::Pending ? "pending" : "nothing pending";
            if (!env.injectionHappened()) {
                // Past the last fallible call: an ordinary run, whose answer the scenario does not judge.
                for (const std::string& v : env.violations()) {
                    report.problems.push_back("uninjected run: " + v);
                }
                // Without a k-th call the other failure kind would be the same ordinary run again.
                break;
            }
            reached = true;
            std::string where = "failure at fallible call " + std::to_string(k) + " (" + kind + "): ";
            if (!problem.empty()) {
                report.problems.push_back(where + problem);
            }
            for (const std::string& v : env.violations()) {
                report.problems.push_back(where + v);
            }
            if (env.outstandingPins() != 0) {
                report.problems.push_back(where + "pins outstanding after the call");
            }
            env.clearException();
            env.dropLocals();
        }
        env.clearViolations();
        if (!reached) {
            report.points = k - 1;
            return report;
        }
        // Stops a scenario that makes more fallible calls each time; points then stays 0.
        if (k > 10000) {
            report.problems.push_back("the sweep found no end");
            return report;
        }
    }
}

Library::Library(const char* path) {
    // A failed load leaves module_ null, which find() answers with nullptr. The temporary name
    // lives until LoadLibraryA has returned.
    module_ = LoadLibraryA(path != nullptr ? path : dllName().c_str());
}

Library::~Library() {
    if (module_ != nullptr) {
        FreeLibrary(module_);
    }
}

std::string Library::dllName() {
    const char* name = std::getenv("ORVIWIN_DLL");
    if (name != nullptr && *name != '\0') {
        return name;
    }
    return ORVIWIN_DLL_FILE;
}

// Only slashes are replaced. Class "a/B" with method "m" and 12 argument bytes gives Java_a_B_m,
// or on x86 the stdcall form _Java_a_B_m@12.
std::string Library::exportName(const char* slashedClass, const char* method, int argumentBytes) {
    std::string name = "Java_";
    for (const char* c = slashedClass; *c != '\0'; ++c) {
        name += *c == '/' ? '_' : *c;
    }
    name += "_";
    name += method;
#if defined(__i386__)
    return "_" + name + "@" + std::to_string(argumentBytes);
#else
    (void)argumentBytes;
    return name;
#endif
}

} // namespace jnihost
