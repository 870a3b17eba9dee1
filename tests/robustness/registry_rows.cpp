// The Registry rows of the bad-input table, and the ordinary branches the sweep adds.
#include "table.h"

#include <shlwapi.h>

#include <cstdio>
#include <cstring>

namespace robust {
namespace {

// Bytes that can be worked out again from their index. i * 7 alone repeats every 256 bytes; adding
// i >> 12 shifts it by one for each 4 KiB, so index 0 gives 0 and index 4096 gives 1. A 4 KiB
// block that lands in its neighbour's place is thus noticed.
std::vector<uint8_t> pattern(size_t size) {
    std::vector<uint8_t> bytes(size);
    for (size_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<uint8_t>(i * 7 + (i >> 12));
    }
    return bytes;
}

// Goes through intptr_t to extend the sign, which is how Windows defines its predefined roots: a
// jint of -2147483647 becomes 0xFFFFFFFF80000001 in a 64-bit process, the value of
// HKEY_CURRENT_USER.
HKEY rootOf(jint root) { return reinterpret_cast<HKEY>(static_cast<intptr_t>(root)); }
// Keeps the low 32 bits. Windows handles have no more significant bits than that, so rootOf gives
// back the same key.
jint javaKey(HKEY key) { return static_cast<jint>(reinterpret_cast<intptr_t>(key)); }

// The form in which the default build stores a text: its bytes and one NUL, so "x" becomes two
// bytes.
std::vector<uint8_t> textBytes(const std::string& text) {
    std::vector<uint8_t> bytes(text.begin(), text.end());
    bytes.push_back(0);
    return bytes;
}

// The early result of each Registry method: what a null reference or a pin
// the JVM refuses gives.
const std::pair<Export, const char*> registryEarly[] = {
    {&Natives::keyExists, "false"},      {&Natives::keyCreate, "-1"},       {&Natives::keyDelete, "-1"},
    {&Natives::keyHasSubKeys, "false"},  {&Natives::keyHasValues, "false"}, {&Natives::keyHasValue, "false"},
    {&Natives::keyGetValueType, "-1"},   {&Natives::keyGetValue, "null"},   {&Natives::keySetValue, ""},
    {&Natives::keyDeleteValue, ""},
};

// A linear search is enough for ten entries, and a row asks for its own method just once or twice.
std::string early(Export m) {
    for (const auto& [method, value] : registryEarly) {
        if (method == m) {
            return value;
        }
    }
    // A method without an entry gets a text that no answer equals, so the gap shows in the row's
    // report instead of passing unseen.
    return "no early answer for " + m.name();
}

// All ten methods take a root and a key path, so the path rows can run over the whole list through
// RegistryCall.
const Export pathMethods[] = {&Natives::keyExists,     &Natives::keyCreate,       &Natives::keyDelete,
                              &Natives::keyHasSubKeys, &Natives::keyHasValues,    &Natives::keyHasValue,
                              &Natives::keyGetValueType, &Natives::keyGetValue,   &Natives::keySetValue,
                              &Natives::keyDeleteValue};
// The subset that also takes a value name.
const Export valueMethods[] = {&Natives::keyHasValue, &Natives::keyGetValueType, &Natives::keyGetValue,
                               &Natives::keySetValue, &Natives::keyDeleteValue};


// One Registry call with the arguments that its method takes, as an answer.
struct RegistryCall {
    jnihost::Env& host;
    const Natives& api;

