#include "table.h"

#include <objbase.h>
#include <shlobj.h>
#include <shlwapi.h>
#include <wtsapi32.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <set>

namespace robust {
namespace {

std::string ascii(size_t size, char first = 'a') {
    std::string text(size, first);
    for (size_t i = 0; i < size; ++i) {
        text[i] = static_cast<char>(first + i % 26);
    }
    return text;
}

std::u16string wide(const std::string& asciiText) { return std::u16string(asciiText.begin(), asciiText.end()); }

std::vector<uint8_t> pattern(size_t size) {
    std::vector<uint8_t> bytes(size);
    for (size_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<uint8_t>(i * 7 + (i >> 12));
    }
    return bytes;
}

HKEY rootOf(jint root) { return reinterpret_cast<HKEY>(static_cast<intptr_t>(root)); }
jint javaKey(HKEY key) { return static_cast<jint>(reinterpret_cast<intptr_t>(key)); }

// The message a failed text write raises: the system's text for the code.
std::string systemText(DWORD code) {
    char* text = nullptr;
    FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_ALLOCATE_BUFFER, nullptr, code,
                   MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), reinterpret_cast<char*>(&text), 0, nullptr);
    if (text == nullptr) {
        char fallback[64];
        std::snprintf(fallback, sizeof fallback, "Windows error %lu (0x%08lX)", static_cast<unsigned long>(code),
                      static_cast<unsigned long>(code));
        return fallback;
    }
    std::string message = text;
    LocalFree(text);
    return message;
}

// A value read straight from the registry: its type and bytes, or false.
bool rawValue(const std::string& path, const std::string& name, DWORD* type, std::vector<uint8_t>* bytes) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) {
        return false;
    }
    DWORD size = 0;
    LSTATUS status = RegQueryValueExA(key, name.c_str(), nullptr, type, nullptr, &size);
    if (status == ERROR_SUCCESS) {
        bytes->resize(size);
        status = RegQueryValueExA(key, name.c_str(), nullptr, type, bytes->data(), &size);
        bytes->resize(size);
    }
    RegCloseKey(key);
    return status == ERROR_SUCCESS;
}

void setRawValue(const std::string& path, const std::string& name, DWORD type, const std::vector<uint8_t>& bytes) {
    RegSetKeyValueA(HKEY_CURRENT_USER, path.c_str(), name.c_str(), type, bytes.data(),
                    static_cast<DWORD>(bytes.size()));
}

std::vector<uint8_t> textBytes(const std::string& text) {
    std::vector<uint8_t> bytes(text.begin(), text.end());
    bytes.push_back(0);
    return bytes;
}

// The early result of each Registry method: what a null reference or a pin
// the JVM refuses gives.
const std::map<std::string, std::string> registryEarly = {
    {"keyExists", "false"},      {"keyCreate", "-1"},         {"keyDelete", "-1"},   {"keyHasSubKeys", "false"},
    {"keyHasValues", "false"},   {"keyHasValue", "false"},    {"keyGetValueType", "-1"},
    {"keyGetValue", "null"},     {"keySetValue", ""},         {"keyDeleteValue", ""},
};

const char* const pathMethods[] = {"keyExists",   "keyCreate",       "keyDelete",   "keyHasSubKeys",
                                   "keyHasValues", "keyHasValue",    "keyGetValueType", "keyGetValue",
                                   "keySetValue", "keyDeleteValue"};
const char* const valueMethods[] = {"keyHasValue", "keyGetValueType", "keyGetValue", "keySetValue",
                                    "keyDeleteValue"};

} // namespace

void Table::add(const std::string& exportName, const std::string& input, const std::string& expected,
                std::function<std::string()> run) {
    rows.push_back(Row{exportName, input, expected, std::move(run)});
}

Table::Table() {
    shortcuts = freshDirectory("links");
    sentinel = CreateWindowExA(0, "ZEZADAZOD32", "sentinel", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr,
                               nullptr);
    registryRows();
    pipeRows();
    sessionRows();
    shellRows();
    branchRows();
}

Table::~Table() {
    if (sentinel != nullptr) {
        DestroyWindow(sentinel);
    }
    RemoveDirectoryA(shortcuts.c_str());
}

// ---- Registry ----

namespace {

// One Registry call with the arguments that its method takes, as an answer.
struct RegistryCall {
    jnihost::Env& host;
    const Natives& n;

    Answer operator()(const std::string& m, jint root, jstring path, jstring name = nullptr, jint type = REG_SZ,
                      jobject value = nullptr) const {
        JNIEnv* e = host.env();
        jclass c = host.declaringClass();
        Answer a;
        if (m == "keyExists") {
            a.value = boolean(host.call([&] { return n.keyExists(e, c, root, path); }));
        } else if (m == "keyCreate") {
            a.value = std::to_string(host.call([&] { return n.keyCreate(e, c, root, path); }));
        } else if (m == "keyDelete") {
            a.value = std::to_string(host.call([&] { return n.keyDelete(e, c, root, path, JNI_FALSE); }));
        } else if (m == "keyHasSubKeys") {
            a.value = boolean(host.call([&] { return n.keyHasSubKeys(e, c, root, path); }));
        } else if (m == "keyHasValues") {
            a.value = boolean(host.call([&] { return n.keyHasValues(e, c, root, path); }));
        } else if (m == "keyHasValue") {
            a.value = boolean(host.call([&] { return n.keyHasValue(e, c, root, path, name); }));
        } else if (m == "keyGetValueType") {
            a.value = std::to_string(host.call([&] { return n.keyGetValueType(e, c, root, path, name); }));
        } else if (m == "keyGetValue") {
            jobject got = host.call([&] { return n.keyGetValue(e, c, root, path, name); });
            a.value = describe(host, got);
        } else if (m == "keySetValue") {
            host.call([&] { n.keySetValue(e, c, root, path, name, type, value, JNI_FALSE); });
        } else if (m == "keyDeleteValue") {
            host.call([&] { n.keyDeleteValue(e, c, root, path, name, JNI_FALSE); });
        }
        a.raised = raisedBy(host);
        return a;
    }
};

// What a method gives for a key it cannot open; keyCreate and keyDelete pass
// the system's code on instead.
Answer unopenable(const std::string& m, LSTATUS createCode, LSTATUS deleteCode) {
    const std::string opening = "Error opening registry key";
    if (m == "keyExists") {
        return {"false", ""};
    }
    if (m == "keyCreate") {
        return {std::to_string(createCode), ""};
    }
    if (m == "keyDelete") {
        return {std::to_string(deleteCode), "Could not delete registry key"};
    }
    if (m == "keyGetValueType") {
        return {"0", opening};
    }
    if (m == "keyGetValue") {
        return {"null", opening};
    }
    if (m == "keySetValue" || m == "keyDeleteValue") {
        return {"", opening};
    }
    return {"false", opening};
}

std::string unopenableWords(const std::string& m) {
    if (m == "keyExists") {
        return "false, nothing raised";
    }
    if (m == "keyCreate") {
        return "the system's non-zero error code, nothing raised, nothing created";
    }
    if (m == "keyDelete") {
        return "the system's non-zero error code with \"Could not delete registry key\"";
    }
    const std::map<std::string, std::string> results = {{"keyHasSubKeys", "false"},  {"keyHasValues", "false"},
                                                        {"keyHasValue", "false"},    {"keyGetValueType", "0"},
                                                        {"keyGetValue", "null"},     {"keySetValue", "nothing"},
                                                        {"keyDeleteValue", "nothing"}};
    return results.at(m) + " with \"Error opening registry key\"";
}

std::string earlyWords(const std::string& m) {
    const std::string& value = registryEarly.at(m);
    return (value.empty() ? std::string("returns at once") : value) + ", nothing raised, nothing touched";
}

LSTATUS directCreate(HKEY root, const std::string& path) {
    HKEY key = nullptr;
    LSTATUS status =
        RegCreateKeyExA(root, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr);
    if (status == ERROR_SUCCESS) {
        RegCloseKey(key);
    }
    return status;
}

} // namespace

