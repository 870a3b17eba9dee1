// Registry rows: a key tested, values of three types read and written, each
// against the registry calls that the export makes, for either build.
#include "builds.h"

#include <shlwapi.h>

#include <cstdlib>
#include <cstring>

namespace bench {
namespace {

// Relative to HKEY_CURRENT_USER. The fixture deletes this key with everything below it, so the
// path must stay one that nothing else uses.
const char* const keyPath = "Software\\OrviwinBench";
// 31 characters and the NUL: 32 bytes in the default build, 64 in UTF-16.
const char* const text31 = "orviwin benchmark value, 31 ch.";
// Sizes the stored pattern, the array built for the result and the binary write alike, so the
// three stay in step.
constexpr size_t binaryBytes = 4096;
// 16909060 in decimal. The top bit is clear, so the casts to int32_t and jint keep the value
// positive and the comparison with the Integer is exact.
constexpr DWORD numberValue = 0x01020304;

// The values the rows read, written with the build's own calls.
template <class T>
struct Fixture {
    // True once all three values are stored. The rows test it and report a status instead of
    // timing reads of values that are not there.
    bool ready = false;
    std::vector<uint8_t> binary = pattern(binaryBytes);

    // The names sz31, dword and bin4k are the ones the reading rows ask for. The chain of && stops
    // at the first failed write and leaves ready false; the key is closed in either case.
    Fixture() {
        HKEY key = nullptr;
        if (regCreateKey(HKEY_CURRENT_USER, T::text(keyPath).c_str(), &key) != ERROR_SUCCESS) {
            return;
        }
        const auto text = T::text(text31);
        ready = regSetValue(key, T::text("sz31").c_str(), REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                            textBytes(text)) == ERROR_SUCCESS &&
                regSetValue(key, T::text("dword").c_str(), REG_DWORD, reinterpret_cast<const BYTE*>(&numberValue),
                            sizeof numberValue) == ERROR_SUCCESS &&
                regSetValue(key, T::text("bin4k").c_str(), REG_BINARY, binary.data(),
                            static_cast<DWORD>(binary.size())) == ERROR_SUCCESS;
        RegCloseKey(key);
    }
    // Removes the fixture's values and also the set_ values that the writing rows leave under the
    // same key. The A function serves both builds because the path is plain ASCII.
    ~Fixture() { SHDeleteKeyA(HKEY_CURRENT_USER, keyPath); }
};

// Takes the results of the timed registry calls; being volatile, it keeps the compiler from
// discarding them.
volatile LONG sink;

// The reading sequence of keyGetValue once the key is open: one query into a
// buffer on the stack of the library's size, and one character more; only a
// larger value is queried again into a block of the size reported.
template <class Char>
LONG queryStored(HKEY key, const Char* name) {
    constexpr DWORD room = 8192;
    alignas(Char) char inlineData[room + sizeof(Char)];
    DWORD type = 0;
    DWORD size = room;
    char* data = inlineData;
    char* block = nullptr;
    LONG status = regQueryValue(key, name, &type, reinterpret_cast<BYTE*>(data), &size);
    if (status == ERROR_MORE_DATA) {
        block = static_cast<char*>(std::malloc(size + sizeof(Char)));
        data = block;
        status = block != nullptr ? regQueryValue(key, name, &type, reinterpret_cast<BYTE*>(data), &size)
                                  : ERROR_NOT_ENOUGH_MEMORY;
    }
    LONG result = status + (status == ERROR_SUCCESS ? data[0] : 0);
    std::free(block);
    return result;
}

} // namespace

template <class T>
void registryRows(Context& c) {
    using Char = typename T::Char;
    using Pinned = typename T::Pinned;
    Fixture<T> fixture;
    jnihost::Env& host = *c.env;
    JNIEnv* e = host.env();
    jclass cls = host.declaringClass();
    const jint root = javaRoot(HKEY_CURRENT_USER);
    jstring path = host.string(std::string(keyPath));
    const auto rawPath = T::text(keyPath);
    const auto text = T::text(text31);

    auto unready = [&](Row& row) {
        if (!fixture.ready) {
            row.status = "registry fixture not made";
        }
        return !fixture.ready;
    };

    {
        Row& row = c.add("registry", "keyExists");
        auto keyExists = c.find(row, &exports::Natives::keyExists);
        if (keyExists != nullptr && !unready(row)) {
            auto open = [&](const Char* chars) {
                HKEY key = nullptr;
                LONG status = regOpenKey(HKEY_CURRENT_USER, chars, KEY_READ, &key);
                if (status == ERROR_SUCCESS) {
                    RegCloseKey(key);
                }
                sink = status;
            };
            auto raw = [&] { open(rawPath.c_str()); };
            auto exported = [&] { return host.call([&] { return keyExists(e, cls, root, path); }); };
            auto replay = [&] { host.call([&] { pinAndRelease<T>(e, path); }); };
            auto byHand = [&] {
                host.call([&] {
                    Pinned chars(e, path);
                    open(chars.get());
                });
            };
            if (exported() != JNI_TRUE) {
                row.notes.push_back("keyExists did not find the key");
            }
            c.checkReplay(row, exported, replay);
            c.checkReplay(row, exported, byHand);
            c.measure(row, raw, exported, replay, byHand);
        }
    }

    auto getValue = [&](const char* label, const char* valueName, auto check, auto buildResult) {
        Row& row = c.add("registry", label);
        auto keyGetValue = c.find(row, &exports::Natives::keyGetValue);
        if (keyGetValue == nullptr || unready(row)) {
            return;
        }
        jstring name = host.string(std::string(valueName));
        const auto rawName = T::text(valueName);
        auto raw = [&] {
            HKEY key = nullptr;
            if (regOpenKey(HKEY_CURRENT_USER, rawPath.c_str(), KEY_READ, &key) != ERROR_SUCCESS) {
                return;
            }
            sink = queryStored(key, rawName.c_str());
            RegCloseKey(key);
        };
        auto exported = [&] { return host.call([&] { return keyGetValue(e, cls, root, path, name); }); };
        // The host's side of the call: both names pinned and given back, and the result object made.
        auto replay = [&] {
            host.call([&] {
                pinAndRelease<T>(e, path);
                pinAndRelease<T>(e, name);
                buildResult(e);
            });
        };
        auto byHand = [&] {
            host.call([&] {
                Pinned pathChars(e, path);
                HKEY key = nullptr;
                LONG status = regOpenKey(HKEY_CURRENT_USER, pathChars.get(), KEY_READ, &key);
                pathChars.release();
                Pinned nameChars(e, name);
                status = queryStored(key, nameChars.get());
                RegCloseKey(key);
                nameChars.release();
                buildResult(e);
                sink = status;
            });
        };
        jobject result = exported();
        if (!check(result)) {
            row.notes.push_back("keyGetValue did not return the stored value");
        }
        c.checkReplay(row, exported, replay);
        c.checkReplay(row, exported, byHand);
        c.measure(row, raw, exported, replay, byHand);
    };

    getValue(
        "keyGetValue REG_SZ 31 chars", "sz31",
        [&](jobject result) { return host.isString(result) && host.utf8(static_cast<jstring>(result)) == text31; },
        [&](JNIEnv* env) { T::newString(env, text.c_str()); });
    getValue(
        "keyGetValue REG_DWORD", "dword",
        [&](jobject result) {
            return host.isInteger(result) && host.intValue(result) == static_cast<int32_t>(numberValue);
        },
        [&](JNIEnv* env) {
            jclass integer = env->FindClass("java/lang/Integer");
            jmethodID constructor = env->GetMethodID(integer, "<init>", "(I)V");
            env->NewObject(integer, constructor, static_cast<jint>(numberValue));
        });
    getValue(
        "keyGetValue REG_BINARY 4 KiB", "bin4k",
        [&](jobject result) {
            return host.isByteArray(result) && host.bytes(static_cast<jbyteArray>(result)) == fixture.binary;
        },
        [&](JNIEnv* env) {
            jbyteArray array = env->NewByteArray(static_cast<jsize>(binaryBytes));
            env->SetByteArrayRegion(array, 0, static_cast<jsize>(binaryBytes),
                                    reinterpret_cast<const jbyte*>(fixture.binary.data()));
        });

    // Writes without the broadcast: the broadcast is a separate system call whose
    // time (up to five seconds per window) would hide everything else.
    auto setValue = [&](const char* label, const char* valueName, jint type, jobject value, auto write,
                        auto valueSide) {
        Row& row = c.add("registry", label);
        auto keySetValue = c.find(row, &exports::Natives::keySetValue);
        if (keySetValue == nullptr || unready(row)) {
            return;
        }
        jstring name = host.string(std::string(valueName));
        const auto rawName = T::text(valueName);
        auto exported = [&] {
            host.call([&] { keySetValue(e, cls, root, path, name, type, value, JNI_FALSE); });
            return host.exceptionPending();
        };
        // The host's side: path pinned and given back, name pinned, the class
        // test and the value's own JNI calls, then the name given back.
        auto replay = [&] {
            host.call([&] {
                pinAndRelease<T>(e, path);
                Pinned chars(e, name, false);
                valueSide(e, [] {}, false);
                chars.release();
            });
        };
        auto raw = [&] {
            HKEY key = nullptr;
            if (regOpenKey(HKEY_CURRENT_USER, rawPath.c_str(), KEY_ALL_ACCESS, &key) == ERROR_SUCCESS) {
                write(key, rawName.c_str());
                RegCloseKey(key);
            }
        };
        auto byHand = [&] {
            host.call([&] {
                Pinned pathChars(e, path);
                HKEY key = nullptr;
                regOpenKey(HKEY_CURRENT_USER, pathChars.get(), KEY_ALL_ACCESS, &key);
                pathChars.release();
                Pinned nameChars(e, name);
                valueSide(e, [&] { write(key, nameChars.get()); }, true);
                nameChars.release();
                RegCloseKey(key);
            });
        };
        if (exported()) {
            row.notes.push_back("keySetValue raised " + host.exceptionMessage());
        }
        c.checkReplay(row, exported, replay);
        c.checkReplay(row, exported, byHand);
        c.measure(row, raw, exported, replay, byHand);
    };

    jstring textValue = host.string(std::string(text31));
    setValue(
        "keySetValue REG_SZ 31 chars", "set_sz31", REG_SZ, textValue,
        [&](HKEY key, const Char* name) {
            sink = regSetValue(key, name, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()), textBytes(text));
        },
        [&](JNIEnv* env, auto write, bool keep) {
            jclass expected = env->FindClass("java/lang/String");
            jclass actual = env->GetObjectClass(textValue);
            env->IsAssignableFrom(actual, expected);
            Pinned chars(env, textValue, keep);
            write();
            chars.release();
        });
    jobject numberObject = host.integer(static_cast<int32_t>(numberValue));
    setValue(
        "keySetValue REG_DWORD", "set_dword", REG_DWORD, numberObject,
        [&](HKEY key, const Char* name) {
            sink = regSetValue(key, name, REG_DWORD, reinterpret_cast<const BYTE*>(&numberValue), sizeof numberValue);
        },
        [&](JNIEnv* env, auto write, bool) {
            jclass expected = env->FindClass("java/lang/Integer");
            jclass actual = env->GetObjectClass(numberObject);
            env->IsAssignableFrom(actual, expected);
            jmethodID intValue = env->GetMethodID(actual, "intValue", "()I");
            sink = env->CallIntMethod(numberObject, intValue);
            write();
        });
    jbyteArray binaryValue = host.byteArray(fixture.binary);
    std::vector<jbyte> copied(binaryBytes);
    setValue(
        "keySetValue REG_BINARY 4 KiB", "set_bin4k", REG_BINARY, binaryValue,
        [&](HKEY key, const Char* name) {
            sink = regSetValue(key, name, REG_BINARY, fixture.binary.data(), static_cast<DWORD>(binaryBytes));
        },
        [&](JNIEnv* env, auto write, bool) {
            jclass expected = env->FindClass("[B");
            jclass actual = env->GetObjectClass(binaryValue);
            env->IsAssignableFrom(actual, expected);
            sink = env->GetArrayLength(binaryValue);
            env->GetByteArrayRegion(binaryValue, 0, static_cast<jsize>(binaryBytes), copied.data());
            write();
        });
}

// The template's body is in this file, so the instantiations other files link to must be named
// here. A further build type needs its own line.
template void registryRows<AnsiBuild>(Context&);
template void registryRows<WideBuild>(Context&);

} // namespace bench
