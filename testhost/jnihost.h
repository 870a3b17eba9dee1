// A fake JVM for testing the library through its exports: a JNIEnv whose every
// slot is filled, strict accounting of the JNI rules, fault injection at every
// fallible JNI call, and the means to provoke and catch structured exceptions.
#pragma once

#include <windows.h>
#include <jni.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace jnihost {

// Every JNI call the host serves leaves this value as the thread's last error,
// so that an export reading GetLastError after a JNI call is caught.
constexpr DWORD scribbledLastError = 0x20001234;

// The local references a JVM guarantees a native method without asking for
// more; a call that holds more at once is a violation.
constexpr int maxLocalRefs = 16;

// How an injected failure looks to the library.
enum class Failure {
    Pending,        // null back with OutOfMemoryError (NoClassDefFoundError for FindClass) pending
    NothingPending, // null back with nothing pending, which the JNI rules allow
};

struct EnvState; // the host's own bookkeeping

// One thread's JNIEnv and its local objects. Use each Env on one thread only.
class Env {
public:
    Env();
    ~Env();
    Env(const Env&) = delete;
    Env& operator=(const Env&) = delete;

    // Handed to the exports as their first argument; the second argument can be declaringClass().
    JNIEnv* env();
    jclass declaringClass();

    // Java objects, alive as long as this Env.
    jstring string(const std::u16string& utf16);
    jstring string(const std::string& utf8); // standard UTF-8, decoded to UTF-16
    jbyteArray byteArray(const std::vector<uint8_t>& data);
    jobject integer(int32_t value);
    jobject objectOf(const char* slashedClassName); // a plain object of any other class
    jobject longObject(int64_t value);
    // An array of the class ("[Ljava/lang/String;") holding the elements (null ones too).
    jobjectArray objectArray(const char* slashedClassName, const std::vector<jobject>& elements);
    jobjectArray stringArray(const std::vector<std::u16string>& strings);

    bool isString(jobject object);
    bool isByteArray(jobject object);
    bool isInteger(jobject object);
    std::u16string utf16(jstring string);
    std::string utf8(jstring string); // standard UTF-8 of the string's UTF-16
    std::vector<uint8_t> bytes(jbyteArray array);
    // Changes one byte of the array itself, as another Java thread may while
    // an export runs (from a stand-in of a Win32 call, say).
    void setByte(jbyteArray array, size_t index, uint8_t value);
    int32_t intValue(jobject integer);
    bool isLong(jobject object);
    int64_t longValue(jobject object);
    bool isObjectArray(jobject object, const char* slashedClassName);
    std::vector<jobject> elements(jobject array);
    std::vector<std::u16string> strings(jobject array); // the elements of a String[]
    bool isIntArray(jobject object);
    std::vector<int32_t> ints(jobject array);

    // The exception pending on this thread, if any.
    bool exceptionPending() const;
    std::string exceptionClass() const;   // slashed name, e.g. "java/lang/OutOfMemoryError"
    std::string exceptionMessage() const; // the bytes given to ThrowNew
    void clearException();

    // Runs one export call: resets the per-call record, calls f, then checks the
    // end-of-call rules (no pin outstanding). Violations of any rule during the
    // call are collected and stay until clearViolations().
    template <class F>
    auto call(F&& f) -> decltype(f()) {
        beginCall();
        struct End {
            Env* env;
            ~End() { env->endCall(); }
        } end{this};
        return f();
    }

    const std::vector<std::string>& violations() const;
    void clearViolations();
    // Names of the JNI functions the last call used, in order ("GetStringUTFChars", ...).
    const std::vector<std::string>& jniLog() const;
    // Strings handed to NewStringUTF that were not valid modified UTF-8.
    const std::vector<std::string>& invalidUtf() const;
    // Pins currently outstanding (strings and arrays).
    int outstandingPins() const;

    // Fault injection for the next call(): the k-th fallible JNI call (1-based) fails.
    void injectFailure(int k, Failure how);
    bool injectionHappened() const; // whether the last call reached the k-th fallible call
    int fallibleCalls() const;      // fallible JNI calls made by the last call

    // The bytes of the next string pinned are placed at the start of a page of
    // their own, guarded so that the first read of them raises
    // STATUS_GUARD_PAGE_VIOLATION: at once, or with armNow false only from
    // armGuardedPin() on (say from a stand-in at the entry of a Win32 call),
    // so that the reads before it, the DLL's own checks, pass.
    void guardNextStringPin(bool armNow = true);
    void armGuardedPin();

    // Frees the objects that JNI calls made (results), for long runs; objects
    // the test made stay. Does nothing while a pin is outstanding.
    void dropLocals();

    // Called by the JNI functions; not for tests.
    EnvState& state();
    void beginCall();
    void endCall();

private:
    JNIEnv raw_; // must stay the first member: JNIEnv* is cast back to Env*
    std::unique_ptr<EnvState> state_;
};

// Runs one scenario once per injection point and failure kind: k = 1, 2, ...
// until the call no longer reaches a k-th fallible JNI call. The scenario makes
// its arguments, calls the export inside env.call(), and returns "" when the
// result is the right one for an injected failure, or a description of what is
// wrong. Accounting violations of each run are added to the problems. The run
// past the last fallible call is an ordinary one: only its violations count.
struct SweepReport {
    int points = 0; // injection points found
    int runs = 0;
    std::vector<std::string> problems;
};
SweepReport sweep(Env& env, const std::function<std::string(Env&)>& scenario);

// Calls fn; when a structured exception escapes it, the stack is unwound to
// this frame (running every unwind handler on the way, as Windows does for a
// caught exception) and true is returned with the exception code.
bool catchStructuredException(const std::function<void()>& fn, DWORD* code = nullptr);

// The loaded DLL under test, found by the name in ORVIWIN_DLL (orviwin64.dll or orviwin32.dll).
class Library {
public:
    explicit Library(const char* path = nullptr);
    ~Library();
    Library(const Library&) = delete;
    Library& operator=(const Library&) = delete;
    HMODULE handle() const { return module_; }
    // Looks up the export of a native method by its exact exported name.
    template <class Function>
    Function* find(const char* slashedClass, const char* method, int argumentBytes) const {
        if (module_ == nullptr) {
            return nullptr; // GetProcAddress(nullptr, ...) would search the test executable
        }
        return reinterpret_cast<Function*>(
            reinterpret_cast<void*>(GetProcAddress(module_, exportName(slashedClass, method, argumentBytes).c_str())));
    }
    static std::string dllName();
    // Java_pkg_Class_method on x86-64, _Java_pkg_Class_method@N on x86.
    static std::string exportName(const char* slashedClass, const char* method, int argumentBytes);

private:
    HMODULE module_ = nullptr;
};

} // namespace jnihost