void Table::registryRows() {
    RegistryCall reg{host, n};
    const std::string P = scratch.path();
    std::string deep = P;
    for (int level = 0; level < 300; ++level) {
        deep += "\\l" + std::to_string(level);
    }
    std::string longPath = P + "\\";
    longPath += std::string(65536 - longPath.size(), 'x');
    const std::string longName(16384, 'n');

    auto withEarly = [&](const std::string& m, std::function<Answer()> call, Answer wanted,
                         std::function<std::string()> after = nullptr) {
        return [this, m, call, wanted, after]() {
            std::string problem = judge(host, call(), wanted, registryEarly.at(m));
            if (after && !host.injectionHappened()) {
                problem += after();
            }
            return problem;
        };
    };

    // Null references: the early result, and nothing else happens.
    for (const char* m : pathMethods) {
        add(m, "null key path", earlyWords(m),
            withEarly(m, [=] { return RegistryCall{host, n}(m, currentUser, nullptr, str("v"), REG_SZ, str("x")); },
                      {registryEarly.at(m), ""}));
    }
    for (const char* m : valueMethods) {
        add(m, "null value name", earlyWords(m),
            withEarly(m, [=] { return RegistryCall{host, n}(m, currentUser, str(P), nullptr, REG_SZ, str("x")); },
                      {registryEarly.at(m), ""}));
    }
    for (jint type : {REG_SZ, REG_BINARY, REG_DWORD}) {
        add("keySetValue", "null value, type " + std::to_string(type), "nothing written, \"Incompatible data types\"",
            withEarly(
                "keySetValue", [=] { return RegistryCall{host, n}("keySetValue", currentUser, str(P), str("nullv"), type); },
                {"", "Incompatible data types"}, [=] { return scratch.hasRaw("nullv") ? " a value was written" : ""; }));
    }

    // Roots that are not keys: 0, -1, a closed key and an arbitrary number.
    struct BadRoot {
        const char* input;
        std::function<jint()> make;
    };
    const BadRoot badRoots[] = {
        {"root 0", [] { return 0; }},
        {"root -1", [] { return -1; }},
        {"root: a closed key handle",
         [] {
             HKEY key = nullptr;
             RegOpenKeyExA(HKEY_CURRENT_USER, "Software", 0, KEY_READ, &key);
             RegCloseKey(key);
             return javaKey(key);
         }},
        {"root 1234", [] { return 1234; }},
    };
    for (const BadRoot& bad : badRoots) {
        for (const char* m : pathMethods) {
            auto make = bad.make;
            add(m, bad.input, unopenableWords(m), [=]() {
                jint root = make();
                LSTATUS created = directCreate(rootOf(root), P);
                LSTATUS deleted = SHDeleteKeyA(rootOf(root), P.c_str());
                if (created == ERROR_SUCCESS || deleted == ERROR_SUCCESS) {
                    return std::string("the system took the root");
                }
                Answer got = RegistryCall{host, n}(m, root, str(P), str("v"), REG_SZ, str("x"));
                return judge(host, got, unopenable(m, created, deleted), registryEarly.at(m));
            });
        }
    }

    // Key paths of 64 KiB: 65536 bytes, whose count the system would wrap to
    // nothing (the root itself), and a path to an existing key followed by
    // 65536 more bytes, which it would wrap to that key. Both are refused as
    // the system refuses a name it cannot take (87); neither key is touched.
    const std::string victim = P + "\\victim";
    const std::string victimWrapped = victim + std::string(65536, 'x');
    const LSTATUS refused = ERROR_INVALID_PARAMETER;
    struct LongPath {
        const char* input;
        std::string path;
    };
    const LongPath longPaths[] = {{"key path of 64 KiB (65536 bytes)", longPath},
                                  {"key path of an existing key followed by 64 KiB", victimWrapped}};
    for (const LongPath& lp : longPaths) {
        const std::string path = lp.path;
        for (const char* m : pathMethods) {
            const std::string words =
                std::string(m) == "keyCreate"
                    ? "87 (ERROR_INVALID_PARAMETER), nothing raised, nothing created"
                    : std::string(m) == "keyDelete"
                          ? "87 (ERROR_INVALID_PARAMETER) with \"Could not delete registry key\"; nothing deleted"
                          : unopenableWords(m) + "; no key is read or changed";
            add(m, lp.input, words, [=]() {
                scratch.create("victim\\below");
                scratch.setRaw("v", REG_SZ, {'o', 0});
                setRawValue(victim, "v", REG_SZ, {'o', 0});
                Answer got = RegistryCall{host, n}(m, currentUser, str(path), str("v"), REG_SZ, str("x"));
                std::string problem = judge(host, got, unopenable(m, refused, refused), registryEarly.at(m));
                DWORD type = 0;
                std::vector<uint8_t> kept;
                if (!scratch.exists("victim\\below") || !rawValue(victim, "v", &type, &kept) ||
                    kept != std::vector<uint8_t>{'o', 0}) {
                    problem += " the key before the wrap was changed";
                }
                if (!rawValue(P, "v", &type, &kept) || kept != std::vector<uint8_t>{'o', 0}) {
                    problem += " the scratch key's value was changed";
                }
                HKEY root = nullptr;
                RegOpenKeyExA(HKEY_CURRENT_USER, "Software", 0, KEY_READ, &root);
                problem += root == nullptr ? " HKEY_CURRENT_USER\\Software is gone" : "";
                RegCloseKey(root);
                return problem;
            });
        }
    }
    // Value names of an existing value's name followed by 64 KiB: the count
    // would wrap to that value.
    {
        const std::string wrappedName = "v" + std::string(65536, 'n');
        const std::pair<const char*, Answer> calls[] = {
            {"keyHasValue", {"false", ""}},
            {"keyGetValueType", {"0", "Error retreiving registry value"}},
            {"keyGetValue", {"null", "Error retreiving registry value"}},
            {"keySetValue", {"", systemText(ERROR_INVALID_PARAMETER)}},
            {"keyDeleteValue", {"", "Error deleting registry key value"}},
        };
        for (const auto& c : calls) {
            const std::string m = c.first;
            const Answer wanted = c.second;
            const std::string words =
                (wanted.value.empty() ? std::string("nothing") : wanted.value) +
                (wanted.raised.empty()   ? ", nothing raised"
                 : m == "keySetValue" ? " with the system's text for 87 (ERROR_INVALID_PARAMETER)"
                                      : " with \"" + wanted.raised + "\"") +
                "; the existing value is not touched";
            add(m, "value name of an existing value followed by 64 KiB", words, [=]() {
                scratch.setRaw("v", REG_SZ, {'o', 0});
                Answer got = RegistryCall{host, n}(m, currentUser, str(P), str(wrappedName), REG_SZ, str("x"));
                std::string problem = judge(host, got, wanted, registryEarly.at(m));
                DWORD type = 0;
                std::vector<uint8_t> kept;
                if (!rawValue(P, "v", &type, &kept) || kept != std::vector<uint8_t>{'o', 0}) {
                    problem += " the value before the wrap was changed";
                }
                return problem;
            });
        }
    }

    // A key path of 300 levels: made one level at a time beside the library,
    // then asked for whole. The answer is the system's (Wine refuses key paths
    // of more than 260 bytes with 234; Windows takes up to 512 levels).
    auto makeDeep = [=]() {
        HKEY parent = nullptr;
        RegOpenKeyExA(HKEY_CURRENT_USER, P.c_str(), 0, KEY_ALL_ACCESS, &parent);
        for (int level = 0; level < 300 && parent != nullptr; ++level) {
            HKEY child = nullptr;
            RegCreateKeyExA(parent, ("l" + std::to_string(level)).c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                            &child, nullptr);
            RegCloseKey(parent);
            parent = child;
        }
        RegCloseKey(parent);
    };
    add("keyCreate", "key path of 300 levels", "the system's answer: 0 and every level made, or its error code", [=]() {
        LSTATUS direct = directCreate(HKEY_CURRENT_USER, deep);
        scratch.removeBelow("l0");
        Answer got = reg("keyCreate", currentUser, str(deep));
        std::string problem = judge(host, got, {std::to_string(direct), ""}, "-1");
        scratch.removeBelow("l0");
        return problem;
    });
    add("keyExists", "key path of 300 levels, present", "the system's answer: true when it opens the key", [=]() {
        makeDeep();
        HKEY key = nullptr;
        const bool opens = RegOpenKeyExA(HKEY_CURRENT_USER, deep.c_str(), 0, KEY_READ, &key) == ERROR_SUCCESS;
        RegCloseKey(key);
        std::string problem =
            judge(host, reg("keyExists", currentUser, str(deep)), {opens ? "true" : "false", ""}, "false");
        scratch.removeBelow("l0");
        return problem;
    });
    add("keyDelete", "key path of 300 levels, present",
        "the system's answer: 0 and the deepest level gone, or its code with \"Could not delete registry key\"", [=]() {
            makeDeep();
            const LSTATUS direct = SHDeleteKeyA(HKEY_CURRENT_USER, deep.c_str());
            makeDeep();
            std::string problem =
                judge(host, reg("keyDelete", currentUser, str(deep)),
                      {std::to_string(direct), direct == ERROR_SUCCESS ? "" : "Could not delete registry key"}, "-1");
            scratch.removeBelow("l0");
            return problem;
        });

    // Empty key paths name the root itself.
    add("keyCreate", "empty key path",
        "0, with \"Attempted to create existing key\" when the system reports the root as opened (Wine reports it "
        "as created)",
        [=]() {
            DWORD disposition = 0;
            HKEY key = nullptr;
            RegCreateKeyExA(HKEY_CURRENT_USER, "", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, &disposition);
            RegCloseKey(key);
            const std::string raised = disposition == REG_OPENED_EXISTING_KEY ? "Attempted to create existing key" : "";
            return judge(host, reg("keyCreate", currentUser, str("")), {"0", raised}, "-1");
        });
    add("keyDelete", "empty key path, an open key as root",
        "87 with \"Could not delete registry key\"; nothing below that key is deleted", [=]() {
            scratch.create("wipe\\one\\two");
            scratch.create("wipe\\three");
            HKEY key = nullptr;
            RegOpenKeyExA(HKEY_CURRENT_USER, scratch.sub("wipe").c_str(), 0, KEY_ALL_ACCESS, &key);
            std::string problem = judge(host, reg("keyDelete", javaKey(key), str("")),
                                        {std::to_string(ERROR_INVALID_PARAMETER), "Could not delete registry key"}, "-1");
            RegCloseKey(key);
            if (!scratch.exists("wipe\\one\\two") || !scratch.exists("wipe\\three")) {
                problem += " subkeys deleted";
            }
            scratch.removeBelow("wipe");
            return problem;
        });

    // Value names of 16 KiB: one past the longest name the registry keeps.
    {
        HKEY key = nullptr;
        RegOpenKeyExA(HKEY_CURRENT_USER, P.c_str(), 0, KEY_ALL_ACCESS, &key);
        const BYTE text[] = "x";
        LSTATUS refused = RegSetValueExA(key, longName.c_str(), 0, REG_SZ, text, sizeof text);
        RegDeleteValueA(key, longName.c_str());
        RegCloseKey(key);
        struct Write {
            jint type;
            std::function<jobject()> value;
            std::string message;
        };
        const Write writes[] = {
            {REG_SZ, [this] { return static_cast<jobject>(str("x")); },
             refused == ERROR_SUCCESS ? "" : systemText(static_cast<DWORD>(refused))},
            {REG_BINARY, [this] { return static_cast<jobject>(host.byteArray({1, 2})); },
             refused == ERROR_SUCCESS ? "" : "Error setting registry value (REG_NONE/REG_BINARY)"},
            {REG_DWORD, [this] { return host.integer(7); },
             refused == ERROR_SUCCESS ? "" : "Error setting registry value (REG_DWORD/REG_DWORD_BIG_ENDIAN)"},
        };
        for (const Write& w : writes) {
            add("keySetValue", "value name of 16 KiB, type " + std::to_string(w.type),
                w.type == REG_SZ ? "nothing written, the system's message text for its error code"
                                 : "nothing written, \"" + w.message + "\"",
                [=]() {
                    Answer got = RegistryCall{host, n}("keySetValue", currentUser, str(P), str(longName), w.type,
                                                       w.value());
                    scratch.removeRaw(longName);
                    return judge(host, got, {"", w.message}, "");
                });
        }
        const std::pair<const char*, Answer> reads[] = {
            {"keyHasValue", {"false", ""}},
            {"keyGetValueType", {"0", "Error retreiving registry value"}},
            {"keyGetValue", {"null", "Error retreiving registry value"}},
            {"keyDeleteValue", {"", "Error deleting registry key value"}},
        };
        for (const auto& r : reads) {
            const std::string m = r.first;
            const Answer wanted = r.second;
            add(m, "value name of 16 KiB",
                wanted.value.empty() ? "nothing, \"" + wanted.raised + "\""
                                     : wanted.value + (wanted.raised.empty() ? ", nothing raised"
                                                                             : " with \"" + wanted.raised + "\""),
                [=]() {
                    return judge(host, RegistryCall{host, n}(m, currentUser, str(P), str(longName)), wanted,
                                 registryEarly.at(m));
                });
        }
    }

    // Value types at the edge ints, written and stored.
    for (jint type : edgeInts) {
        const std::string message = type == REG_NONE ? "Incompatible data types" : "Unsupported value type";
        add("keySetValue", "type " + intName(type) + " with a String", "nothing written, \"" + message + "\"",
            [=]() {
                Answer got = RegistryCall{host, n}("keySetValue", currentUser, str(P), str("typed"), type, str("x"));
                std::string problem = judge(host, got, {"", message}, "");
                if (scratch.hasRaw("typed")) {
                    problem += " a value was written";
                    scratch.removeRaw("typed");
                }
                return problem;
            });
        if (type == 0) {
            continue;
        }
        add("keyGetValueType", "a value stored with type " + intName(type),
            "the stored type, " + std::to_string(type) + ", nothing raised", [=]() {
                scratch.setRaw("stored", static_cast<DWORD>(type), {1, 2, 3, 4});
                Answer got = reg("keyGetValueType", currentUser, str(P), str("stored"));
                scratch.removeRaw("stored");
                return judge(host, got, {std::to_string(type), ""}, "-1");
            });
        add("keyGetValue", "a value stored with type " + intName(type), "null with \"Unsupported data type\"",
            [=]() {
                scratch.setRaw("stored", static_cast<DWORD>(type), {1, 2, 3, 4});
                Answer got = reg("keyGetValue", currentUser, str(P), str("stored"));
                scratch.removeRaw("stored");
                return judge(host, got, {"null", "Unsupported data type"}, "null");
            });
    }

    // A text value of 1 MiB and a byte array of 16 MiB, both ways.
    {
        const std::string mega = ascii(1 << 20);
        const std::vector<uint8_t> huge = pattern(16u << 20);
        jstring megaText = str(mega);
        jbyteArray hugeArray = host.byteArray(huge);
        add("keySetValue", "text value of 1 MiB, type 1", "stored whole, with its NUL", [=]() {
            Answer got = reg("keySetValue", currentUser, str(P), str("mega"), REG_SZ, megaText);
            std::string problem = judge(host, got, {"", ""}, "");
            DWORD type = 0;
            std::vector<uint8_t> stored;
            if (!host.injectionHappened() &&
                (!rawValue(P, "mega", &type, &stored) || type != REG_SZ || stored != textBytes(mega))) {
                problem += " stored " + std::to_string(stored.size()) + " bytes";
            }
            scratch.removeRaw("mega");
            return problem;
        });
        add("keyGetValue", "text value of 1 MiB stored", "the whole text", [=]() {
            setRawValue(P, "mega", REG_SZ, textBytes(mega));
            Answer got = reg("keyGetValue", currentUser, str(P), str("mega"));
            scratch.removeRaw("mega");
            return judge(host, got, {describe(wide(mega)), ""}, "null");
        });
        add("keySetValue", "byte array of 16 MiB, type 3", "stored whole", [=]() {
            Answer got = reg("keySetValue", currentUser, str(P), str("huge"), REG_BINARY, hugeArray);
            std::string problem = judge(host, got, {"", ""}, "");
            DWORD type = 0;
            std::vector<uint8_t> stored;
            if (!host.injectionHappened() &&
                (!rawValue(P, "huge", &type, &stored) || type != REG_BINARY || stored != huge)) {
                problem += " stored " + std::to_string(stored.size()) + " bytes";
            }
            scratch.removeRaw("huge");
            return problem;
        });
        add("keyGetValue", "byte array of 16 MiB stored", "the whole array", [=]() {
            setRawValue(P, "huge", REG_BINARY, huge);
            Answer got = reg("keyGetValue", currentUser, str(P), str("huge"));
            scratch.removeRaw("huge");
            return judge(host, got, {describe(huge), ""}, "null");
        });
    }

    // U+0000, a lone surrogate and a supplementary character, as the bytes
    // that modified UTF-8 gives them.
    const std::pair<const char*, std::u16string> texts[] = {
        {"U+0000", withNul()}, {"a lone surrogate", withLoneSurrogate()}, {"a supplementary character", withSupplementary()}};
    for (const auto& t : texts) {
        const std::u16string text = t.second;
        const std::string bytes = modifiedUtf8(text);
        const std::string input = std::string("text holding ") + t.first;
        add("keyCreate", "key path " + input, "0; the key is named by the string's modified UTF-8 bytes, not cut",
            [=]() {
                Answer got = reg("keyCreate", currentUser, str16(std::u16string(P.begin(), P.end()) + u"\\" + text));
                std::string problem = judge(host, got, {"0", ""}, "-1");
                if (!host.injectionHappened() && !scratch.exists(bytes)) {
                    problem += " no key of those bytes";
                }
                scratch.removeBelow(bytes);
                return problem;
            });
        add("keyExists", "key path " + input, "true for the key of those bytes", [=]() {
            scratch.create(bytes);
            Answer got = reg("keyExists", currentUser, str16(std::u16string(P.begin(), P.end()) + u"\\" + text));
            scratch.removeBelow(bytes);
            return judge(host, got, {"true", ""}, "false");
        });
        add("keySetValue", "value name and text " + input, "stored under those bytes, the text's bytes and a NUL",
            [=]() {
                Answer got = reg("keySetValue", currentUser, str(P), str16(text), REG_SZ, str16(text));
                std::string problem = judge(host, got, {"", ""}, "");
                DWORD type = 0;
                std::vector<uint8_t> stored;
                if (!host.injectionHappened() &&
                    (!rawValue(P, bytes, &type, &stored) || type != REG_SZ || stored != textBytes(bytes))) {
                    problem += " stored " + std::to_string(stored.size()) + " bytes";
                }
                scratch.removeRaw(bytes);
                return problem;
            });
        add("keyGetValue", "value name and text " + input, "the same Java string back", [=]() {
            setRawValue(P, bytes, REG_SZ, textBytes(bytes));
            Answer got = reg("keyGetValue", currentUser, str(P), str16(text));
            scratch.removeRaw(bytes);
            return judge(host, got, {describe(text), ""}, "null");
        });
    }

    add("broadcastUpdate", "no arguments", "the send's result, non-zero", [this]() {
        LRESULT sent = host.call([&] { return n.broadcastUpdate(env(), cls()); });
        std::string raised = raisedBy(host);
        return sent != 0 && raised.empty() ? "" : "gave " + std::to_string(sent) + " " + raised;
    });
}

} // namespace robust

