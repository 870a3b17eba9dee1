// The host's bookkeeping behind an Env: its objects, pins, pending exception,
// per-call record and armed fault injection.
#pragma once

#include "jnihost.h"

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

namespace jnihost {

enum class Kind { Class, String, ByteArray, Integer, Plain, Long, ObjectArray, IntArray };

// What a jobject points at. Classes are objects too, named by their slashed name.
struct Object {
    Kind kind;
    std::string className; // the class of the object, or the class a Class object stands for
    std::u16string chars;
    std::vector<int8_t> bytes;
    int32_t value = 0;
    bool local = false; // made by a JNI call rather than by the test
    int64_t value64 = 0;           // a Long's value
    std::vector<Object*> elements; // an object array's elements (null where none)
    std::vector<int32_t> ints;     // an int array's elements
};

struct Pin {
    Object* object;
    bool string;
    bool guarded;
    size_t size;
    bool utf16 = false; // from GetStringChars rather than GetStringUTFChars
};

struct EnvState {
    DWORD thread = GetCurrentThreadId();
    std::deque<std::unique_ptr<Object>> objects;
    std::unordered_set<const void*> live;
    std::map<std::string, Object*> classes; // one Class object per name
    Object* declaring = nullptr;
    std::map<const void*, Pin> pins; // by pinned pointer

    bool pending = false;
    std::string pendingClass;
    std::string pendingMessage;

    bool inCall = false;
    std::vector<std::string> violations;
    std::vector<std::string> log;
    std::vector<std::string> invalidUtf;

    // Local references the call holds: made by a JNI call, less those deleted;
    // a JVM guarantees room for 16 only.
    int localRefs = 0;
    int peakLocalRefs = 0;
    void newLocal() {
        if (++localRefs > peakLocalRefs) {
            peakLocalRefs = localRefs;
        }
    }

    int fallible = 0;
    int injectAt = 0; // 0: none armed
    Failure injectHow = Failure::Pending;
    int armedAt = 0;
    Failure armedHow = Failure::Pending;
    bool injected = false;
    bool guardNext = false;
    bool guardNextArmed = true;
    char* guardedPin = nullptr; // the guarded bytes while pinned

    Object* make(Kind kind, const std::string& className, bool local);
    Object* classObject(const std::string& name);
    void violation(const std::string& what);
};

} // namespace jnihost
