// Registry rows: a key tested, values of three types read and written, each
// against the registry calls that the export makes.
#include "bench.h"

#include <shlwapi.h>

#include <cstdlib>
#include <cstring>

namespace bench {
namespace {

const char* const keyPath = "Software\\OrviwinBench";
// 31 characters and the NUL: a 32-byte REG_SZ.
const char* const text31 = "orviwin benchmark value, 32 B..";
constexpr size_t binaryBytes = 4096;
constexpr DWORD numberValue = 0x01020304;

struct Fixture {
    bool ready = false;
    std::vector<uint8_t> binary = pattern(binaryBytes);

    Fixture() {
        HKEY key = nullptr;
        if (RegCreateKeyExA(HKEY_CURRENT_USER, keyPath, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr) !=
            ERROR_SUCCESS) {
            return;
        }
        ready = RegSetValueExA(key, "sz32", 0, REG_SZ, reinterpret_cast<const BYTE*>(text31),
                               static_cast<DWORD>(std::strlen(text31) + 1)) == ERROR_SUCCESS &&
                RegSetValueExA(key, "dword", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&numberValue),
                               sizeof numberValue) == ERROR_SUCCESS &&
                RegSetValueExA(key, "bin4k", 0, REG_BINARY, binary.data(), static_cast<DWORD>(binary.size())) ==
                    ERROR_SUCCESS;
        RegCloseKey(key);
    }
    ~Fixture() { SHDeleteKeyA(HKEY_CURRENT_USER, keyPath); }
};

volatile LONG sink;

// The reading sequence of keyGetValue: open, ask the type and size, read into
// a buffer of that size, close.
void rawGetValue(const char* name) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, keyPath, 0, KEY_READ, &key) != ERROR_SUCCESS) {
        return;
    }
    DWORD type = 0;
    DWORD size = 0;
    LONG status = RegQueryValueExA(key, name, nullptr, &type, nullptr, &size);
    char* data = static_cast<char*>(std::malloc(size));
    if (status == ERROR_SUCCESS && data != nullptr) {
        status = RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(data), &size);
    }
    RegCloseKey(key);
    sink = status + (data != nullptr ? data[0] : 0);
    std::free(data);
}

void pinAndRelease(JNIEnv* e, jstring string) {
    const char* chars = e->GetStringUTFChars(string, nullptr);
    e->ReleaseStringUTFChars(string, chars);
}

} // namespace