// ---- WinPipe ----

namespace robust {
namespace {

HANDLE rawServer(const std::string& name, DWORD maxInstances = 1) {
    return CreateNamedPipeA(name.c_str(), PIPE_ACCESS_DUPLEX, PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_WAIT,
                            maxInstances, 4096, 4096, 1000, nullptr);
}

HANDLE rawClient(const std::string& name, DWORD access = GENERIC_READ | GENERIC_WRITE) {
    HANDLE client = CreateFileA(name.c_str(), access, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (client != INVALID_HANDLE_VALUE) {
        DWORD mode = PIPE_READMODE_MESSAGE;
        SetNamedPipeHandleState(client, &mode, nullptr, nullptr);
    }
    return client;
}

void closeRaw(HANDLE handle) {
    if (handle != INVALID_HANDLE_VALUE && handle != nullptr) {
        CloseHandle(handle);
    }
}

std::string handleValue(jint handle) { return handle == -1 ? "-1" : "handle"; }

// The bytes waiting at a pipe end, or -1 when the pipe cannot say.
long waiting(HANDLE pipe) {
    DWORD available = 0;
    return PeekNamedPipe(pipe, nullptr, 0, nullptr, &available, nullptr) ? static_cast<long>(available) : -1;
}

// A connected pair made with Win32 alone; the server end goes to the export.
struct RawPair {
    HANDLE server = INVALID_HANDLE_VALUE;
    HANDLE client = INVALID_HANDLE_VALUE;
    RawPair() {
        const std::string name = uniquePipe("pair");
        server = rawServer(name);
        client = rawClient(name);
        ConnectNamedPipe(server, nullptr);
    }
    ~RawPair() {
        closeRaw(client);
        closeRaw(server);
    }
    RawPair(const RawPair&) = delete;
    RawPair& operator=(const RawPair&) = delete;
};

} // namespace

void Table::pipeRows() {
    struct BadHandle {
        const char* input;
        std::function<jint()> make;
    };
    const BadHandle badHandles[] = {
        {"handle 0", [] { return 0; }},
        {"handle -1", [] { return -1; }},
        {"a closed handle", [] { return closedHandle(); }},
        {"an arbitrary number", [] { return arbitraryHandle; }},
    };
    for (const BadHandle& bad : badHandles) {
        auto make = bad.make;
        add("connectNamedPipe", bad.input, "0", [=]() {
            return judge(host, {std::to_string(host.call([&] { return n.connectNamedPipe(env(), cls(), make()); })), ""},
                         {"0", ""}, "0");
        });
        // These three pass the system's own answer on; -1 is the process itself to the system.
        struct PassOn {
            const char* method;
            BOOL(WINAPI* direct)(HANDLE);
            decltype(Natives::flushFileBuffers) call;
        };
        const PassOn passOns[] = {{"flushFileBuffers", FlushFileBuffers, n.flushFileBuffers},
                                  {"disconnect", DisconnectNamedPipe, n.disconnect},
                                  {"closeHandle", CloseHandle, n.closeHandle}};
        for (const PassOn& p : passOns) {
            const BOOL words = p.direct(win32(make() == -1 ? -1 : 0));
            const std::string said = make() == -1 ? "the system's answer for the process's own handle, " +
                                                        std::to_string(words)
                                                  : "0, the system's refusal";
            add(p.method, bad.input, said, [=]() {
                jint handle = make();
                const std::string direct = std::to_string(p.direct(win32(handle)));
                return judge(host, {std::to_string(host.call([&] { return p.call(env(), cls(), handle); })), ""},
                             {direct, ""}, direct);
            });
        }
        add("read", bad.input, "-1", [=]() {
            jbyteArray buffer = host.byteArray(std::vector<uint8_t>(16));
            return judge(host, {std::to_string(host.call([&] { return n.read(env(), cls(), make(), buffer, 16); })), ""},
                         {"-1", ""}, "-1");
        });
        add("write", bad.input, "0", [=]() {
            jbyteArray buffer = host.byteArray(std::vector<uint8_t>(16, 7));
            return judge(host, {std::to_string(host.call([&] { return n.write(env(), cls(), make(), buffer, 16); })), ""},
                         {"0", ""}, "0");
        });
    }
    add("read", "null buffer", "-1, the pipe is not read", [=]() {
        RawPair pair;
        return judge(host,
                     {std::to_string(host.call([&] { return n.read(env(), cls(), java(pair.server), nullptr, 16); })), ""},
                     {"-1", ""}, "-1");
    });
    add("write", "null buffer", "0, nothing is sent", [=]() {
        RawPair pair;
        jint written = host.call([&] { return n.write(env(), cls(), java(pair.server), nullptr, 16); });
        std::string problem = judge(host, {std::to_string(written), ""}, {"0", ""}, "0");
        return problem + (waiting(pair.client) == 0 ? "" : " something was sent");
    });

    // Lengths: 0 and the edge ints, and one past the array, with a message waiting.
    const jint lengths[] = {0, -1, intMin, intMax, 17};
    for (jint length : lengths) {
        const std::string input = length == 17 ? "length 17, one past a 16-byte array" : "length " + intName(length);
        const std::string readAnswer =
            length == 0 ? "0: a read of no bytes, the waiting message stays whole" : "-1, the pipe is not read";
        add("read", input, readAnswer, [=]() {
            RawPair pair;
            DWORD sent = 0;
            WriteFile(pair.client, "hello", 5, &sent, nullptr);
            jbyteArray buffer = host.byteArray(std::vector<uint8_t>(16));
            jint got = host.call([&] { return n.read(env(), cls(), java(pair.server), buffer, length); });
            std::string problem = judge(host, {std::to_string(got), ""}, {length == 0 ? "0" : "-1", ""}, "-1");
            return problem + (waiting(pair.server) == 5 ? "" : " the waiting message changed");
        });
        const std::string writeAnswer =
            length == 0 ? "0: a message of no bytes is sent" : "0, nothing is sent";
        add("write", input, writeAnswer, [=]() {
            RawPair pair;
            jbyteArray buffer = host.byteArray(std::vector<uint8_t>(16, 7));
            jint got = host.call([&] { return n.write(env(), cls(), java(pair.server), buffer, length); });
            std::string problem = judge(host, {std::to_string(got), ""}, {"0", ""}, "0");
            return problem + (waiting(pair.client) == 0 ? "" : " bytes were sent");
        });
    }

    // createNamedPipe: null name, unusual names, and each int at the edges,
    // against what the system does with the same values.
    add("createNamedPipe", "null name", "-1, nothing created", [=]() {
        jint got = host.call([&] { return n.createNamedPipe(env(), cls(), nullptr, pipeDuplex, 1, 4096, 4096, 1000); });
        return judge(host, {std::to_string(got), ""}, {"-1", ""}, "-1");
    });
    const char* const intArguments[] = {"open mode", "maximum instances", "output buffer size", "input buffer size",
                                        "default time-out"};
    for (int argument = 0; argument < 5; ++argument) {
        for (jint value : edgeInts) {
            jint values[5] = {pipeDuplex, 1, 4096, 4096, 1000};
            values[argument] = value;
            auto direct = [=]() {
                HANDLE made = CreateNamedPipeA(uniquePipe("oracle").c_str(), static_cast<DWORD>(values[0]),
                                               PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_WAIT,
                                               static_cast<DWORD>(values[1]), static_cast<DWORD>(values[2]),
                                               static_cast<DWORD>(values[3]), static_cast<DWORD>(values[4]), nullptr);
                closeRaw(made);
                return made == INVALID_HANDLE_VALUE ? std::string("-1") : std::string("handle");
            };
            const std::string oracle = direct();
            add("createNamedPipe", std::string(intArguments[argument]) + " " + intName(value),
                oracle == "-1" ? "-1, as the system refuses these values" : "a pipe handle, as the system takes them",
                [=]() {
                    const std::string wanted = direct();
                    jstring name = str(uniquePipe("edge"));
                    jint got = host.call([&] {
                        return n.createNamedPipe(env(), cls(), name, values[0], values[1], values[2], values[3],
                                                 values[4]);
                    });
                    if (got != -1) {
                        CloseHandle(win32(got));
                    }
                    return judge(host, {handleValue(got), ""}, {wanted, ""}, "-1");
                });
        }
    }

    const std::pair<const char*, std::u16string> texts[] = {
        {"U+0000", withNul()}, {"a lone surrogate", withLoneSurrogate()}, {"a supplementary character", withSupplementary()}};
    for (const auto& t : texts) {
        const std::u16string suffix = t.second;
        const std::string input = std::string("name holding ") + t.first;
        add("createNamedPipe", input, "a pipe handle; the pipe is named by the string's modified UTF-8 bytes", [=]() {
            const std::string base = uniquePipe("text");
            const std::string bytes = base + modifiedUtf8(suffix);
            jstring name = str16(std::u16string(base.begin(), base.end()) + suffix);
            jint got = host.call([&] { return n.createNamedPipe(env(), cls(), name, pipeDuplex, 1, 4096, 4096, 1000); });
            std::string problem = judge(host, {handleValue(got), ""}, {"handle", ""}, "-1");
            if (got != -1) {
                HANDLE client = rawClient(bytes);
                problem += client == INVALID_HANDLE_VALUE ? " no pipe of those bytes" : "";
                closeRaw(client);
                CloseHandle(win32(got));
            }
            return problem;
        });
        add("createFile", input, "a handle to the pipe of those bytes", [=]() {
            const std::string base = uniquePipe("text");
            HANDLE server = rawServer(base + modifiedUtf8(suffix));
            jstring name = str16(std::u16string(base.begin(), base.end()) + suffix);
            jint got = host.call([&] { return n.createFile(env(), cls(), name, readWrite); });
            if (got != -1) {
                CloseHandle(win32(got));
            }
            closeRaw(server);
            return judge(host, {handleValue(got), ""}, {"handle", ""}, "-1");
        });
        add("waitForPipe", input, "true for the free pipe of those bytes", [=]() {
            const std::string base = uniquePipe("text");
            HANDLE server = rawServer(base + modifiedUtf8(suffix));
            jstring name = str16(std::u16string(base.begin(), base.end()) + suffix);
            jboolean got = host.call([&] { return n.waitForPipe(env(), cls(), name, 1000); });
            closeRaw(server);
            return judge(host, {boolean(got), ""}, {"true", ""}, "false");
        });
    }

    add("createFile", "name of a pipe on offer followed by 64 KiB", "-1; the pipe on offer is not opened", [=]() {
        const std::string name = uniquePipe("wrap");
        HANDLE server = rawServer(name);
        jstring text = str(name + std::string(65536, 'w'));
        jint got = host.call([&] { return n.createFile(env(), cls(), text, readWrite); });
        if (got != -1) {
            CloseHandle(win32(got));
        }
        closeRaw(server);
        return judge(host, {handleValue(got), ""}, {"-1", ""}, "-1");
    });
    add("createNamedPipe", "name of 64 KiB", "-1, as the system refuses the name", [=]() {
        jstring text = str(uniquePipe("wrap") + std::string(65536, 'w'));
        jint got = host.call([&] { return n.createNamedPipe(env(), cls(), text, pipeDuplex, 1, 4096, 4096, 1000); });
        if (got != -1) {
            CloseHandle(win32(got));
        }
        return judge(host, {handleValue(got), ""}, {"-1", ""}, "-1");
    });
    add("waitForPipe", "name of a free pipe followed by 64 KiB", "false, as the system finds no such pipe", [=]() {
        const std::string name = uniquePipe("wrap");
        HANDLE server = rawServer(name);
        jstring text = str(name + std::string(65536, 'w'));
        jboolean got = host.call([&] { return n.waitForPipe(env(), cls(), text, 100); });
        closeRaw(server);
        return judge(host, {boolean(got), ""}, {"false", ""}, "false");
    });
    add("createFile", "null name", "-1", [=]() {
        return judge(host, {std::to_string(host.call([&] { return n.createFile(env(), cls(), nullptr, readWrite); })), ""},
                     {"-1", ""}, "-1");
    });
    add("waitForPipe", "null name", "false", [=]() {
        return judge(host, {boolean(host.call([&] { return n.waitForPipe(env(), cls(), nullptr, 1000); })), ""},
                     {"false", ""}, "false");
    });
    for (jint value : edgeInts) {
        add("createFile", "access " + intName(value) + ", no such pipe", "-1", [=]() {
            jstring name = str(uniquePipe("none"));
            jint got = host.call([&] { return n.createFile(env(), cls(), name, value); });
            return judge(host, {std::to_string(got), ""}, {"-1", ""}, "-1");
        });
        auto direct = [=]() {
            const std::string name = uniquePipe("oracle");
            HANDLE server = rawServer(name);
            HANDLE client = CreateFileA(name.c_str(), static_cast<DWORD>(value), 0, nullptr, OPEN_EXISTING, 0, nullptr);
            closeRaw(client);
            closeRaw(server);
            return client == INVALID_HANDLE_VALUE ? std::string("-1") : std::string("handle");
        };
        const std::string oracle = direct();
        add("createFile", "access " + intName(value) + ", a pipe on offer",
            oracle == "-1" ? "-1, as the system refuses the access" : "a handle, as the system grants the access",
            [=]() {
                const std::string wanted = direct();
                const std::string name = uniquePipe("access");
                HANDLE server = rawServer(name);
                jstring text = str(name);
                jint got = host.call([&] { return n.createFile(env(), cls(), text, value); });
                if (got != -1) {
                    CloseHandle(win32(got));
                }
                closeRaw(server);
                return judge(host, {handleValue(got), ""}, {wanted, ""}, "-1");
            });
        add("waitForPipe", "time-out " + intName(value) + ", no such pipe", "false at once", [=]() {
            jstring name = str(uniquePipe("none"));
            jboolean got = host.call([&] { return n.waitForPipe(env(), cls(), name, value); });
            return judge(host, {boolean(got), ""}, {"false", ""}, "false");
        });
        add("waitForPipe", "time-out " + intName(value) + ", a free pipe", "true at once", [=]() {
            const std::string name = uniquePipe("free");
            HANDLE server = rawServer(name);
            jstring text = str(name);
            jboolean got = host.call([&] { return n.waitForPipe(env(), cls(), text, value); });
            closeRaw(server);
            return judge(host, {boolean(got), ""}, {"true", ""}, "false");
        });
    }
}

// ---- TerminalServer and Environment ----

void Table::sessionRows() {
    // The same entry the library resolved at load, asked directly.
    auto query = [](WTS_INFO_CLASS infoClass, std::string* text, DWORD* number) {
        HMODULE module = GetModuleHandleA("wtsapi32.dll");
        auto entry = module == nullptr ? nullptr
                                       : reinterpret_cast<decltype(&WTSQuerySessionInformationA)>(
                                             reinterpret_cast<void*>(GetProcAddress(module, "WTSQuerySessionInformationA")));
        auto release = module == nullptr ? nullptr
                                         : reinterpret_cast<decltype(&WTSFreeMemory)>(
                                               reinterpret_cast<void*>(GetProcAddress(module, "WTSFreeMemory")));
        LPSTR buffer = nullptr;
        DWORD bytes = 0;
        BOOL ok = entry != nullptr && entry(WTS_CURRENT_SERVER_HANDLE, WTS_CURRENT_SESSION, infoClass, &buffer, &bytes);
        if (ok && buffer != nullptr) {
            if (text != nullptr && bytes > 1) {
                *text = std::string(buffer, strnlen(buffer, bytes));
            }
            if (number != nullptr && bytes >= 4) {
                std::memcpy(number, buffer, 4);
            }
        }
        if (buffer != nullptr && release != nullptr) {
            release(buffer);
        }
    };
    add("getSessionId", "no arguments", "the session's identifier, or 0 when the system gives none", [=]() {
        DWORD id = 0;
        query(WTSSessionId, nullptr, &id);
        jlong got = host.call([&] { return n.getSessionId(env(), cls()); });
        return judge(host, {std::to_string(got), raisedBy(host)}, {std::to_string(id), ""}, "0");
    });
    add("getClientName", "no arguments", "the client's name, or null when the system gives none", [=]() {
        std::string name;
        query(WTSClientName, &name, nullptr);
        jstring got = host.call([&] { return n.getClientName(env(), cls()); });
        return judge(host, {describe(host, got), raisedBy(host)},
                     {name.empty() ? "null" : describe(std::u16string(name.begin(), name.end())), ""}, "null");
    });
    add("isTerminalServer", "no arguments", "false (Wine reports no terminal-server suite)", [=]() {
        jboolean got = host.call([&] { return n.isTerminalServer(env(), cls()); });
        return judge(host, {boolean(got), raisedBy(host)}, {"false", ""}, "false");
    });

    auto lookup = [this](jstring name) {
        jstring got = host.call([&] { return n.getEnvironmentVariable(env(), cls(), name); });
        return Answer{describe(host, got), raisedBy(host)};
    };
    add("getEnvironmentVariable", "null name", "null", [=]() { return judge(host, lookup(nullptr), {"null", ""}, "null"); });
    add("getEnvironmentVariable", "empty name", "null", [=]() { return judge(host, lookup(str("")), {"null", ""}, "null"); });
    add("getEnvironmentVariable", "name of 16 KiB, not set", "null",
        [=]() { return judge(host, lookup(str(std::string(16384, 'E'))), {"null", ""}, "null"); });
    const std::pair<const char*, std::u16string> texts[] = {
        {"U+0000", withNul()}, {"a lone surrogate", withLoneSurrogate()}, {"a supplementary character", withSupplementary()}};
    for (const auto& t : texts) {
        const std::u16string text = u"ORVIWIN_ROBUST_" + t.second;
        add("getEnvironmentVariable", std::string("name holding ") + t.first,
            "the value of the variable named by the string's modified UTF-8 bytes", [=]() {
                SetEnvironmentVariableA(modifiedUtf8(text).c_str(), "found");
                Answer got = lookup(str16(text));
                SetEnvironmentVariableA(modifiedUtf8(text).c_str(), nullptr);
                return judge(host, got, {describe(std::u16string(u"found")), ""}, "null");
            });
    }
    add("getEnvironmentVariable", "name of a set variable followed by 64 KiB", "null; the set variable is not read",
        [=]() {
            SetEnvironmentVariableA("ORVIWIN_ROBUST_SET", "set");
            Answer got = lookup(str("ORVIWIN_ROBUST_SET" + std::string(65536, 'E')));
            SetEnvironmentVariableA("ORVIWIN_ROBUST_SET", nullptr);
            return judge(host, got, {"null", ""}, "null");
        });
    const std::string longest = ascii(32766);
    add("getEnvironmentVariable", "value of 32766 bytes, the longest the system keeps", "the whole value", [=]() {
        SetEnvironmentVariableA("ORVIWIN_ROBUST_LONG", longest.c_str());
        Answer got = lookup(str("ORVIWIN_ROBUST_LONG"));
        SetEnvironmentVariableA("ORVIWIN_ROBUST_LONG", nullptr);
        return judge(host, got, {describe(wide(longest)), ""}, "null");
    });
}

} // namespace robust

// ---- Window and Win32File ----

namespace robust {
namespace {

constexpr DWORD popupStyle = WS_POPUP | WS_BORDER | WS_DLGFRAME | WS_SYSMENU;

std::string windowValue(jint handle) {
    return handle == -1 ? "-1" : handle == 0 ? "0" : IsWindow(window(handle)) ? "window" : "not a window";
}

// The show command a shortcut file holds, or -1 when it cannot be read.
int savedShowCommand(const std::string& path) {
    HRESULT initialised = CoInitialize(nullptr);
    int show = -1;
    IShellLinkA* link = nullptr;
    if (SUCCEEDED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkA,
                                   reinterpret_cast<void**>(&link)))) {
        IPersistFile* file = nullptr;
        if (SUCCEEDED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file)))) {
            WCHAR widePath[MAX_PATH];
            if (MultiByteToWideChar(CP_ACP, 0, path.c_str(), -1, widePath, MAX_PATH) != 0 &&
                SUCCEEDED(file->Load(widePath, STGM_READ))) {
                link->GetShowCmd(&show);
            }
            file->Release();
        }
        link->Release();
    }
    if (SUCCEEDED(initialised)) {
        CoUninitialize();
    }
    return show;
}

} // namespace

