// Fault injection at every fallible JNI call of every Registry export, through
// each of its branches: the call gives its normal answer or its failure value,
// leaves no RegistryException but its own, writes nothing wrong, and keeps the
// host's accounting.
#include "fixture.h"

#include <functional>
#include <set>
#include <utility>

namespace {

using regtest::Bytes;
using regtest::currentUser;

// One way through one export, with what is needed to judge it. For each run prepare sets the
// registry up, invoke makes the call, and the remaining fields are compared with what came of it.
struct Scenario {
    using Prepare = std::function<void(regtest::ScratchKey&)>;
    using Invoke = std::function<std::string(jnihost::Env&, const std::string& path)>;
    // The last three arguments are for keySetValue rows and may be left off.
    // releasesBeforeBroadcast is no argument: the test fills it in from the row's name.
    Scenario(const char* what, Prepare prepare, Invoke invoke, std::string normal, std::string failure,
             std::string message, const char* written = nullptr, DWORD writtenType = 0, Bytes writtenBytes = {})
        : what(what), prepare(std::move(prepare)), invoke(std::move(invoke)), normal(std::move(normal)),
          failure(std::move(failure)), message(std::move(message)), written(written), writtenType(writtenType),
          writtenBytes(std::move(writtenBytes)) {}

    // More than a label: its beginning decides how many pins precede a broadcast, and the whole
    // name is looked up in withoutFallibleCalls. Renaming a row can change what is checked.
    const char* what;
    // Has to restore whatever the call uses up, such as the key that keyDelete removes, or later
    // runs would take another branch.
    Prepare prepare;      // run before every call
    Invoke invoke;        // makes the arguments, calls the export, gives the result as text
    std::string normal;   // the result with nothing injected
    // May equal normal, as for void exports; the result then tells nothing and the other checks
    // carry the row.
    std::string failure;  // the result when the JVM fails the call
    std::string message;  // the RegistryException of the normal result, or ""
    // For keySetValue: the value's name, and its type and bytes if it is written
    // (it may also be absent; a type no write uses means it must stay absent).
    const char* written;
    // The rows that must write nothing use 0xFFFF here, so whatever is found under the name is a
    // mismatch.
    DWORD writtenType;
    Bytes writtenBytes;
    int releasesBeforeBroadcast = 0; // 0: the call never broadcasts
};

std::string flag(bool value) { return value ? "true" : "false"; }

// One broadcast once the call's names were pinned (as many strings copied by
// region, or taken whole and given back, as releasesBeforeBroadcast), whatever
// failed after that; none before.
std::string judgeBroadcast(jnihost::Env& env, int releasesBeforeBroadcast, int broadcasts) {
    // Counts strings that were had, one each. A short one logs a region copy, a long one its
    // release; a failed attempt to take a long one logs neither and adds nothing.
    int pinned = 0;
    for (const std::string& name : env.jniLog()) {
        pinned += name == "GetStringRegion" || name == "GetStringUTFRegion" || name == "ReleaseStringChars" ||
                          name == "ReleaseStringUTFChars"
                      ? 1
                      : 0;
    }
    // For keySetValue the threshold is 2. If the path is copied but the key is missing, the count
    // is 1 and no broadcast may come; with path, name and a short text it is 3 and exactly one
    // must.
    const int expected = releasesBeforeBroadcast > 0 && pinned >= releasesBeforeBroadcast ? 1 : 0;
    return broadcasts == expected ? "" : " " + std::to_string(broadcasts) + " broadcasts";
}

// Gives the problems found as text, or "" for a good run. It is not told whether a fault was
// injected, so it accepts what is right in either case.
std::string judge(jnihost::Env& env, const Scenario& s, regtest::ScratchKey& scratch, const std::string& result) {
    std::string problem;
    if (result != s.normal && result != s.failure) {
        problem = "result " + result;
    }
    // Taking the exception also clears it from the environment before the next run.
    regtest::Raised raised = regtest::takeException(env);
    // Exceptions of other classes pass, since an injected failure may leave the JVM's own. A
    // missing RegistryException passes too, because a fault can end the call before it would
    // raise.
    if (raised.pending && raised.className == regtest::registryExceptionClass && raised.message != s.message) {
        problem += " raised \"" + raised.message + "\"";
    }
    if (s.written != nullptr) {
        DWORD type = 0;
        Bytes stored;
        // raw gives false when the value is absent, which is acceptable: the fault may have come
        // before the write. If the value is there, type and bytes must both match, so a
        // half-finished write is caught.
        if (scratch.raw(s.written, &type, &stored) && (type != s.writtenType || stored != s.writtenBytes)) {
            problem += " stored type " + std::to_string(type) + " bytes " + regtest::hex(stored);
        }
    }
    return problem;
}

TEST(Sweep, EveryFallibleJniCallOfEveryExportAndBranch) {
    const exports::Natives& api = support::natives();
    // Shared by all rows, so what one leaves behind is still there for the next. Rows therefore
    // use value names of their own or set up the state they need in prepare.
    regtest::ScratchKey scratch;
    // Read by the REG_EXPAND_SZ row of keyGetValue, whose expected text is this value.
    SetEnvironmentVariableA("ORVIWIN_TEST_PLACE", "there");
    // Stores the value again before each run. The inner lambda copies name and bytes because it
    // outlives this call.
    auto set = [](const char* name, DWORD type, Bytes bytes) {
        return [=](regtest::ScratchKey& key) { key.setRaw(name, type, bytes); };
    };
    auto nothing = [](regtest::ScratchKey&) {};
    // Removes what an earlier run wrote, so that a value judge finds can only come from the call
    // being judged.
    auto clearValue = [](const char* name) {
        return [=](regtest::ScratchKey& key) {
            HKEY handle = nullptr;
            if (RegOpenKeyExA(HKEY_CURRENT_USER, key.path().c_str(), 0, KEY_SET_VALUE, &handle) == ERROR_SUCCESS) {
                // The result is ignored: on the first run there is usually nothing to delete.
                RegDeleteValueA(handle, name);
                RegCloseKey(handle);
            }
        };
    };
    using E = jnihost::Env;
    using P = const std::string&;
    // Builds the invoke step for keyGetValue. The strings are made outside e.call, which wraps
    // just the export, and the object returned is turned into text, for example bytes:0102 for the
    // two bytes 1 and 2.
    auto getValue = [&](const char* name) {
        return [&api, name](E& e, P p) {
            jstring jp = e.string(p);
            jstring jn = e.string(std::string(name));
            return regtest::describe(e, e.call([&] { return api.keyGetValue(e.env(), e.declaringClass(), currentUser, jp, jn); }));
        };
    };
    // The export returns nothing, so the text is "done" whatever happens. These rows are judged by
    // the exception, the stored value and the broadcast, which the flag JNI_TRUE asks for.
    auto setValue = [&](const char* name, jint type, std::function<jobject(E&)> make) {
        return [&api, name, type, make](E& e, P p) {
            jstring jp = e.string(p);
            jstring jn = e.string(std::string(name));
            // Made anew for each run, in the environment that the run uses.
            jobject value = make(e);
            e.call([&] { api.keySetValue(e.env(), e.declaringClass(), currentUser, jp, jn, type, value, JNI_TRUE); });
            return std::string("done");
        };
    };
    // These helpers give factories, not objects: a Java object belongs to an Env, and none exists
    // yet while the table is being built.
    auto text = [](const char* t) { return [=](E& e) -> jobject { return e.string(std::string(t)); }; };
    auto bytes = [](Bytes b) { return [=](E& e) -> jobject { return e.byteArray(b); }; };
    // A number is stored low byte first, so -2 is expected as FE FF FF FF.
    auto number = [](int32_t n) { return [=](E& e) -> jobject { return e.integer(n); }; };
    // A null value has to be refused like one of the wrong class, with nothing stored.
    auto none = [](E&) -> jobject { return nullptr; };

    // The big-endian rows fix that no bytes are swapped: stored 00 00 00 01 reads as 16777216,
    // which is 0x01000000, and writing 1 stores 01 00 00 00. The REG_DWORD holding a single byte
    // must raise instead of being filled up to four.
    std::vector<Scenario> scenarios = {
        {"keyExists", nothing,
         [&](E& e, P p) { jstring jp = e.string(p); return flag(e.call([&] { return api.keyExists(e.env(), e.declaringClass(), currentUser, jp); })); },
         "true", "false", ""},
        {"keyCreate new", [](regtest::ScratchKey& k) { RegDeleteTreeA(HKEY_CURRENT_USER, k.sub("new").c_str()); },
         [&](E& e, P p) { jstring jp = e.string(p + "\\new"); return std::to_string(e.call([&] { return api.keyCreate(e.env(), e.declaringClass(), currentUser, jp); })); },
         "0", "-1", ""},
        {"keyCreate existing", [](regtest::ScratchKey& k) { k.create("old"); },
         [&](E& e, P p) { jstring jp = e.string(p + "\\old"); return std::to_string(e.call([&] { return api.keyCreate(e.env(), e.declaringClass(), currentUser, jp); })); },
         "0", "-1", "Attempted to create existing key"},
        {"keyDelete", [](regtest::ScratchKey& k) { k.create("gone"); },
         [&](E& e, P p) { jstring jp = e.string(p + "\\gone"); return std::to_string(e.call([&] { return api.keyDelete(e.env(), e.declaringClass(), currentUser, jp, JNI_TRUE); })); },
         "0", "-1", ""},
        {"keyDelete missing", nothing,
         [&](E& e, P p) { jstring jp = e.string(p + "\\absent"); return std::to_string(e.call([&] { return api.keyDelete(e.env(), e.declaringClass(), currentUser, jp, JNI_TRUE); })); },
         std::to_string(ERROR_FILE_NOT_FOUND), "-1", "Could not delete registry key"},
        {"keyHasSubKeys", [](regtest::ScratchKey& k) { k.create("child"); },
         [&](E& e, P p) { jstring jp = e.string(p); return flag(e.call([&] { return api.keyHasSubKeys(e.env(), e.declaringClass(), currentUser, jp); })); },
         "true", "false", ""},
        {"keyHasSubKeys missing", nothing,
         [&](E& e, P p) { jstring jp = e.string(p + "\\absent"); return flag(e.call([&] { return api.keyHasSubKeys(e.env(), e.declaringClass(), currentUser, jp); })); },
         "false", "false", "Error opening registry key"},
        {"keyHasValues", set("v", REG_SZ, {'x', 0}),
         [&](E& e, P p) { jstring jp = e.string(p); return flag(e.call([&] { return api.keyHasValues(e.env(), e.declaringClass(), currentUser, jp); })); },
         "true", "false", ""},
        {"keyHasValue", set("v", REG_SZ, {'x', 0}),
         [&](E& e, P p) { jstring jp = e.string(p); jstring jn = e.string(std::string("v")); return flag(e.call([&] { return api.keyHasValue(e.env(), e.declaringClass(), currentUser, jp, jn); })); },
         "true", "false", ""},
        {"keyHasValue missing key", nothing,
         [&](E& e, P p) { jstring jp = e.string(p + "\\absent"); jstring jn = e.string(std::string("v")); return flag(e.call([&] { return api.keyHasValue(e.env(), e.declaringClass(), currentUser, jp, jn); })); },
         "false", "false", "Error opening registry key"},
        {"keyGetValueType", set("v", REG_QWORD, {1, 0, 0, 0, 0, 0, 0, 0}),
         [&](E& e, P p) { jstring jp = e.string(p); jstring jn = e.string(std::string("v")); return std::to_string(e.call([&] { return api.keyGetValueType(e.env(), e.declaringClass(), currentUser, jp, jn); })); },
         "11", "-1", ""},
        {"keyGetValueType missing value", nothing,
         [&](E& e, P p) { jstring jp = e.string(p); jstring jn = e.string(std::string("absent")); return std::to_string(e.call([&] { return api.keyGetValueType(e.env(), e.declaringClass(), currentUser, jp, jn); })); },
         "0", "-1", "Error retreiving registry value"},
        {"keyGetValue REG_NONE", set("g0", REG_NONE, {1, 2}), getValue("g0"), "bytes:0102", "null", ""},
        {"keyGetValue REG_SZ", set("g1", REG_SZ, {'h', 'i', 0}), getValue("g1"), "string:hi", "null", ""},
        {"keyGetValue REG_EXPAND_SZ", set("g2", REG_EXPAND_SZ, {'%', 'O', 'R', 'V', 'I', 'W', 'I', 'N', '_', 'T', 'E', 'S', 'T', '_', 'P', 'L', 'A', 'C', 'E', '%', 0}),
         getValue("g2"), "string:there", "null", ""},
        {"keyGetValue REG_BINARY", set("g3", REG_BINARY, {}), getValue("g3"), "bytes:", "null", ""},
        {"keyGetValue REG_DWORD", set("g4", REG_DWORD, {5, 0, 0, 0}), getValue("g4"), "int:5", "null", ""},
        {"keyGetValue REG_DWORD_BIG_ENDIAN", set("g5", REG_DWORD_BIG_ENDIAN, {0, 0, 0, 1}), getValue("g5"), "int:16777216", "null", ""},
        {"keyGetValue short REG_DWORD", set("g4s", REG_DWORD, {5}), getValue("g4s"), "null", "null", "Error retreiving registry value"},
        {"keyGetValue REG_MULTI_SZ", set("g7", REG_MULTI_SZ, {'a', 0, 0}), getValue("g7"), "null", "null", "Unsupported data type"},
        {"keyGetValue missing value", nothing, getValue("absent"), "null", "null", "Error retreiving registry value"},
        {"keyGetValue missing key", nothing,
         [&](E& e, P p) { jstring jp = e.string(p + "\\absent"); jstring jn = e.string(std::string("v")); return regtest::describe(e, e.call([&] { return api.keyGetValue(e.env(), e.declaringClass(), currentUser, jp, jn); })); },
         "null", "null", "Error opening registry key"},
        {"keySetValue REG_NONE", clearValue("s0"), setValue("s0", REG_NONE, bytes({9, 8})), "done", "done", "", "s0", REG_NONE, {9, 8}},
        {"keySetValue REG_SZ", clearValue("s1"), setValue("s1", REG_SZ, text("hi")), "done", "done", "", "s1", REG_SZ, {'h', 'i', 0}},
        {"keySetValue REG_EXPAND_SZ", clearValue("s2"), setValue("s2", REG_EXPAND_SZ, text("%X%")), "done", "done", "", "s2", REG_EXPAND_SZ, {'%', 'X', '%', 0}},
        {"keySetValue REG_BINARY", clearValue("s3"), setValue("s3", REG_BINARY, bytes({})), "done", "done", "", "s3", REG_BINARY, {}},
        {"keySetValue REG_DWORD", clearValue("s4"), setValue("s4", REG_DWORD, number(-2)), "done", "done", "", "s4", REG_DWORD, {0xFE, 0xFF, 0xFF, 0xFF}},
        {"keySetValue REG_DWORD_BIG_ENDIAN", clearValue("s5"), setValue("s5", REG_DWORD_BIG_ENDIAN, number(1)), "done", "done", "", "s5", REG_DWORD_BIG_ENDIAN, {1, 0, 0, 0}},
        {"keySetValue wrong class", clearValue("sw"), setValue("sw", REG_DWORD, text("1")), "done", "done", "Incompatible data types", "sw", 0xFFFF, {}},
        {"keySetValue null value", clearValue("sn"), setValue("sn", REG_SZ, none), "done", "done", "Incompatible data types", "sn", 0xFFFF, {}},
        {"keySetValue REG_MULTI_SZ", clearValue("s7"), setValue("s7", REG_MULTI_SZ, text("a")), "done", "done", "Not implemented", "s7", 0xFFFF, {}},
        {"keySetValue REG_QWORD", clearValue("sq"), setValue("sq", REG_QWORD, number(1)), "done", "done", "Unsupported value type", "sq", 0xFFFF, {}},
        {"keySetValue missing key", nothing,
         [&](E& e, P p) { jstring jp = e.string(p + "\\absent"); jstring jn = e.string(std::string("v")); jobject v = e.string(std::string("t"));
             // The flag is true, yet no broadcast is expected: the open fails after the path was
             // pinned and before the name is, which leaves the count at 1 of 2.
             e.call([&] { api.keySetValue(e.env(), e.declaringClass(), currentUser, jp, jn, REG_SZ, v, JNI_TRUE); }); return std::string("done"); },
         "done", "done", "Error opening registry key"},
        {"keyDeleteValue", set("d", REG_SZ, {'x', 0}),
         [&](E& e, P p) { jstring jp = e.string(p); jstring jn = e.string(std::string("d"));
             // prepare stores the value again each time, so every run has something to delete.
             e.call([&] { api.keyDeleteValue(e.env(), e.declaringClass(), currentUser, jp, jn, JNI_TRUE); }); return std::string("done"); },
         "done", "done", ""},
        {"keyDeleteValue missing value", nothing,
         [&](E& e, P p) { jstring jp = e.string(p); jstring jn = e.string(std::string("absent"));
             // Here the key opens and both strings are pinned, so the broadcast is due even though
             // the delete itself fails and raises.
             e.call([&] { api.keyDeleteValue(e.env(), e.declaringClass(), currentUser, jp, jn, JNI_TRUE); }); return std::string("done"); },
         "done", "done", "Error deleting registry key value"},
    };
    // Strings past the copy kept in the pinned string take the JVM's own copy,
    // which can fail: the path, the value name and the text.
    std::string longLevels;
    // Adds 4 times 201 characters, 804 in all. It is split into levels because a single registry
    // key name may not exceed 255 characters.
    for (int level = 0; level < 4; ++level) {
        longLevels += "\\" + std::string(200, 'L');
    }
    // Static, so that lambdas can use it without capturing it.
    static const std::string longName(1000, 'N');
    // The key does not exist, so the normal answer equals the failure value. What this row can
    // show is a stray exception, a broadcast or upset accounting after the path's copy fails.
    scenarios.push_back({"keyExists long path", nothing,
         [&api, longLevels](E& e, P p) { jstring jp = e.string(p + longLevels); return flag(e.call([&] { return api.keyExists(e.env(), e.declaringClass(), currentUser, jp); })); },
         "false", "false", ""});
    // Here the answers differ: 0 with the exception when the value is looked up and missing, -1
    // when the name could not be had.
    scenarios.push_back({"keyGetValueType long name", nothing,
         [&](E& e, P p) { jstring jp = e.string(p); jstring jn = e.string(longName); return std::to_string(e.call([&] { return api.keyGetValueType(e.env(), e.declaringClass(), currentUser, jp, jn); })); },
         "0", "-1", "Error retreiving registry value"});
    // Has to be static: the factory that uses it below has an empty capture list.
    static const std::string longText(1000, 'T');
    Bytes longStored(longText.begin(), longText.end());
    // The terminating NUL is part of the stored data, which makes 1001 bytes.
    longStored.push_back(0);
    // Path and name are short and the text is long, so the copy that can fail is the text's, at a
    // point where the broadcast is already due.
    scenarios.push_back({"keySetValue REG_SZ long text", clearValue("sl"),
         setValue("sl", REG_SZ, [](E& e) -> jobject { return e.string(longText); }), "done", "done", "", "sl", REG_SZ, longStored});
    // Short strings are copied by region, which cannot fail: these calls make
    // no fallible JNI call at all, and their long-string rows above and in the
    // bad-input sweep cover the copy that can.
    const std::set<std::string> withoutFallibleCalls = {
        "keyExists", "keyCreate new", "keyDelete", "keyHasSubKeys", "keyHasValues", "keyHasValue",
        "keyGetValueType", "keyDeleteValue"};
    // The changing methods run with the flag true: keyDelete broadcasts once its
    // path is pinned, keySetValue and keyDeleteValue once the value name is.
    for (Scenario& s : scenarios) {
        const std::string what = s.what;
        // The longer name must be tested first. "keyDeleteValue" also begins with "keyDelete" and
        // would otherwise get 1 in place of 2. rfind with position 0 matches at the start of the
        // string only.
        if (what.rfind("keySetValue", 0) == 0 || what.rfind("keyDeleteValue", 0) == 0) {
            // The path and the value name. The text is not waited for: if its copy fails, the two
            // before it still make 2 and one broadcast is expected.
            s.releasesBeforeBroadcast = 2;
        } else if (what.rfind("keyDelete", 0) == 0) {
            // Reached by both keyDelete rows; the one for a missing key broadcasts as well.
            s.releasesBeforeBroadcast = 1;
        }
    }
    regtest::BroadcastCounter& counter = regtest::BroadcastCounter::instance();
    // Without its window the counter would see nothing, and each row that should broadcast would
    // fail for the wrong reason.
    ASSERT_TRUE(counter.ready()) << "no window: is there an X display?";
    for (const Scenario& s : scenarios) {
        // A new environment per row, so nothing pending or logged carries over from the row
        // before.
        jnihost::Env host;
        jnihost::SweepReport report = jnihost::sweep(host, [&](jnihost::Env& e) {
            s.prepare(scratch);
            // Read within the run, so that each run answers for its own broadcasts.
            const int before = counter.count();
            const std::string result = s.invoke(e, scratch.path());
            const int broadcasts = counter.count() - before;
            // Both parts are empty for a good run; any text is a problem that the sweep reports.
            return judgeBroadcast(e, s.releasesBeforeBroadcast, broadcasts) + judge(e, s, scratch, result);
        });
        SCOPED_TRACE(s.what);
        if (withoutFallibleCalls.count(s.what) != 0) {
            // Keeps the list above honest: an export that starts to make a fallible call on such a
            // row fails here, and the row must then leave the list.
            EXPECT_EQ(report.points, 0);
            // Checked even without injection points, because the plain run is judged as well.
            EXPECT_TRUE(report.problems.empty()) << support::joined(report.problems);
        } else {
            EXPECT_SWEEP_CLEAN(report);
        }
    }
}

// The broadcast alone makes no JNI call: there is nothing to inject.
TEST(Sweep, BroadcastUpdateUsesNoJni) {
    // A bare environment is enough here, as the call takes neither a key nor a value.
    jnihost::Env host;
    host.call([&] { support::natives().broadcastUpdate(host.env(), host.declaringClass()); });
    // Stricter than finding no fallible call: a JNI call that cannot fail would show up in the log
    // too.
    EXPECT_TRUE(host.jniLog().empty()) << support::joined(host.jniLog());
    EXPECT_JNI_CLEAN(host);
}

} // namespace