    // The defaults let a row leave out what its method does not take. They are null references, so
    // a method that does need a name or a value sees null if the row forgets it.
    Answer operator()(Export m, jint root, jstring path, jstring name = nullptr, jint type = REG_SZ,
                      jobject value = nullptr) const {
        JNIEnv* e = host.env();
        jclass c = host.declaringClass();
        Answer a;
        if (m == &Natives::keyExists) {
            a.value = boolean(host.call([&] { return api.keyExists(e, c, root, path); }));
        } else if (m == &Natives::keyCreate) {
            a.value = std::to_string(host.call([&] { return api.keyCreate(e, c, root, path); }));
        } else if (m == &Natives::keyDelete) {
            a.value = std::to_string(host.call([&] { return api.keyDelete(e, c, root, path, JNI_FALSE); }));
        } else if (m == &Natives::keyHasSubKeys) {
            a.value = boolean(host.call([&] { return api.keyHasSubKeys(e, c, root, path); }));
        } else if (m == &Natives::keyHasValues) {
            a.value = boolean(host.call([&] { return api.keyHasValues(e, c, root, path); }));
        } else if (m == &Natives::keyHasValue) {
            a.value = boolean(host.call([&] { return api.keyHasValue(e, c, root, path, name); }));
        } else if (m == &Natives::keyGetValueType) {
            a.value = std::to_string(host.call([&] { return api.keyGetValueType(e, c, root, path, name); }));
        } else if (m == &Natives::keyGetValue) {
            jobject got = host.call([&] { return api.keyGetValue(e, c, root, path, name); });
            // An object cannot be compared as it stands, so it is turned into text: an Integer of
            // 1 reads "int:1" and a null reference "null".
            a.value = fingerprint(host, got);
        } else if (m == &Natives::keySetValue) {
            // Nothing is returned, so the value stays empty and the answer rests on what was
            // raised.
            host.call([&] { api.keySetValue(e, c, root, path, name, type, value, JNI_FALSE); });
        } else if (m == &Natives::keyDeleteValue) {
            host.call([&] { api.keyDeleteValue(e, c, root, path, name, JNI_FALSE); });
        }
        // Read after the call, so that the answer carries both the result and whatever exception
        // the method left behind.
        a.raised = raisedBy(host);
        return a;
    }
};

// What a method gives for a key it cannot open; keyCreate and keyDelete pass
// the system's code on instead.
Answer unopenable(Export m, LSTATUS createCode, LSTATUS deleteCode) {
    const std::string opening = "Error opening registry key";
    if (m == &Natives::keyExists) {
        return {"false", ""};
    }
    if (m == &Natives::keyCreate) {
        return {std::to_string(createCode), ""};
    }
    if (m == &Natives::keyDelete) {
        return {std::to_string(deleteCode), "Could not delete registry key"};
    }
    // 0 and not -1: an unopenable key and an early exit are told apart by this number.
    if (m == &Natives::keyGetValueType) {
        return {"0", opening};
    }
    if (m == &Natives::keyGetValue) {
        return {"null", opening};
    }
    if (m == &Natives::keySetValue || m == &Natives::keyDeleteValue) {
        return {"", opening};
    }
    // Left for keyHasSubKeys, keyHasValues and keyHasValue, which answer false and, unlike
    // keyExists, also raise.
    return {"false", opening};
}

// Copies unit by unit. wchar_t has 16 bits on Windows, so surrogates, paired or not, stay as they
// are.
std::wstring wideOf(const std::u16string& text) { return std::wstring(text.begin(), text.end()); }

// Tells what the system says to creating the path. On success the key remains in the registry, so
// a caller that wants to see it created afterwards has to remove it.
LSTATUS directCreate(HKEY root, const std::string& path) {
    HKEY key = nullptr;
    LSTATUS status =
        RegCreateKeyExA(root, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr);
    if (status == ERROR_SUCCESS) {
        RegCloseKey(key);
    }
    return status;
}

// A key path of exactly `length` characters that starts with `base`, in
// levels the registry can hold (a name keeps at most 255 characters).
std::string longKeyPath(const std::string& base, size_t length) {
    std::string path = base;
    while (path.size() < length) {
        // Cannot wrap, because the loop runs only while the path is shorter than the length.
        const size_t room = length - path.size() - 1; // after the separator
        size_t level = room > 200 ? 200 : room;
        if (room > level && room - level == 1) {
            --level; // a last level of one separator alone would be empty
        }
        path += "\\" + std::string(level == 0 ? 1 : level, 'k');
    }
    return path;
}

} // namespace

void Table::registryRows() {
    RegistryCall reg{host, api};
    // Every key these rows create in the registry lies below this scratch path under
    // HKEY_CURRENT_USER, apart from what a failing row might cause.
    const std::string P = scratch.path();
    std::string deep = P;
    // Gives \l0\l1 and so on to \l299. Removing l0 below the scratch key therefore removes the
    // whole chain.
    for (int level = 0; level < 300; ++level) {
        deep += "\\l" + std::to_string(level);
    }
    std::string longPath = P + "\\";
    // Filled up to exactly 65536 characters, so a 16-bit count of it is 0 and the path would read
    // as empty.
    longPath += std::string(65536 - longPath.size(), 'x');
    // The registry keeps value names of up to 16383 characters, so this is the shortest that is
    // too long.
    const std::string longName(16384, 'n');

    // Builds a row from a call, the wanted answer and an optional look at the side effects. This
    // lambda captures by reference and is meant for use while the table is built; the one it
    // returns copies what it needs.
    auto withEarly = [&](Export m, std::function<Answer()> call, Answer wanted,
                         std::function<std::string()> after = nullptr) {
        return [this, m, call, wanted, after]() {
            std::string problem = judge(call(), wanted, early(m));
            // The side effect is judged only in a run without an injected failure, since after one
            // the method may have left before doing anything.
            if (after && !host.injectionHappened()) {
                problem += after();
            }
            return problem;
        };
    };

    // Null references: the early result, and nothing else happens.
    for (Export m : pathMethods) {
        // The other arguments are all valid, so the early result can only come from the null path.
        // The same call serves all ten methods, and RegistryCall drops what a method does not
        // take.
        add(m, "null key path",
            withEarly(m, [=] { return RegistryCall{host, api}(m, currentUser, nullptr, str("v"), REG_SZ, str("x")); },
                      {early(m), ""}));
    }
    for (Export m : valueMethods) {
        add(m, "null value name",
            withEarly(m, [=] { return RegistryCall{host, api}(m, currentUser, str(P), nullptr, REG_SZ, str("x")); },
                      {early(m), ""}));
    }
    for (jint type : {REG_SZ, REG_BINARY, REG_DWORD}) {
        // A null value is not an early exit but a mismatch of types, so an exception is wanted
        // here, and the raw look afterwards makes sure no empty value was stored.
        add(&Natives::keySetValue, "null value, type " + std::to_string(type),
            withEarly(
                &Natives::keySetValue, [=] { return RegistryCall{host, api}(&Natives::keySetValue, currentUser, str(P), str("nullv"), type); },
                {"", "Incompatible data types"}, [=] { return scratch.hasRaw("nullv") ? " a value was written" : ""; }));
    }

    // Roots that are not keys: 0, -1, a closed key and an arbitrary number.
    struct BadRoot {
        const char* input;
        // Made when the row runs, for the same reason as the closed pipe handle: an old number
        // might have been given to a new key in the meantime.
        std::function<jint()> make;
    };
    const BadRoot badRoots[] = {
        {"root 0", [] { return 0; }},
        {"root -1", [] { return -1; }},
        {"root: a closed key handle",
         [] {
             HKEY key = nullptr;
             // Opens and closes a real key, so the number has the form of a key handle and differs
             // from the plain wrong numbers.
             RegOpenKeyExA(HKEY_CURRENT_USER, "Software", 0, KEY_READ, &key);
             RegCloseKey(key);
             return javaKey(key);
         }},
        {"root 1234", [] { return 1234; }},
    };
    for (const BadRoot& bad : badRoots) {
        for (Export m : pathMethods) {
            auto make = bad.make;
            add(m, bad.input, [=]() {
                jint root = make();
                // The system's own codes for this root become the wanted ones. Both calls are made
                // for each method, though only keyCreate and keyDelete use them.
                LSTATUS created = directCreate(rootOf(root), P);
                LSTATUS deleted = SHDeleteKeyA(rootOf(root), P.c_str());
                // Had the system accepted the root, the wanted answers of unopenable would not
                // apply, so the row reports that and leaves the library uncalled.
                if (created == ERROR_SUCCESS || deleted == ERROR_SUCCESS) {
                    return std::string("the system took the root");
                }
                Answer got = RegistryCall{host, api}(m, root, str(P), str("v"), REG_SZ, str("x"));
                return judge(got, unopenable(m, created, deleted), early(m));
            });
        }
    }

    // Key paths of 64 KiB: 65536 bytes, whose count the system would wrap to
    // nothing (the root itself), and a path to an existing key followed by
    // 65536 more bytes, which it would wrap to that key. Both are refused as
    // the system refuses a name it cannot take (87); neither key is touched.
    const std::string victim = P + "\\victim";
    // The path's length plus 65536 is the path's length again in a 16-bit count, so a wrapped path
    // would name the victim itself.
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
        for (Export m : pathMethods) {
            add(m, lp.input, [=]() {
                // Set up anew in each row, because an earlier row that went wrong may have deleted
                // or changed the keys.
                scratch.create("victim\\below");
                scratch.setRaw("v", REG_SZ, {'o', 0});
                scratch.setRaw("victim", "v", REG_SZ, {'o', 0});
                // Writes "x" where "o" is stored, so a keySetValue that reached the wrong key
                // changes the bytes compared below.
                Answer got = RegistryCall{host, api}(m, currentUser, str(path), str("v"), REG_SZ, str("x"));
                std::string problem = judge(got, unopenable(m, refused, refused), early(m));
                DWORD type = 0;
                std::vector<uint8_t> kept;
                // The subkey would be missing after a wrapped keyDelete, the value after
                // keyDeleteValue, and its bytes would differ after keySetValue.
                if (!scratch.exists("victim\\below") || !scratch.raw("victim", "v", &type, &kept) ||
                    kept != std::vector<uint8_t>{'o', 0}) {
                    problem += " the key before the wrap was changed";
                }
                if (!scratch.raw("v", &type, &kept) || kept != std::vector<uint8_t>{'o', 0}) {
                    problem += " the scratch key's value was changed";
                }
                // The path that wraps to nothing would name HKEY_CURRENT_USER, and a keyDelete
                // there would take Software with it. Its presence stands for the whole root.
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
        // One character and 65536 more make 65537, which wraps to 1: the existing value "v".
        const std::string wrappedName = "v" + std::string(65536, 'n');
        // Three methods report a name that cannot be used as a value that is not there;
        // keySetValue raises the system's text for code 87 instead.
        const std::pair<Export, Answer> calls[] = {
            {&Natives::keyHasValue, {"false", ""}},
            {&Natives::keyGetValueType, {"0", "Error retreiving registry value"}},
            {&Natives::keyGetValue, {"null", "Error retreiving registry value"}},
            {&Natives::keySetValue, {"", systemText(ERROR_INVALID_PARAMETER)}},
            {&Natives::keyDeleteValue, {"", "Error deleting registry key value"}},
        };
        for (const auto& c : calls) {
            const Export m = c.first;
            const Answer wanted = c.second;
            add(m, "value name of an existing value followed by 64 KiB", [=]() {
                // Written before every call, since the keyDeleteValue row would remove it if the
                // name did wrap.
                scratch.setRaw("v", REG_SZ, {'o', 0});
                Answer got = RegistryCall{host, api}(m, currentUser, str(P), str(wrappedName), REG_SZ, str("x"));
                std::string problem = judge(got, wanted, early(m));
                DWORD type = 0;
                std::vector<uint8_t> kept;
                if (!scratch.raw("v", &type, &kept) || kept != std::vector<uint8_t>{'o', 0}) {
                    problem += " the value before the wrap was changed";
                }
                return problem;
            });
        }
    }

    // Key paths at the longest the library hands on, and past it: a key K of
    // 32766 characters with a subkey and a value, then K followed by more,
    // which the system would read as K (the Unicode build) or fault on (the
    // default build's keyDelete). Past the limit every method refuses with
    // 87 and K is kept whole; at the limit the system decides.
    {
        // Exactly 32766 characters long, so that any path that continues it reads as this key once
        // it is cut at the limit.
        const std::string K = longKeyPath(P + "\\long", longestName);
        // Uses the wide calls in both builds, as the key has to exist whatever the library's build
        // can reach. Creating the subkey makes all the levels above it in one call.
        auto makeK = [=]() {
            HKEY key = nullptr;
            RegCreateKeyExW(HKEY_CURRENT_USER, wideOf(wide(K + "\\below")).c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                            nullptr, &key, nullptr);
            RegCloseKey(key);
            // Cleared so that a failed open leaves null here and not the number just closed.
            key = nullptr;
            RegOpenKeyExW(HKEY_CURRENT_USER, wideOf(wide(K)).c_str(), 0, KEY_ALL_ACCESS, &key);
            // Four bytes are the letter and its NUL in UTF-16.
            RegSetValueExW(key, L"v", 0, REG_SZ, reinterpret_cast<const BYTE*>(L"o"), 4);
            RegCloseKey(key);
        };
        // Gives an empty text when both the subkey and the value "o" are there, and otherwise the
        // problem. Rows append it to their report, and readyK uses it as a test.
        auto keptK = [=]() {
            HKEY key = nullptr;
            // Zero-filled and larger than the four bytes stored, so the comparison below finds an
            // end to the text.
            wchar_t data[4] = {};
            DWORD size = sizeof data;
            const bool below = RegOpenKeyExW(HKEY_CURRENT_USER, wideOf(wide(K + "\\below")).c_str(), 0, KEY_READ,
                                             &key) == ERROR_SUCCESS;
            RegCloseKey(key);
            key = nullptr;
            const bool value = RegOpenKeyExW(HKEY_CURRENT_USER, wideOf(wide(K)).c_str(), 0, KEY_READ, &key) ==
                                   ERROR_SUCCESS &&
                               RegQueryValueExW(key, L"v", nullptr, nullptr, reinterpret_cast<BYTE*>(data), &size) ==
                                   ERROR_SUCCESS &&
                               std::wstring(data) == L"o";
            RegCloseKey(key);
            return below && value ? std::string() : std::string(" the key of the first 32766 characters was changed");
        };
        // K takes some 160 levels to make: it is made once and kept for the
        // rows that follow, and made again only when a row changed it.
        auto readyK = [=]() {
            if (!keptK().empty()) {
                scratch.removeBelow("long");
                makeK();
            }
        };
        for (size_t length : overLongNames) {
            // The 'q' characters follow without a separator, so the path names a longer sibling of
            // K that does not exist, and only a cut turns it into K.
            const std::string path = K + std::string(length - longestName, 'q');
            for (Export m : pathMethods) {
                add(m, ofLength("key path", length) + ", the key of its first 32766 present", [=]() {
                    readyK();
                    Answer got = RegistryCall{host, api}(m, currentUser, str(path), str("v"), REG_SZ, str("x"));
                    // keptK is called after the library, so a correct answer together with a
                    // damaged K still fails the row.
                    return judge(got, unopenable(m, refused, refused), early(m)) + keptK();
                });
            }
        }
        add(&Natives::keyExists, ofLength("key path", longestName) + ", present", [=]() {
            readyK();
            HKEY key = nullptr;
            // Asked with the same kind of call as the build uses, narrow or wide, since the two
            // may treat a path of this length differently.
            const LSTATUS direct =
                unicode() ? RegOpenKeyExW(HKEY_CURRENT_USER, wideOf(wide(K)).c_str(), 0, KEY_READ, &key)
                          : RegOpenKeyExA(HKEY_CURRENT_USER, K.c_str(), 0, KEY_READ, &key);
            RegCloseKey(key);
            return judge(reg(&Natives::keyExists, currentUser, str(K)),
                         {direct == ERROR_SUCCESS ? "true" : "false", ""}, "false");
        });
        add(&Natives::keyDelete, ofLength("key path", longestName) + ", present", [=]() {
            readyK();
            // This really deletes K where the system can, which is why readyK is called again
            // before the library gets its turn.
            const LSTATUS direct = unicode() ? SHDeleteKeyW(HKEY_CURRENT_USER, wideOf(wide(K)).c_str())
                                             : SHDeleteKeyA(HKEY_CURRENT_USER, K.c_str());
            readyK();
            std::string problem =
                judge(reg(&Natives::keyDelete, currentUser, str(K)),
                      {std::to_string(direct), direct == ERROR_SUCCESS ? "" : "Could not delete registry key"}, "-1");
            // Here an empty text from keptK is the bad case: the system could delete the key, yet
            // it is still whole after the library's call.
            if (direct == ERROR_SUCCESS && !host.injectionHappened() && keptK().empty()) {
                problem += " the key is still there";
            }
            return problem;
        });
    }
    // Value names at the limit and past it: the registry keeps no name of more
    // than 16383 characters, and none past the limit reaches it.
    for (size_t length : {longestName, overLongNames[0], overLongNames[1], overLongNames[2]}) {
        const std::string name(length, 'n');
        const std::pair<Export, Answer> calls[] = {
            {&Natives::keyHasValue, {"false", ""}},
            {&Natives::keyGetValueType, {"0", "Error retreiving registry value"}},
            {&Natives::keyGetValue, {"null", "Error retreiving registry value"}},
            {&Natives::keySetValue, {"", systemText(ERROR_INVALID_PARAMETER)}},
            {&Natives::keyDeleteValue, {"", "Error deleting registry key value"}},
        };
        for (const auto& c : calls) {
            const Export m = c.first;
            const Answer wanted = c.second;
            add(m, ofLength("value name", length), [=]() {
                return judge(RegistryCall{host, api}(m, currentUser, str(P), str(name), REG_SZ, str("x")), wanted,
                             early(m));
            });
        }
    }

    // REG_EXPAND_SZ: the system expands at most 32766 characters into at most
    // 32766 and reports success for what it cut (the default x86-64 DLL's
    // system faults on a longer text). A longer text or expansion is refused,
    // never returned cut.
    {
        // Stores the text in the form the build reads: bytes for the default one, UTF-16 for the
        // Unicode one.
        auto storeExpandable = [=](const std::string& text) {
            if (!unicode()) {
                scratch.setRaw("expand", REG_EXPAND_SZ, textBytes(text));
                return;
            }
            const std::wstring wideText = wideOf(wide(text));
            HKEY key = nullptr;
            RegOpenKeyExW(HKEY_CURRENT_USER, wideOf(wide(P)).c_str(), 0, KEY_ALL_ACCESS, &key);
            // The size counts bytes with the NUL, so 40000 characters are stored as 80002 bytes.
            RegSetValueExW(key, L"expand", 0, REG_EXPAND_SZ, reinterpret_cast<const BYTE*>(wideText.c_str()),
                           static_cast<DWORD>((wideText.size() + 1) * sizeof(wchar_t)));
            RegCloseKey(key);
        };
        const Answer refusedExpansion{"null", "Error expanding registry strings"};
        for (size_t length : {longestName, overLongNames[0], size_t{40000}}) {
            const std::string text = ascii(length);
            // The text itself is the subject here: at 32766 characters it must come back whole,
            // and above that the exception is wanted, not a shortened text.
            add(&Natives::keyGetValue, ofLength("type 2 text", length) + " stored", [=]() {
                storeExpandable(text);
                Answer got = reg(&Natives::keyGetValue, currentUser, str(P), str("expand"));
                // Removed before the answer is judged, so the value is gone whatever the outcome.
                scratch.removeRaw("expand");
                return judge(got, length <= longestName ? Answer{fingerprint(wide(text)), ""} : refusedExpansion,
                             "null");
            });
        }
        for (size_t length : {longestName, overLongNames[0], size_t{40000}}) {
            // A variable of 32766 characters at most: the system keeps no longer value.
            const std::string value = ascii(length - 4 > longestName ? longestName : length - 4);
            const std::string expanded = value + "abcd";
            add(&Natives::keyGetValue, "type 2 text expanding to " + std::to_string(expanded.size()) + " characters", [=]() {
                // Set within the row, as all these rows share the variable with values of
                // different lengths; passing null later removes it again.
                SetEnvironmentVariableA("ORVIWIN_ROBUST_WIDE", value.c_str());
                // Only 25 characters are stored, so a refusal must come from the size of the
                // expansion and not from the text.
                storeExpandable("%ORVIWIN_ROBUST_WIDE%abcd");
                Answer got = reg(&Natives::keyGetValue, currentUser, str(P), str("expand"));
                scratch.removeRaw("expand");
                SetEnvironmentVariableA("ORVIWIN_ROBUST_WIDE", nullptr);
                return judge(got,
                             expanded.size() <= longestName ? Answer{fingerprint(wide(expanded)), ""} : refusedExpansion,
                             "null");
            });
        }
    }

    // A key path of 300 levels: made one level at a time beside the library,
    // then asked for whole. The answer is the system's (Wine refuses key paths
    // of more than 260 bytes with 234; Windows takes up to 512 levels).
    auto makeDeep = [=]() {
        HKEY parent = nullptr;
        RegOpenKeyExA(HKEY_CURRENT_USER, P.c_str(), 0, KEY_ALL_ACCESS, &parent);
        // A create that fails leaves child null, which ends the loop and leaves a shorter chain.
        for (int level = 0; level < 300 && parent != nullptr; ++level) {
            HKEY child = nullptr;
            RegCreateKeyExA(parent, ("l" + std::to_string(level)).c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                            &child, nullptr);
            // The parent can be closed as soon as the child is open, so at most two handles are
            // held at a time.
            RegCloseKey(parent);
            parent = child;
        }
        RegCloseKey(parent);
    };
    // The Unicode build's system call is the wide one, which Wine does not limit so.
    auto directCreateOf = [=](const std::string& path) {
        if (!unicode()) {
            return directCreate(HKEY_CURRENT_USER, path);
        }
        HKEY key = nullptr;
        LSTATUS status = RegCreateKeyExW(HKEY_CURRENT_USER, wideOf(wide(path)).c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                                         nullptr, &key, nullptr);
        RegCloseKey(key);
        return status;
    };
    add(&Natives::keyCreate, "key path of 300 levels", [=]() {
        LSTATUS direct = directCreateOf(deep);
        // The direct call may have made the chain. Left in place, it would turn the library's call
        // into one on an existing key, which raises.
        scratch.removeBelow("l0");
        Answer got = reg(&Natives::keyCreate, currentUser, str(deep));
        std::string problem = judge(got, {std::to_string(direct), ""}, "-1");
        scratch.removeBelow("l0");
        return problem;
    });
    add(&Natives::keyExists, "key path of 300 levels, present", [=]() {
        makeDeep();
        HKEY key = nullptr;
        // The key was made level by level, so this asks only whether the system can open it by its
        // whole path.
        const bool opens = (unicode() ? RegOpenKeyExW(HKEY_CURRENT_USER, wideOf(wide(deep)).c_str(), 0, KEY_READ, &key)
                                      : RegOpenKeyExA(HKEY_CURRENT_USER, deep.c_str(), 0, KEY_READ, &key)) ==
                            ERROR_SUCCESS;
        RegCloseKey(key);
        std::string problem =
            judge(reg(&Natives::keyExists, currentUser, str(deep)), {opens ? "true" : "false", ""}, "false");
        scratch.removeBelow("l0");
        return problem;
    });
    add(&Natives::keyDelete, "key path of 300 levels, present", [=]() {
        makeDeep();
        const LSTATUS direct = unicode() ? SHDeleteKeyW(HKEY_CURRENT_USER, wideOf(wide(deep)).c_str())
                                         : SHDeleteKeyA(HKEY_CURRENT_USER, deep.c_str());
        // The direct delete may have removed the chain, so it is made again for the library to
        // delete.
        makeDeep();
        std::string problem =
            judge(reg(&Natives::keyDelete, currentUser, str(deep)),
                  {std::to_string(direct), direct == ERROR_SUCCESS ? "" : "Could not delete registry key"}, "-1");
        scratch.removeBelow("l0");
        return problem;
    });

    // Empty key paths name the root itself. keyCreate gives 0, and "Attempted to
    // create existing key" where the system reports the root as opened (Wine
    // reports it as created); keyDelete refuses it with 87 and deletes nothing.
    add(&Natives::keyCreate, "empty key path",
        [=]() {
            // Shows whether the system calls the root opened or created, and with it whether the
            // exception is wanted. The value is 0 in both cases.
            DWORD disposition = 0;
            HKEY key = nullptr;
            RegCreateKeyExA(HKEY_CURRENT_USER, "", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, &disposition);
            RegCloseKey(key);
            const std::string raised = disposition == REG_OPENED_EXISTING_KEY ? "Attempted to create existing key" : "";
            return judge(reg(&Natives::keyCreate, currentUser, str("")), {"0", raised}, "-1");
        });
    add(&Natives::keyDelete, "empty key path, an open key as root", [=]() {
        // A small tree of its own serves as the root, so a delete that did accept the empty path
        // would only reach scratch keys.
        scratch.create("wipe\\one\\two");
        scratch.create("wipe\\three");
        HKEY key = nullptr;
        RegOpenKeyExA(HKEY_CURRENT_USER, scratch.sub("wipe").c_str(), 0, KEY_ALL_ACCESS, &key);
        // Refused before any system call: an empty path would name the root itself.
        std::string problem = judge(reg(&Natives::keyDelete, javaKey(key), str("")),
                                    {std::to_string(ERROR_INVALID_PARAMETER), "Could not delete registry key"}, "-1");
        RegCloseKey(key);
        // Both branches of the tree are looked at, so even a delete that stopped halfway is
        // noticed.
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
        // Asked once while the table is built; the status decides which exceptions the write rows
        // want. A value that was accepted is deleted right after.
        LSTATUS refused = RegSetValueExA(key, longName.c_str(), 0, REG_SZ, text, sizeof text);
        RegDeleteValueA(key, longName.c_str());
        RegCloseKey(key);
        struct Write {
            jint type;
            std::function<jobject()> value;
            // What must be raised, empty if the system took the name. Only the text row carries
            // the system's own message; the other two have a fixed one for their type.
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
            add(&Natives::keySetValue, "value name of 16 KiB, type " + std::to_string(w.type),
                [=]() {
                    Answer got = RegistryCall{host, api}(&Natives::keySetValue, currentUser, str(P), str(longName), w.type,
                                                       w.value());
                    // Needed where the system does accept such a name, so that no value stays
                    // behind for later rows.
                    scratch.removeRaw(longName);
                    return judge(got, {"", w.message}, "");
                });
        }
        // Reading and deleting find no value of that name, whether or not the system would have
        // accepted it for writing.
        const std::pair<Export, Answer> reads[] = {
            {&Natives::keyHasValue, {"false", ""}},
            {&Natives::keyGetValueType, {"0", "Error retreiving registry value"}},
            {&Natives::keyGetValue, {"null", "Error retreiving registry value"}},
            {&Natives::keyDeleteValue, {"", "Error deleting registry key value"}},
        };
        for (const auto& r : reads) {
            const Export m = r.first;
            const Answer wanted = r.second;
            add(m, "value name of 16 KiB",
                [=]() {
                    return judge(RegistryCall{host, api}(m, currentUser, str(P), str(longName)), wanted,
                                 early(m));
                });
        }
    }

    // Value types at the edge ints, written and stored.
    for (jint type : edgeInts) {
        // Type 0 is supported but takes a byte array, so a String is a mismatch; the other edge
        // ints must be types the library does not know. A supported type such as 1 added to
        // edgeInts would make this message wrong.
        const std::string message = type == REG_NONE ? "Incompatible data types" : "Unsupported value type";
        add(&Natives::keySetValue, "type " + intName(type) + " with a String",
            [=]() {
                Answer got = RegistryCall{host, api}(&Natives::keySetValue, currentUser, str(P), str("typed"), type, str("x"));
                std::string problem = judge(got, {"", message}, "");
                // Looked up even after the right exception, since a value might have been written
                // before it was raised.
                if (scratch.hasRaw("typed")) {
                    problem += " a value was written";
                    scratch.removeRaw("typed");
                }
                return problem;
            });
        // A value of type 0 can be read as a byte array, so the wanted exception below would not
        // hold for it; registryBranches reads one.
        if (type == 0) {
            continue;
        }
        add(&Natives::keyGetValueType, "a value stored with type " + intName(type), [=]() {
            // The cast keeps the bits: a type of -1 is stored as 4294967295 and has to come back
            // as -1.
            scratch.setRaw("stored", static_cast<DWORD>(type), {1, 2, 3, 4});
            Answer got = reg(&Natives::keyGetValueType, currentUser, str(P), str("stored"));
            scratch.removeRaw("stored");
            return judge(got, {std::to_string(type), ""}, "-1");
        });
        add(&Natives::keyGetValue, "a value stored with type " + intName(type),
            [=]() {
                scratch.setRaw("stored", static_cast<DWORD>(type), {1, 2, 3, 4});
                Answer got = reg(&Natives::keyGetValue, currentUser, str(P), str("stored"));
                scratch.removeRaw("stored");
                return judge(got, {"null", "Unsupported data type"}, "null");
            });
    }

    // A text value of 1 MiB and a byte array of 16 MiB, both ways.
    {
        const std::string mega = ascii(1 << 20);
        // 16777216 bytes, far past any buffer of fixed size. The pattern shows a block that is
        // missing or out of place, which equal bytes would hide.
        const std::vector<uint8_t> huge = pattern(16u << 20);
        // Both Java objects are made once and shared, because they are large. The rows capture
        // just the references, which must stay valid until they run.
        jstring megaText = str(mega);
        jbyteArray hugeArray = host.byteArray(huge);
        add(&Natives::keySetValue, "text value of 1 MiB, type 1", [=]() {
            Answer got = reg(&Natives::keySetValue, currentUser, str(P), str("mega"), REG_SZ, megaText);
            std::string problem = judge(got, {"", ""}, "");
            DWORD type = 0;
            std::vector<uint8_t> stored;
            // The stored bytes are compared in full only when no failure was injected. For the
            // text that is 1048577 bytes, the NUL included.
            if (!host.injectionHappened() &&
                (!scratch.raw("mega", &type, &stored) || type != REG_SZ || stored != textBytes(mega))) {
                problem += " stored " + std::to_string(stored.size()) + " bytes";
            }
            scratch.removeRaw("mega");
            return problem;
        });
        add(&Natives::keyGetValue, "text value of 1 MiB stored", [=]() {
            scratch.setRaw("mega", REG_SZ, textBytes(mega));
            Answer got = reg(&Natives::keyGetValue, currentUser, str(P), str("mega"));
            scratch.removeRaw("mega");
            // Compares fingerprints, so that a mismatch does not put a megabyte of text into the
            // report.
            return judge(got, {fingerprint(wide(mega)), ""}, "null");
        });
        add(&Natives::keySetValue, "byte array of 16 MiB, type 3", [=]() {
            Answer got = reg(&Natives::keySetValue, currentUser, str(P), str("huge"), REG_BINARY, hugeArray);
            std::string problem = judge(got, {"", ""}, "");
            DWORD type = 0;
            std::vector<uint8_t> stored;
            if (!host.injectionHappened() &&
                (!scratch.raw("huge", &type, &stored) || type != REG_BINARY || stored != huge)) {
                problem += " stored " + std::to_string(stored.size()) + " bytes";
            }
            scratch.removeRaw("huge");
            return problem;
        });
        add(&Natives::keyGetValue, "byte array of 16 MiB stored", [=]() {
            // Written raw, so the read is tested on its own and does not depend on keySetValue
            // having worked.
            scratch.setRaw("huge", REG_BINARY, huge);
            Answer got = reg(&Natives::keyGetValue, currentUser, str(P), str("huge"));
            scratch.removeRaw("huge");
            return judge(got, {fingerprint(huge), ""}, "null");
        });
    }

    // U+0000, a lone surrogate and a supplementary character: as the bytes
    // that modified UTF-8 gives them, or in the Unicode build as the UTF-16
    // itself (U+0000 refused there with 87, as a name Windows cannot take).
    const std::pair<const char*, std::u16string> texts[] = {
        {"U+0000", withNul()}, {"a lone surrogate", withLoneSurrogate()}, {"a supplementary character", withSupplementary()}};
    const std::wstring wideP = wideOf(wide(P));
    // The key and value below P named by the text as the build names them.
    auto keyNamed = [=](const std::u16string& text, bool create) {
        HKEY key = nullptr;
        LSTATUS status = unicode()
                             ? (create ? RegCreateKeyExW(HKEY_CURRENT_USER, (wideP + L"\\" + wideOf(text)).c_str(), 0,
                                                         nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr)
                                       : RegOpenKeyExW(HKEY_CURRENT_USER, (wideP + L"\\" + wideOf(text)).c_str(), 0,
                                                       KEY_READ, &key))
                             : (create ? (scratch.create(modifiedUtf8(text)), ERROR_SUCCESS)
                                       : (scratch.exists(modifiedUtf8(text)) ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND));
        RegCloseKey(key);
        return status == ERROR_SUCCESS;
    };
    // Harmless when no such key exists, so rows call it without knowing whether the library made
    // one.
    auto removeKeyNamed = [=](const std::u16string& text) {
        if (unicode()) {
            SHDeleteKeyW(HKEY_CURRENT_USER, (wideP + L"\\" + wideOf(text)).c_str());
        } else {
            scratch.removeBelow(modifiedUtf8(text));
        }
    };
    // The stored type and bytes of the value of that name, or false.
    auto storedNamed = [=](const std::u16string& text, DWORD* type, std::vector<uint8_t>* stored) {
        if (!unicode()) {
            return scratch.raw(modifiedUtf8(text), type, stored);
        }
        HKEY key = nullptr;
        if (RegOpenKeyExW(HKEY_CURRENT_USER, wideP.c_str(), 0, KEY_ALL_ACCESS, &key) != ERROR_SUCCESS) {
            return false;
        }
        DWORD size = 0;
        // Called without a buffer to learn the size; the second call then fills one of exactly
        // that many bytes.
        bool found = RegQueryValueExW(key, wideOf(text).c_str(), nullptr, type, nullptr, &size) == ERROR_SUCCESS;
        stored->assign(size, 0);
        found = found && RegQueryValueExW(key, wideOf(text).c_str(), nullptr, type, stored->data(), &size) == ERROR_SUCCESS;
        RegCloseKey(key);
        return found;
    };
    // The bytes must already be in the build's form, as storedText gives them; nothing is
    // converted here.
    auto setNamed = [=](const std::u16string& text, const std::vector<uint8_t>& bytes) {
        if (!unicode()) {
            scratch.setRaw(modifiedUtf8(text), REG_SZ, bytes);
            return;
        }
        HKEY key = nullptr;
        RegOpenKeyExW(HKEY_CURRENT_USER, wideP.c_str(), 0, KEY_ALL_ACCESS, &key);
        RegSetValueExW(key, wideOf(text).c_str(), 0, REG_SZ, bytes.data(), static_cast<DWORD>(bytes.size()));
        RegCloseKey(key);
    };
    auto removeNamed = [=](const std::u16string& text) {
        if (!unicode()) {
            scratch.removeRaw(modifiedUtf8(text));
            return;
        }
        HKEY key = nullptr;
        RegOpenKeyExW(HKEY_CURRENT_USER, wideP.c_str(), 0, KEY_ALL_ACCESS, &key);
        RegDeleteValueW(key, wideOf(text).c_str());
        RegCloseKey(key);
    };
    // Text as the build stores it: its modified UTF-8 and a NUL, or its UTF-16 and a NUL.
    auto storedText = [=](const std::u16string& text) {
        if (!unicode()) {
            return textBytes(modifiedUtf8(text));
        }
        // One unit more than the text and all zero, so the copy leaves a two-byte NUL at the end:
        // two units give six bytes.
        std::vector<uint8_t> bytes((text.size() + 1) * 2, 0);
        std::memcpy(bytes.data(), text.data(), text.size() * 2);
        return bytes;
    };
    for (const auto& t : texts) {
        const std::u16string text = t.second;
        const std::string input = std::string("text holding ") + t.first;
        add(&Natives::keyCreate, "key path " + input,
            [=]() {
                Answer got = reg(&Natives::keyCreate, currentUser, str16(std::u16string(P.begin(), P.end()) + u"\\" + text));
                std::string problem = judge(got, {refuses(text) ? "87" : "0", ""}, "-1");
                // The number 0 alone would not show which name was used, so the key is opened by
                // the name built independently.
                if (!host.injectionHappened() && !refuses(text) && !keyNamed(text, false)) {
                    problem += " no key of that name";
                }
                // For a refused text, a key named by the part before U+0000 would mean that the
                // name was cut and used.
                if (refuses(text) && keyNamed(text.substr(0, text.find(u'\0')), false)) {
                    problem += " a key of the text before U+0000";
                }
                // For a text without U+0000, find gives npos and substr keeps it whole, so this
                // one line cleans up after both cases.
                removeKeyNamed(text.substr(0, text.find(u'\0')));
                return problem;
            });
        add(&Natives::keyExists, "key path " + input, [=]() {
            // A refused name cannot be made beforehand, so false is wanted for it; otherwise the
            // answer depends on whether the system made the key.
            const bool made = !refuses(text) && keyNamed(text, true);
            Answer got = reg(&Natives::keyExists, currentUser, str16(std::u16string(P.begin(), P.end()) + u"\\" + text));
            removeKeyNamed(text);
            return judge(got, {made ? "true" : "false", ""}, "false");
        });
        add(&Natives::keySetValue, "value name and text " + input,
            [=]() {
                // The same text is both name and content, so a single row covers the conversion of
                // each.
                Answer got = reg(&Natives::keySetValue, currentUser, str(P), str16(text), REG_SZ, str16(text));
                std::string problem = judge(got, {"", refuses(text) ? systemText(ERROR_INVALID_PARAMETER) : ""}, "");
                DWORD type = 0;
                std::vector<uint8_t> stored;
                const bool found = storedNamed(text, &type, &stored);
                // A refused text skips this check, since nothing should be stored and the
                // exception is what counts.
                if (!host.injectionHappened() && !refuses(text) &&
                    (!found || type != REG_SZ || stored != storedText(text))) {
                    problem += " stored " + std::to_string(stored.size()) + " bytes";
                }
                removeNamed(text);
                return problem;
            });
        add(&Natives::keyGetValue, "value name and text " + input, [=]() {
            if (!refuses(text)) {
                // Stored without the library, so an encoding mistake made alike in writing and
                // reading cannot cancel itself out.
                setNamed(text, storedText(text));
            }
            Answer got = reg(&Natives::keyGetValue, currentUser, str(P), str16(text));
            removeNamed(text);
            return judge(got,
                         refuses(text) ? Answer{"null", "Error retreiving registry value"} : Answer{fingerprint(text), ""},
                         "null");
        });
    }

    add(&Natives::broadcastUpdate, "no arguments", [this]() {
        LRESULT sent = host.call([&] { return api.broadcastUpdate(env(), cls()); });
        std::string raised = raisedBy(host);
        // There is no fixed number to compare with, so any result other than 0 with nothing raised
        // passes; otherwise both are put into the report.
        return sent != 0 && raised.empty() ? "" : "gave " + std::to_string(sent) + " " + raised;
    });
}

void Table::registryBranches() {
    RegistryCall reg{host, api};
    const std::string P = scratch.path();
    // The type 2 rows expand this variable when they run, so it is set here for all of them and
    // not removed.
    SetEnvironmentVariableA("ORVIWIN_ROBUST_PLACE", "there");

    struct Write {
        const char* input;
        jint type;
        std::function<jobject()> value;
        std::string raised;
        // Compared with the raw registry bytes, not with what keyGetValue would make of them.
        std::vector<uint8_t> stored; // empty with a raise: nothing may be stored
    };
    // Type 2 must be stored with its percent signs, since expansion belongs to reading. An Integer
    // of -1 gives four bytes of 0xFF, and the rows with a raise cover a wrong object for a known
    // type as well as types that cannot be written.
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
        branch(&Natives::keySetValue, w.input, [=]() {
            Answer got = RegistryCall{host, api}(&Natives::keySetValue, currentUser, str(P), str("w"), w.type, w.value());
            std::string problem = judge(got, {"", w.raised}, "");
            DWORD type = 0;
            std::vector<uint8_t> stored;
            const bool present = scratch.raw("w", &type, &stored);
            // A value that is present is wrong if none was wanted, or if its type or bytes differ.
            // This also holds after an injected failure, which may prevent a write but must not
            // leave a different one.
            if (present && (w.stored.empty() || type != static_cast<DWORD>(w.type) || stored != w.stored)) {
                problem += " stored " + std::to_string(stored.size()) + " bytes of type " + std::to_string(type);
            }
            // An absent value is a problem only when one was wanted and no injected failure can
            // explain it.
            if (!present && !w.stored.empty() && !host.injectionHappened()) {
                problem += " nothing stored";
            }
            scratch.removeRaw("w");
            return problem;
        });
    }

    // The reverse of Write: raw bytes are put into the registry and the answer of keyGetValue is
    // compared.
    struct Read {
        const char* input;
        DWORD type;
        std::vector<uint8_t> stored;
        Answer wanted;
    };
    // No bytes of type 3 must give an empty array and not null, and a text without its NUL keeps
    // its last letter. Type 5 reads the low byte first, so 0, 0, 0, 1 gives 1 times 2 to the 24th,
    // 16777216. Two bytes are too few for type 4 and raise.
    const Read reads[] = {
        {"type 0", REG_NONE, {1, 2}, {fingerprint(std::vector<uint8_t>{1, 2}), ""}},
        {"type 3, no bytes", REG_BINARY, {}, {fingerprint(std::vector<uint8_t>{}), ""}},
        {"type 1 without its NUL", REG_SZ, {'a', 'b'}, {fingerprint(std::u16string(u"ab")), ""}},
        {"type 2", REG_EXPAND_SZ, textBytes("%ORVIWIN_ROBUST_PLACE%\\x"), {fingerprint(std::u16string(u"there\\x")), ""}},
        {"type 4", REG_DWORD, {1, 0, 0, 0}, {"int:1", ""}},
        {"type 5", REG_DWORD_BIG_ENDIAN, {0, 0, 0, 1}, {"int:16777216", ""}},
        {"type 4 of two bytes", REG_DWORD, {1, 0}, {"null", "Error retreiving registry value"}},
        {"type 6", REG_LINK, {1, 0}, {"null", "Unsupported data type"}},
        {"type 7", REG_MULTI_SZ, textBytes("a"), {"null", "Unsupported data type"}},
        {"type 11", REG_QWORD, {1, 0, 0, 0, 0, 0, 0, 0}, {"null", "Unsupported data type"}},
    };
    for (const Read& r : reads) {
        branch(&Natives::keyGetValue, r.input, [=]() {
            scratch.setRaw("r", r.type, r.stored);
            Answer got = RegistryCall{host, api}(&Natives::keyGetValue, currentUser, str(P), str("r"));
            // The rows share the name "r", so each removes its value before it ends.
            scratch.removeRaw("r");
            return judge(got, r.wanted, "null");
        });
    }
    branch(&Natives::keyGetValueType, "a REG_SZ value", [=]() {
        scratch.setRaw("r", REG_SZ, textBytes("x"));
        Answer got = reg(&Natives::keyGetValueType, currentUser, str(P), str("r"));
        scratch.removeRaw("r");
        // 1 is REG_SZ, the type just stored.
        return judge(got, {"1", ""}, "-1");
    });
    branch(&Natives::keyHasValue, "a present value", [=]() {
        scratch.setRaw("r", REG_SZ, textBytes("x"));
        Answer got = reg(&Natives::keyHasValue, currentUser, str(P), str("r"));
        scratch.removeRaw("r");
        return judge(got, {"true", ""}, "false");
    });
    branch(&Natives::keyDeleteValue, "a present value", [=]() {
        scratch.setRaw("r", REG_SZ, textBytes("x"));
        Answer got = reg(&Natives::keyDeleteValue, currentUser, str(P), str("r"));
        std::string problem = judge(got, {"", ""}, "");
        // The method returns nothing, so only a look into the registry shows that the value is
        // gone.
        if (!host.injectionHappened() && scratch.hasRaw("r")) {
            problem += " still there";
        }
        // Does the cleaning up when an injected failure kept the library from deleting the value.
        scratch.removeRaw("r");
        return problem;
    });
    branch(&Natives::keyHasSubKeys, "a key with a subkey", [=]() {
        // The subkey is made for this row and taken away again, so that later rows find the
        // scratch key as before.
        scratch.create("child");
        Answer got = reg(&Natives::keyHasSubKeys, currentUser, str(P));
        scratch.removeBelow("child");
        return judge(got, {"true", ""}, "false");
    });
    branch(&Natives::keyHasValues, "a key with a value", [=]() {
        // Any value would do, as the method is asked about the key and gets no value name.
        scratch.setRaw("r", REG_SZ, textBytes("x"));
        Answer got = reg(&Natives::keyHasValues, currentUser, str(P));
        scratch.removeRaw("r");
        return judge(got, {"true", ""}, "false");
    });
    branch(&Natives::keyCreate, "an existing key", [=]() {
        // The scratch key exists already, so the call succeeds with 0 and still raises; a new key
        // gives 0 with nothing raised.
        return judge(reg(&Natives::keyCreate, currentUser, str(P)), {"0", "Attempted to create existing key"}, "-1");
    });
}

} // namespace robust