void Table::shellRows() {
    const char* const className = "ZEZADAZOD32";
    struct Create {
        jstring title;
        jstring cls;
        jint unused1, unused2, x, y, w, h;
    };
    auto create = [this](const Create& c) {
        jint got = host.call(
            [&] { return n.createWindow(env(), cls(), c.title, c.cls, c.unused1, c.unused2, c.x, c.y, c.w, c.h); });
        Answer a{windowValue(got), raisedBy(host)};
        if (got != 0 && got != -1) {
            DestroyWindow(window(got));
        }
        return a;
    };
    add("createWindow", "null window name", "-1, nothing registered or created", [=]() {
        return judge(host, create({nullptr, str("OrviwinRobustNull"), 0, 0, 0, 0, 50, 50}), {"-1", ""}, "-1");
    });
    add("createWindow", "null class name", "-1, nothing registered or created", [=]() {
        return judge(host, create({str("title"), nullptr, 0, 0, 0, 0, 50, 50}), {"-1", ""}, "-1");
    });
    add("createWindow", "the two unused ints at MIN_VALUE and MAX_VALUE", "a window", [=]() {
        return judge(host, create({str("title"), str(className), intMin, intMax, 0, 0, 50, 50}), {"window", ""}, "-1");
    });
    // Names of 64 KiB: the window gets the whole title, or nothing is made.
    for (bool longTitle : {true, false}) {
        const std::string longText = "W" + std::string(65536, 'w');
        add("createWindow", longTitle ? "window name of 64 KiB" : "class name of 64 KiB",
            "a window with the whole title, or 0 when the system refuses the name; never a window of a cut name",
            [=]() {
                jint got = host.call([&] {
                    return n.createWindow(env(), cls(), str(longTitle ? longText : "title"),
                                          str(longTitle ? "ZEZADAZOD32" : longText), 0, 0, 0, 0, 50, 50);
                });
                std::string value = windowValue(got);
                if (value == "window") {
                    char name[16] = {};
                    GetClassNameA(window(got), name, sizeof name);
                    const int length = GetWindowTextLengthA(window(got));
                    value = (longTitle ? length == static_cast<int>(longText.size()) : false) &&
                                    std::string(name) == "ZEZADAZOD32"
                                ? "whole"
                                : "cut: title " + std::to_string(length) + " bytes, class " + name;
                    DestroyWindow(window(got));
                }
                Answer a{value, raisedBy(host)};
                if (a.value == "whole" || a.value == "0") {
                    a.value = "right";
                }
                return judge(host, a, {"right", ""}, "-1");
            });
    }
    const char* const coordinates[] = {"x", "y", "width", "height"};
    for (int which = 0; which < 4; ++which) {
        for (jint value : edgeInts) {
            jint place[4] = {10, 10, 50, 50};
            place[which] = value;
            auto direct = [=]() {
                HWND made = CreateWindowExA(0, className, "oracle", popupStyle, place[0], place[1], place[2], place[3],
                                            nullptr, nullptr, nullptr, nullptr);
                if (made != nullptr) {
                    DestroyWindow(made);
                }
                return made == nullptr ? std::string("0") : std::string("window");
            };
            const std::string oracle = direct();
            add("createWindow", std::string(coordinates[which]) + " " + intName(value),
                oracle == "0" ? "0, as the system refuses" : "a window, as the system makes it", [=]() {
                    const std::string wanted = direct();
                    return judge(host,
                                 create({str("title"), str(className), 0, 0, place[0], place[1], place[2], place[3]}),
                                 {wanted, ""}, "-1");
                });
        }
    }
    const std::pair<const char*, std::u16string> texts[] = {
        {"U+0000", withNul()}, {"a lone surrogate", withLoneSurrogate()}, {"a supplementary character", withSupplementary()}};
    for (const auto& t : texts) {
        const std::u16string text = t.second;
        add("createWindow", std::string("window and class names holding ") + t.first,
            "a window whose title and class are the strings' modified UTF-8 bytes", [=]() {
                const std::u16string classText = u"OrviwinRobust" + text;
                jint got = host.call([&] {
                    return n.createWindow(env(), cls(), str16(text), str16(classText), 0, 0, 0, 0, 50, 50);
                });
                Answer a{windowValue(got), raisedBy(host)};
                std::string problem = judge(host, a, {"window", ""}, "-1");
                if (a.value == "window") {
                    char title[64] = {};
                    char name[64] = {};
                    GetWindowTextA(window(got), title, sizeof title);
                    GetClassNameA(window(got), name, sizeof name);
                    if (title != modifiedUtf8(text) || name != modifiedUtf8(classText)) {
                        problem += " title or class differ";
                    }
                    DestroyWindow(window(got));
                }
                return problem;
            });
    }

    struct BadWindow {
        const char* input;
        std::function<jint()> make;
    };
    const BadWindow badWindows[] = {
        {"handle 0", [] { return 0; }},
        {"handle -1", [] { return -1; }},
        {"a destroyed window",
         [] {
             HWND made = CreateWindowExA(0, "ZEZADAZOD32", "gone", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr,
                                         nullptr);
             DestroyWindow(made);
             return static_cast<jint>(reinterpret_cast<intptr_t>(made));
         }},
        {"an arbitrary number", [] { return arbitraryHandle; }},
    };
    for (const BadWindow& bad : badWindows) {
        auto make = bad.make;
        add("showWindow", bad.input, "false; no window changes", [=]() {
            jint handle = make();
            if (handle != 0 && IsWindow(window(handle))) {
                return std::string("the handle is a window");
            }
            jboolean got = host.call([&] { return n.showWindow(env(), cls(), handle, SW_SHOW); });
            std::string problem = judge(host, {boolean(got), raisedBy(host)}, {"false", ""}, "false");
            return problem + (IsWindowVisible(sentinel) ? " the sentinel was shown" : "");
        });
        add("destroyWindow", bad.input, "nothing; no other window is touched", [=]() {
            jint handle = make();
            if (handle != 0 && IsWindow(window(handle))) {
                return std::string("the handle is a window");
            }
            host.call([&] { n.destroyWindow(env(), cls(), handle); });
            std::string problem = judge(host, {"", raisedBy(host)}, {"", ""}, "");
            return problem + (IsWindow(sentinel) ? "" : " the sentinel is gone");
        });
    }
    for (bool visible : {false, true}) {
        for (jint command : edgeInts) {
            auto made = [=]() {
                // A bare pop-up: Wine waits for a window manager when a captioned one is hidden.
                HWND w = CreateWindowExA(0, className, "shown", WS_POPUP, 0, 0, 40, 40, nullptr, nullptr, nullptr,
                                         nullptr);
                if (visible) {
                    ShowWindow(w, SW_SHOWNOACTIVATE);
                }
                return w;
            };
            auto direct = [=]() {
                HWND twin = made();
                BOOL was = ShowWindow(twin, command);
                DestroyWindow(twin);
                return std::string(was ? "true" : "false");
            };
            const std::string oracle = direct();
            add("showWindow", std::string("show command ") + intName(command) + (visible ? ", visible" : ", hidden") +
                                  " window",
                oracle + ", what the system answers for that command", [=]() {
                    const std::string wanted = direct();
                    HWND w = made();
                    jboolean got =
                        host.call([&] { return n.showWindow(env(), cls(), static_cast<jint>(reinterpret_cast<intptr_t>(w)), command); });
                    DestroyWindow(w);
                    return judge(host, {boolean(got), raisedBy(host)}, {wanted, ""}, "false");
                });
        }
    }

    // Shortcut files: the answer is whether the file was written (and its show
    // command) or the code returned when nothing was written.
    struct Link {
        jstring target, arguments, path, description, directory;
        jint show;
    };
    auto shortcut = [this](const Link& l, const std::string& file, bool readShow = true) {
        jint code = host.call([&] {
            return n.winCreateShortcut(env(), cls(), l.target, l.arguments, l.path, l.description, l.directory, l.show);
        });
        Answer a;
        a.raised = raisedBy(host);
        if (!file.empty() && fileExists(file)) {
            a.value = readShow ? "written, show " + std::to_string(savedShowCommand(file)) : "written";
            DeleteFileA(file.c_str());
        } else {
            a.value = "not written, " + std::to_string(code);
        }
        return a;
    };
    const std::string target = "C:\\windows\\notepad.exe";
    add("winCreateShortcut", "null target", "87 (ERROR_INVALID_PARAMETER), nothing written", [=]() {
        const std::string file = shortcuts + "null-target.lnk";
        return judge(host, shortcut({nullptr, nullptr, str(file), nullptr, nullptr, 0}, file), {"not written, 87", ""},
                     "not written, 87");
    });
    add("winCreateShortcut", "null shortcut path", "87 (ERROR_INVALID_PARAMETER), nothing written", [=]() {
        return judge(host, shortcut({str(target), nullptr, nullptr, nullptr, nullptr, 0}, ""), {"not written, 87", ""},
                     "not written, 87");
    });
    add("winCreateShortcut", "null arguments, description and working directory",
        "written; the three count as absent", [=]() {
            const std::string file = shortcuts + "nulls.lnk";
            return judge(host, shortcut({str(target), nullptr, str(file), nullptr, nullptr, 0}, file),
                         {"written, show 1", ""}, "not written, 87");
        });
    add("winCreateShortcut", "shortcut path of 64 KiB", "206 (ERROR_FILENAME_EXCED_RANGE), nothing written", [=]() {
        const std::string file = shortcuts + std::string(65536, 'p') + ".lnk";
        return judge(host, shortcut({str(target), nullptr, str(file), nullptr, nullptr, 0}, ""),
                     {"not written, 206", ""}, "not written, 87");
    });
    // Texts of 64 KiB that the system would read cut short: a shortcut to a
    // cut target, or with cut texts, is never written.
    const char* const texts64[] = {"target", "arguments", "description", "working directory"};
    for (int which = 0; which < 4; ++which) {
        add("winCreateShortcut", std::string(texts64[which]) + " of 64 KiB",
            "87 (ERROR_INVALID_PARAMETER), nothing written", [=]() {
                const std::string file = shortcuts + "long-text.lnk";
                jstring plain[4] = {str(target), str("-a"), str("d"), str("C:\\")};
                plain[which] = str("C:\\" + std::string(65536, 't'));
                // Under an injected failure the description and the working
                // directory may count as absent, and the shortcut is written.
                return judge(host, shortcut({plain[0], plain[1], str(file), plain[2], plain[3], 0}, file),
                             {"not written, 87", ""}, which >= 2 ? "written, show 1" : "not written, 87");
            });
    }
    for (jint show : edgeInts) {
        add("winCreateShortcut", "show command " + intName(show),
            show > 0 ? "written; the show command goes to the link object as given"
                     : "written; the show command is not set, the file holds the default 1",
            [=]() {
                const std::string file = shortcuts + "show.lnk";
                return judge(host, shortcut({str(target), str(""), str(file), str(""), str(""), show}, file, show <= 0),
                             {show > 0 ? "written" : "written, show 1", ""}, "not written, 87");
            });
    }
    for (const auto& t : texts) {
        const std::u16string text = t.second;
        add("winCreateShortcut", std::string("every string holding ") + t.first,
            "written under the path's modified UTF-8 bytes read in the ANSI code page", [=]() {
                const std::u16string base(shortcuts.begin(), shortcuts.end());
                const std::string file = shortcuts + "text-" + modifiedUtf8(text) + ".lnk";
                jstring any = str16(text);
                return judge(host,
                             shortcut({str16(u"C:\\" + text), any, str16(base + u"text-" + text + u".lnk"), any, any, 0},
                                      file),
                             {"written, show 1", ""}, "not written, 87");
            });
    }
}

} // namespace robust

