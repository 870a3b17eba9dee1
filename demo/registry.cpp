// The demo's steps for the registry family.
#include "demo.h"

#include <cstdint>
#include <string>
#include <vector>

// A scratch key under HKEY_CURRENT_USER: created, one value of each supported
// type written and read back, deleted.
void demoRegistry(Demo& demo) {
    auto keyCreate = demo.find(&exports::Natives::keyCreate);
    auto keyExists = demo.find(&exports::Natives::keyExists);
    auto keySetValue = demo.find(&exports::Natives::keySetValue);
    auto keyGetValue = demo.find(&exports::Natives::keyGetValue);
    auto keyDelete = demo.find(&exports::Natives::keyDelete);
    if (!keyCreate || !keyExists || !keySetValue || !keyGetValue || !keyDelete) {
        return;
    }
    jnihost::Env& host = demo.host;
    JNIEnv* env = host.env();
    jclass cls = host.declaringClass();
    const jint currentUser = static_cast<jint>(0x80000001);
    const std::string path = "Software\\orviwin-demo-" + std::to_string(GetCurrentProcessId());
    jstring jpath = host.string(path);

    jint created = host.call([&] { return keyCreate(env, cls, currentUser, jpath); });
    demo.step(created == 0 && !host.exceptionPending(), "keyCreate HKEY_CURRENT_USER\\" + path);
    demo.step(host.call([&] { return keyExists(env, cls, currentUser, jpath); }) != 0, "keyExists finds it");

    auto roundTrip = [&](const char* name, jint type, jobject value, const std::string& shown,
                         bool (*same)(jnihost::Env&, jobject, jobject)) {
        jstring jname = host.string(std::string(name));
        host.call([&] { keySetValue(env, cls, currentUser, jpath, jname, type, value, JNI_FALSE); });
        bool written = !host.exceptionPending();
        host.clearException();
        jobject back = host.call([&] { return keyGetValue(env, cls, currentUser, jpath, jname); });
        bool ok = written && !host.exceptionPending() && back != nullptr && same(host, value, back);
        host.clearException();
        demo.step(ok, std::string("type ") + std::to_string(type) + " value " + name + " = " + shown + " reads back");
    };
    auto sameBytes = [](jnihost::Env& h, jobject a, jobject b) {
        return h.isByteArray(b) && h.bytes(static_cast<jbyteArray>(a)) == h.bytes(static_cast<jbyteArray>(b));
    };
    auto sameText = [](jnihost::Env& h, jobject a, jobject b) {
        return h.isString(b) && h.utf8(static_cast<jstring>(a)) == h.utf8(static_cast<jstring>(b));
    };
    auto sameNumber = [](jnihost::Env& h, jobject a, jobject b) { return h.isInteger(b) && h.intValue(a) == h.intValue(b); };

    roundTrip("None", 0, host.byteArray({0x00, 0x7F, 0xFF}), "00 7F FF", sameBytes);
    roundTrip("Text", 1, host.string(std::string("hello")), "\"hello\"", sameText);
    roundTrip("Expandable", 2, host.string(std::string("plain")), "\"plain\"", sameText);
    roundTrip("Binary", 3, host.byteArray({0xDE, 0xAD, 0xBE, 0xEF}), "DE AD BE EF", sameBytes);
    roundTrip("Number", 4, host.integer(-1), "-1", sameNumber);
    roundTrip("BigEndianNumber", 5, host.integer(16909060), "16909060", sameNumber);

    // The 64-bit view, a list of strings and a 64-bit number, and the key's listing.
    auto keySetValueView = demo.find(&exports::Natives::keySetValueView);
    auto keyGetValueView = demo.find(&exports::Natives::keyGetValueView);
    auto keyListValuesView = demo.find(&exports::Natives::keyListValuesView);
    if (keySetValueView && keyGetValueView && keyListValuesView) {
        const jint view64 = KEY_WOW64_64KEY;
        jstring list = host.string(std::string("List"));
        host.call([&] {
            keySetValueView(env, cls, currentUser, jpath, list, REG_MULTI_SZ, host.stringArray({u"one", u"two"}),
                            JNI_FALSE, view64);
        });
        jobject back = host.call([&] { return keyGetValueView(env, cls, currentUser, jpath, list, view64); });
        demo.step(!host.exceptionPending() && host.strings(back) == std::vector<std::u16string>{u"one", u"two"},
                  "type 7 value List = {\"one\", \"two\"} reads back in the 64-bit view");
        host.clearException();
        jstring quad = host.string(std::string("Quad"));
        host.call([&] {
            keySetValueView(env, cls, currentUser, jpath, quad, REG_QWORD, host.longObject(INT64_C(1) << 40),
                            JNI_FALSE, view64);
        });
        back = host.call([&] { return keyGetValueView(env, cls, currentUser, jpath, quad, view64); });
        demo.step(!host.exceptionPending() && host.isLong(back) && host.longValue(back) == (INT64_C(1) << 40),
                  "type 11 value Quad = 2^40 reads back in the 64-bit view");
        host.clearException();
        jobject listed = host.call([&] { return keyListValuesView(env, cls, currentUser, jpath, view64); });
        std::vector<jobject> both = host.elements(listed);
        demo.step(!host.exceptionPending() && both.size() == 2 && host.strings(both[0]).size() == 8,
                  "keyListValuesView lists the key's 8 values with their types");
        host.clearException();
    }

    jint deleted = host.call([&] { return keyDelete(env, cls, currentUser, jpath, JNI_FALSE); });
    demo.step(deleted == 0 && !host.exceptionPending(), "keyDelete removes it");
    demo.step(host.call([&] { return keyExists(env, cls, currentUser, jpath); }) == 0, "keyExists no longer finds it");
    host.clearException();
}