void registryRows(Context& c) {
    Fixture fixture;
    jnihost::Env& host = *c.env;
    JNIEnv* e = host.env();
    jclass cls = host.declaringClass();
    const jint root = javaRoot(HKEY_CURRENT_USER);
    jstring path = host.string(std::string(keyPath));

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
            auto raw = [&] {
                HKEY key = nullptr;
                LONG status = RegOpenKeyExA(HKEY_CURRENT_USER, keyPath, 0, KEY_READ, &key);
                if (status == ERROR_SUCCESS) {
                    RegCloseKey(key);
                }
                sink = status;
            };
            auto exported = [&] { return host.call([&] { return keyExists(e, cls, root, path); }); };
            auto replay = [&] { host.call([&] { pinAndRelease(e, path); }); };
            auto byHand = [&] {
                host.call([&] {
                    const char* chars = e->GetStringUTFChars(path, nullptr);
                    HKEY key = nullptr;
                    LONG status = RegOpenKeyExA(HKEY_CURRENT_USER, chars, 0, KEY_READ, &key);
                    if (status == ERROR_SUCCESS) {
                        RegCloseKey(key);
                    }
                    e->ReleaseStringUTFChars(path, chars);
                    sink = status;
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
        auto raw = [&] { rawGetValue(valueName); };
        auto exported = [&] { return host.call([&] { return keyGetValue(e, cls, root, path, name); }); };
        // The host's side of the call: both names pinned and given back, and the result object made.
        auto replay = [&] {
            host.call([&] {
                pinAndRelease(e, path);
                pinAndRelease(e, name);
                buildResult(e);
            });
        };
        auto byHand = [&] {
            host.call([&] {
                const char* pathChars = e->GetStringUTFChars(path, nullptr);
                HKEY key = nullptr;
                LONG status = RegOpenKeyExA(HKEY_CURRENT_USER, pathChars, 0, KEY_READ, &key);
                e->ReleaseStringUTFChars(path, pathChars);
                const char* nameChars = e->GetStringUTFChars(name, nullptr);
                DWORD type = 0;
                DWORD size = 0;
                status = RegQueryValueExA(key, nameChars, nullptr, &type, nullptr, &size);
                char* data = static_cast<char*>(std::malloc(size));
                if (status == ERROR_SUCCESS && data != nullptr) {
                    status = RegQueryValueExA(key, nameChars, nullptr, &type, reinterpret_cast<BYTE*>(data), &size);
                }
                RegCloseKey(key);
                e->ReleaseStringUTFChars(name, nameChars);
                buildResult(e);
                sink = status + (data != nullptr ? data[0] : 0);
                std::free(data);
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
        "keyGetValue REG_SZ 32 B", "sz32",
        [&](jobject result) { return host.isString(result) && host.utf8(static_cast<jstring>(result)) == text31; },
        [&](JNIEnv* env) { env->NewStringUTF(text31); });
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
        auto exported = [&] {
            host.call([&] { keySetValue(e, cls, root, path, name, type, value, JNI_FALSE); });
            return host.exceptionPending();
        };
        // The host's side: path pinned and given back, name pinned, the class
        // test and the value's own JNI calls, then the name given back.
        auto replay = [&] {
            host.call([&] {
                pinAndRelease(e, path);
                const char* chars = e->GetStringUTFChars(name, nullptr);
                valueSide(e, [] {});
                e->ReleaseStringUTFChars(name, chars);
            });
        };
        auto raw = [&] {
            HKEY key = nullptr;
            if (RegOpenKeyExA(HKEY_CURRENT_USER, keyPath, 0, KEY_ALL_ACCESS, &key) == ERROR_SUCCESS) {
                write(key, valueName);
                RegCloseKey(key);
            }
        };
        auto byHand = [&] {
            host.call([&] {
                const char* pathChars = e->GetStringUTFChars(path, nullptr);
                HKEY key = nullptr;
                RegOpenKeyExA(HKEY_CURRENT_USER, pathChars, 0, KEY_ALL_ACCESS, &key);
                e->ReleaseStringUTFChars(path, pathChars);
                const char* nameChars = e->GetStringUTFChars(name, nullptr);
                valueSide(e, [&] { write(key, nameChars); });
                e->ReleaseStringUTFChars(name, nameChars);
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
        "keySetValue REG_SZ 32 B", "set_sz32", REG_SZ, textValue,
        [&](HKEY key, const char* name) {
            sink = RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text31),
                                  static_cast<DWORD>(std::strlen(text31) + 1));
        },
        [&](JNIEnv* env, auto write) {
            jclass expected = env->FindClass("java/lang/String");
            jclass actual = env->GetObjectClass(textValue);
            env->IsAssignableFrom(actual, expected);
            const char* chars = env->GetStringUTFChars(textValue, nullptr);
            write();
            env->ReleaseStringUTFChars(textValue, chars);
        });
    jobject numberObject = host.integer(static_cast<int32_t>(numberValue));
    setValue(
        "keySetValue REG_DWORD", "set_dword", REG_DWORD, numberObject,
        [&](HKEY key, const char* name) {
            sink = RegSetValueExA(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&numberValue),
                                  sizeof numberValue);
        },
        [&](JNIEnv* env, auto write) {
            jclass expected = env->FindClass("java/lang/Integer");
            jclass actual = env->GetObjectClass(numberObject);
            env->IsAssignableFrom(actual, expected);
            jmethodID intValue = env->GetMethodID(actual, "intValue", "()I");
            sink = env->CallIntMethod(numberObject, intValue);
            write();
        });
    jbyteArray binaryValue = host.byteArray(fixture.binary);
    setValue(
        "keySetValue REG_BINARY 4 KiB", "set_bin4k", REG_BINARY, binaryValue,
        [&](HKEY key, const char* name) {
            sink = RegSetValueExA(key, name, 0, REG_BINARY, fixture.binary.data(), static_cast<DWORD>(binaryBytes));
        },
        [&](JNIEnv* env, auto write) {
            jclass expected = env->FindClass("[B");
            jclass actual = env->GetObjectClass(binaryValue);
            env->IsAssignableFrom(actual, expected);
            jbyte* elements = env->GetByteArrayElements(binaryValue, nullptr);
            sink = env->GetArrayLength(binaryValue);
            write();
            env->ReleaseByteArrayElements(binaryValue, elements, 0);
        });
}

} // namespace bench