// ---- Branches for the sweep ----

namespace robust {

void Table::branchRows() {
    RegistryCall reg{host, n};
    const std::string P = scratch.path();
    auto branch = [this](const std::string& exportName, const std::string& input, std::function<std::string()> run) {
        branches.push_back(Row{exportName, input, "", std::move(run)});
    };
    SetEnvironmentVariableA("ORVIWIN_ROBUST_PLACE", "there");

    struct Write {
        const char* input;
        jint type;
        std::function<jobject()> value;
        std::string raised;
        std::vector<uint8_t> stored; // empty with a raise: nothing may be stored
    };
    const Write writes[] = {
        {"type 0, a byte array", REG_NONE, [this] { return static_cast<jobject>(host.byteArray({1, 2})); }, "", {1, 2}},
        {"type 2, a String", REG_EXPAND_SZ, [this] { return static_cast<jobject>(str("%ORVIWIN_ROBUST_PLACE%")); }, "",
         textBytes("%ORVIWIN_ROBUST_PLACE%")},
        {"type 4, an Integer", REG_DWORD, [this] { return host.integer(-1); }, "", {0xFF, 0xFF, 0xFF, 0xFF}},
        {"type 5, an Integer", REG_DWORD_BIG_ENDIAN, [this] { return host.integer(1); }, "", {1, 0, 0, 0}},
        {"type 3, a String", REG_BINARY, [this] { return static_cast<jobject>(str("x")); }, "Incompatible data types", {}},
        {"type 4, a byte array", REG_DWORD, [this] { return static_cast<jobject>(host.byteArray({1})); },
         "Incompatible data types", {}},
        {"type 6", REG_LINK, [this] { return static_cast<jobject>(str("x")); }, "Unsupported value type", {}},
        {"type 7", REG_MULTI_SZ, [this] { return static_cast<jobject>(str("x")); }, "Not implemented", {}},
        {"type 11", REG_QWORD, [this] { return host.integer(1); }, "Unsupported value type", {}},
    };
    for (const Write& w : writes) {
        branch("keySetValue", w.input, [=]() {
            Answer got = RegistryCall{host, n}("keySetValue", currentUser, str(P), str("w"), w.type, w.value());
            std::string problem = judge(host, got, {"", w.raised}, "");
            DWORD type = 0;
            std::vector<uint8_t> stored;
            const bool present = rawValue(P, "w", &type, &stored);
            if (present && (w.stored.empty() || type != static_cast<DWORD>(w.type) || stored != w.stored)) {
                problem += " stored " + std::to_string(stored.size()) + " bytes of type " + std::to_string(type);
            }
            if (!present && !w.stored.empty() && !host.injectionHappened()) {
                problem += " nothing stored";
            }
            scratch.removeRaw("w");
            return problem;
        });
    }

    struct Read {
        const char* input;
        DWORD type;
        std::vector<uint8_t> stored;
        Answer wanted;
    };
    const Read reads[] = {
        {"type 0", REG_NONE, {1, 2}, {describe(std::vector<uint8_t>{1, 2}), ""}},
        {"type 3, no bytes", REG_BINARY, {}, {describe(std::vector<uint8_t>{}), ""}},
        {"type 1 without its NUL", REG_SZ, {'a', 'b'}, {describe(std::u16string(u"ab")), ""}},
        {"type 2", REG_EXPAND_SZ, textBytes("%ORVIWIN_ROBUST_PLACE%\\x"), {describe(std::u16string(u"there\\x")), ""}},
        {"type 4", REG_DWORD, {1, 0, 0, 0}, {"int:1", ""}},
        {"type 5", REG_DWORD_BIG_ENDIAN, {0, 0, 0, 1}, {"int:16777216", ""}},
        {"type 4 of two bytes", REG_DWORD, {1, 0}, {"null", "Error retreiving registry value"}},
        {"type 6", REG_LINK, {1, 0}, {"null", "Unsupported data type"}},
        {"type 7", REG_MULTI_SZ, textBytes("a"), {"null", "Unsupported data type"}},
        {"type 11", REG_QWORD, {1, 0, 0, 0, 0, 0, 0, 0}, {"null", "Unsupported data type"}},
    };
    for (const Read& r : reads) {
        branch("keyGetValue", r.input, [=]() {
            setRawValue(P, "r", r.type, r.stored);
            Answer got = RegistryCall{host, n}("keyGetValue", currentUser, str(P), str("r"));
            scratch.removeRaw("r");
            return judge(host, got, r.wanted, "null");
        });
    }
    branch("keyGetValueType", "a REG_SZ value", [=]() {
        setRawValue(P, "r", REG_SZ, textBytes("x"));
        Answer got = reg("keyGetValueType", currentUser, str(P), str("r"));
        scratch.removeRaw("r");
        return judge(host, got, {"1", ""}, "-1");
    });
    branch("keyHasValue", "a present value", [=]() {
        setRawValue(P, "r", REG_SZ, textBytes("x"));
        Answer got = reg("keyHasValue", currentUser, str(P), str("r"));
        scratch.removeRaw("r");
        return judge(host, got, {"true", ""}, "false");
    });
    branch("keyDeleteValue", "a present value", [=]() {
        setRawValue(P, "r", REG_SZ, textBytes("x"));
        Answer got = reg("keyDeleteValue", currentUser, str(P), str("r"));
        std::string problem = judge(host, got, {"", ""}, "");
        if (!host.injectionHappened() && scratch.hasRaw("r")) {
            problem += " still there";
        }
        scratch.removeRaw("r");
        return problem;
    });
    branch("keyHasSubKeys", "a key with a subkey", [=]() {
        scratch.create("child");
        Answer got = reg("keyHasSubKeys", currentUser, str(P));
        scratch.removeBelow("child");
        return judge(host, got, {"true", ""}, "false");
    });
    branch("keyHasValues", "a key with a value", [=]() {
        setRawValue(P, "r", REG_SZ, textBytes("x"));
        Answer got = reg("keyHasValues", currentUser, str(P));
        scratch.removeRaw("r");
        return judge(host, got, {"true", ""}, "false");
    });
    branch("keyCreate", "an existing key", [=]() {
        return judge(host, reg("keyCreate", currentUser, str(P)), {"0", "Attempted to create existing key"}, "-1");
    });

    // The pipe calls that succeed: a whole message, a piece of a longer one, a write.
    branch("read", "a whole message", [=]() {
        RawPair pair;
        DWORD sent = 0;
        WriteFile(pair.client, "hello", 5, &sent, nullptr);
        jbyteArray buffer = host.byteArray(std::vector<uint8_t>(16));
        jint got = host.call([&] { return n.read(env(), cls(), java(pair.server), buffer, 16); });
        std::string problem = judge(host, {std::to_string(got), ""}, {"5", ""}, "-1");
        const std::vector<uint8_t> bytes = host.bytes(buffer);
        if (got == 5 && std::string(bytes.begin(), bytes.begin() + 5) != "hello") {
            problem += " the bytes did not reach the array";
        }
        return problem;
    });
    branch("read", "the start of a longer message", [=]() {
        RawPair pair;
        DWORD sent = 0;
        WriteFile(pair.client, "hello", 5, &sent, nullptr);
        jbyteArray buffer = host.byteArray(std::vector<uint8_t>(16));
        jint got = host.call([&] { return n.read(env(), cls(), java(pair.server), buffer, 2); });
        std::string problem = judge(host, {std::to_string(got), ""}, {"2", ""}, "-1");
        return problem + (got != 2 || waiting(pair.server) == 3 ? "" : " the rest is not waiting");
    });
    branch("write", "a message", [=]() {
        RawPair pair;
        jbyteArray buffer = host.byteArray({'h', 'i'});
        jint got = host.call([&] { return n.write(env(), cls(), java(pair.server), buffer, 2); });
        std::string problem = judge(host, {std::to_string(got), ""}, {"2", ""}, "0");
        return problem + (got != 2 || waiting(pair.client) == 2 ? "" : " nothing arrived");
    });
}

} // namespace robust
