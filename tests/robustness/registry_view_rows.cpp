// The rows and branches of the registry methods with a chosen view, the
// listings and the watch.
#include "table.h"

#include <cstring>

namespace robust {
namespace {

// The early result of each method: what a null reference or a pin the JVM
// refuses gives, and what follows a refused view.
const std::pair<Export, const char*> viewEarly[] = {
    {&Natives::keyExistsView, "false"},     {&Natives::keyCreateView, "-1"},
    {&Natives::keyDeleteView, "-1"},        {&Natives::keyListSubKeysView, "null"},
    {&Natives::keyListValuesView, "null"},  {&Natives::keyHasValueView, "false"},
    {&Natives::keyGetValueTypeView, "-1"},  {&Natives::keyGetValueView, "null"},
    {&Natives::keySetValueView, ""},        {&Natives::keyDeleteValueView, ""},
    {&Natives::keyWatchOpen, "0"},
};

// Walks viewEarly in order and compares member pointers. A method without an entry gives back a
// sentence holding its name, which matches no answer in the table, so the gap shows in the
// comparison and not as an empty result.
std::string earlyOf(Export m) {
    for (const auto& [method, value] : viewEarly) {
        if (method == m) {
            return value;
        }
    }
    return "no early answer for " + m.name();
}

// One call of a method with a view, as an answer.
struct ViewCall {
    // Both are references, so host and api must outlive the object. The rows build a ViewCall
    // inside the lambda and use it in the same expression.
    jnihost::Env& host;
    const Natives& api;

    // Compares m with the known methods and passes on only the arguments the chosen one takes:
    // name is dropped for the key methods and the listings, type and value reach keySetValueView
    // alone. A method with no arm here is not called and leaves the answer's value empty, so a new
    // method needs an arm as well as its entry in viewEarly.
    Answer operator()(Export m, jint root, jstring path, jstring name, jint view, jint type = REG_SZ,
                      jobject value = nullptr) const {
        JNIEnv* e = host.env();
        jclass c = host.declaringClass();
        Answer a;
        if (m == &Natives::keyExistsView) {
            a.value = boolean(host.call([&] { return api.keyExistsView(e, c, root, path, view); }));
        } else if (m == &Natives::keyCreateView) {
            a.value = std::to_string(host.call([&] { return api.keyCreateView(e, c, root, path, view); }));
        } else if (m == &Natives::keyDeleteView) {
            a.value = std::to_string(host.call([&] { return api.keyDeleteView(e, c, root, path, JNI_FALSE, view); }));
        } else if (m == &Natives::keyListSubKeysView) {
            a.value = fingerprint(host, host.call([&] { return api.keyListSubKeysView(e, c, root, path, view); }));
        } else if (m == &Natives::keyListValuesView) {
            a.value = fingerprint(host, host.call([&] { return api.keyListValuesView(e, c, root, path, view); }));
        } else if (m == &Natives::keyHasValueView) {
            a.value = boolean(host.call([&] { return api.keyHasValueView(e, c, root, path, name, view); }));
        } else if (m == &Natives::keyGetValueTypeView) {
            a.value = std::to_string(host.call([&] { return api.keyGetValueTypeView(e, c, root, path, name, view); }));
        } else if (m == &Natives::keyGetValueView) {
            a.value = fingerprint(host, host.call([&] { return api.keyGetValueView(e, c, root, path, name, view); }));
        } else if (m == &Natives::keySetValueView) {
            // There is no result to record for this method or for keyDeleteValueView, so a.value
            // stays empty. That is why their early result is "" in viewEarly.
            host.call([&] { api.keySetValueView(e, c, root, path, name, type, value, JNI_FALSE, view); });
        } else if (m == &Natives::keyDeleteValueView) {
            host.call([&] { api.keyDeleteValueView(e, c, root, path, name, JNI_FALSE, view); });
        } else if (m == &Natives::keyWatchOpen) {
            const jlong watch = host.call([&] { return api.keyWatchOpen(e, c, root, path, JNI_TRUE, view); });
            // The handle differs from run to run, so it is reduced to a fixed word that a row can
            // compare. A handle other than 0 is closed here at once, as the caller gets only the
            // word and could not close it.
            a.value = watch == 0 ? "0" : "watch";
            if (watch != 0) {
                api.keyWatchClose(e, c, watch);
            }
        }
        // Asked for last, after the close of a watch too, so the answer covers the whole call.
        a.raised = raisedBy(host);
        return a;
    }
};

// The same methods as in viewEarly, so earlyOf finds an entry for each of them. Keep the two in
// step when a method is added.
const Export pathMethods[] = {&Natives::keyExistsView,      &Natives::keyCreateView,     &Natives::keyDeleteView,
                              &Natives::keyListSubKeysView, &Natives::keyListValuesView, &Natives::keyHasValueView,
                              &Natives::keyGetValueTypeView, &Natives::keyGetValueView,  &Natives::keySetValueView,
                              &Natives::keyDeleteValueView, &Natives::keyWatchOpen};
// The part of pathMethods that takes a value name. The null-name rows run over these only, since
// the others would never see the name.
const Export valueMethods[] = {&Natives::keyHasValueView, &Natives::keyGetValueTypeView, &Natives::keyGetValueView,
                               &Natives::keySetValueView, &Natives::keyDeleteValueView};

// What a method gives for a key it cannot open.
Answer unopenable(Export m, LSTATUS code) {
    const std::string opening = "Error opening registry key";
    // A key that cannot be opened counts as absent here, so the answer is false with no raise.
    if (m == &Natives::keyExistsView) {
        return {"false", ""};
    }
    // The only method that hands the code back without raising. With ERROR_INVALID_PARAMETER,
    // which is 87, the answer is "87" and no message; keyDeleteView gives the same "87" but raises
    // as well.
    if (m == &Natives::keyCreateView) {
        return {std::to_string(code), ""};
    }
    if (m == &Natives::keyDeleteView) {
        return {std::to_string(code), "Could not delete registry key"};
    }
    if (m == &Natives::keyGetValueTypeView) {
        return {"0", opening};
    }
    if (m == &Natives::keyWatchOpen) {
        return {"0", opening};
    }
    if (m == &Natives::keyGetValueView || m == &Natives::keyListSubKeysView || m == &Natives::keyListValuesView) {
        return {"null", opening};
    }
    if (m == &Natives::keySetValueView || m == &Natives::keyDeleteValueView) {
        return {"", opening};
    }
    // Of the methods in pathMethods only keyHasValueView gets this far. Unlike keyExistsView it
    // raises along with its false.
    return {"false", opening};
}

// What follows a refused view: the raise, and the early result (keyGetValueTypeView gives 0 as after a raise).
Answer refusedView(Export m) {
    return {m == &Natives::keyGetValueTypeView ? "0" : earlyOf(m), "Invalid registry view"};
}

// Lays text out as registry bytes, low byte first: u"ab" becomes 61 00 62 00 with unicode set and
// 61 62 without. Without it the high byte is dropped, so such text must stay below U+0100. No
// terminator is added; callers put the zeros they want into the text.
std::vector<uint8_t> units(const std::u16string& text, bool unicode) {
    std::vector<uint8_t> bytes;
    for (char16_t unit : text) {
        bytes.push_back(static_cast<uint8_t>(unit & 0xFF));
        if (unicode) {
            bytes.push_back(static_cast<uint8_t>(unit >> 8));
        }
    }
    return bytes;
}

// The registry's own bytes of a value, through the functions of the build
// under test: the ANSI ones convert text types, the wide ones keep UTF-16.
void setBytes(bool wide, const std::string& path, const std::string& name, DWORD type,
              const std::vector<uint8_t>& bytes) {
    HKEY key = nullptr;
    // A failure returns without a word. The row notices it only through the answer of the method
    // that then reads the value.
    if (RegOpenKeyExA(HKEY_CURRENT_USER, path.c_str(), 0, KEY_SET_VALUE, &key) != ERROR_SUCCESS) {
        return;
    }
    // Widens char by char, which is right for ASCII names only.
    const std::wstring wideName(name.begin(), name.end());
    if (wide) {
        // The size is in bytes and is passed as it stands, with no terminator counted in, so rows
        // can store lists that lack their closing zeros or have an odd size.
        RegSetValueExW(key, wideName.c_str(), 0, type, bytes.data(), static_cast<DWORD>(bytes.size()));
    } else {
        RegSetValueExA(key, name.c_str(), 0, type, bytes.data(), static_cast<DWORD>(bytes.size()));
    }
    RegCloseKey(key);
}

// Reads a value in two queries, the first for its size and the second for its bytes. True means
// both succeeded. When the key cannot be opened, type and bytes are left as the caller set them.
bool getBytes(bool wide, const std::string& path, const std::string& name, DWORD* type, std::vector<uint8_t>* bytes) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, path.c_str(), 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) {
        return false;
    }
    const std::wstring wideName(name.begin(), name.end());
    DWORD size = 0;
    // Both queries share size: it goes in as the room in the buffer and comes back as the count of
    // the value. With a null buffer only the type and the size are delivered.
    auto query = [&](BYTE* data) {
        return wide ? RegQueryValueExW(key, wideName.c_str(), nullptr, type, data, &size)
                    : RegQueryValueExA(key, name.c_str(), nullptr, type, data, &size);
    };
    bool found = query(nullptr) == ERROR_SUCCESS;
    if (found) {
        bytes->assign(size, 0);
        found = query(bytes->data()) == ERROR_SUCCESS;
        // The second query may report fewer bytes than the first asked room for, so the buffer is
        // cut to what was delivered. Otherwise padding zeros would spoil the comparison with the
        // wanted bytes.
        bytes->resize(size);
    }
    RegCloseKey(key);
    return found;
}

} // namespace

// Adds the rows in which a method must refuse its arguments or do nothing, plus the longest list
// string that is still accepted. The lambdas copy the locals and loop variables they use but reach
// host, api and scratch through this, so the Table must outlive its rows.
void Table::registryViewRows() {
    const std::string P = scratch.path();

    // The returned lambda holds its own copies of m, call and wanted, so it does not depend on the
    // arguments of withEarly. The call is made only when the row runs, and so are the Java strings
    // it passes.
    auto withEarly = [&](Export m, std::function<Answer()> call, Answer wanted) {
        return [this, m, call, wanted]() { return judge(call(), wanted, earlyOf(m)); };
    };

    // Views other than 0, KEY_WOW64_64KEY and KEY_WOW64_32KEY are refused before anything is done.
    for (jint view : {jint{1}, jint{-1}, jint{KEY_WOW64_64KEY | KEY_WOW64_32KEY}, intMin, intMax}) {
        // Five views with eleven methods give 55 rows. The third view joins two flags that are
        // valid alone, 0x100 and 0x200, into 0x300, which must be refused like any other number.
        for (Export m : pathMethods) {
            add(m, "view " + intName(view), [=]() {
                // The key has to exist before the call. On a missing key a delete or a write that
                // slipped past the view check would leave no trace.
                scratch.create("made");
                Answer got = ViewCall{host, api}(m, currentUser, str(scratch.sub("made")), str("v"), view, REG_SZ,
                                                 str("x"));
                // The checks below add to the text from judge, so one row can report a wrong
                // answer and a side effect together.
                std::string problem = judge(got, refusedView(m), earlyOf(m));
                if (!scratch.exists("made")) {
                    problem += " the key was deleted";
                }
                DWORD type = 0;
                std::vector<uint8_t> bytes;
                if (scratch.raw("made", "v", &type, &bytes)) {
                    problem += " a value was written";
                    // Cleared at once, or the next row on the same key would find this value and
                    // report a write of its own.
                    scratch.removeBelow("made");
                }
                return problem;
            });
        }
    }

    // Null references: the early result, and nothing else happens.
    for (Export m : pathMethods) {
        // Name, type, value and view are valid, so the null path is the only reason to stop. No
        // raise is wanted, and keyGetValueTypeView gives -1 here, not the 0 it gives for a refused
        // view.
        add(m, "null key path",
            withEarly(m, [=] { return ViewCall{host, api}(m, currentUser, nullptr, str("v"), 0, REG_SZ, str("x")); },
                      {earlyOf(m), ""}));
    }
    for (Export m : valueMethods) {
        add(m, "null value name",
            withEarly(m, [=] { return ViewCall{host, api}(m, currentUser, str(P), nullptr, 0, REG_SZ, str("x")); },
                      {earlyOf(m), ""}));
    }

    // A path the system would read cut short is refused as one it cannot take.
    for (Export m : pathMethods) {
        add(m, "key path of 64 KiB (65536 bytes)", [=]() {
            std::string path = P + "\\";
            // Pads the path to exactly 65536 bytes, one more than a 16-bit count can hold. With a
            // scratch path of 20 characters, 21 are used with the backslash and 65515 are added.
            // The scratch path must be shorter than the total, or the unsigned subtraction wraps.
            path += std::string(65536 - path.size(), 'x');
            // The view is a valid one, so the refusal can only come from the path.
            Answer got = ViewCall{host, api}(m, currentUser, str(path), str("v"), KEY_WOW64_64KEY, REG_SZ, str("x"));
            return judge(got, unopenable(m, ERROR_INVALID_PARAMETER), earlyOf(m));
        });
    }
    {
        const Export m = &Natives::keyDeleteView;
        add(m, "empty key path", [=]() {
            // An empty path names the root itself, here currentUser, so the method has to answer
            // with the error code and a raise and must not go on to delete.
            Answer got = ViewCall{host, api}(m, currentUser, str(""), nullptr, 0);
            return judge(got, {std::to_string(ERROR_INVALID_PARAMETER), "Could not delete registry key"}, "-1");
        });
    }

    // The watch with no watch: a wait is refused, a cancel and a close do nothing.
    add(&Natives::keyWatchWait, "watch 0", [=]() {
        Answer got;
        // The wait has three results in this file: 0 for a change, 1 for a time-out and -1 for a
        // refused watch.
        got.value = std::to_string(host.call([&] { return api.keyWatchWait(env(), cls(), 0, 0); }));
        got.raised = raisedBy(host);
        return judge(got, {"-1", "Invalid registry watch"}, "-1");
    });
    add(&Natives::keyWatchCancel, "watch 0", [=]() {
        host.call([&] { api.keyWatchCancel(env(), cls(), 0); });
        // The method returns nothing, so only the raise is compared, and it must be empty.
        return judge({"", raisedBy(host)}, {"", ""}, "");
    });
    add(&Natives::keyWatchClose, "watch 0", [=]() {
        host.call([&] { api.keyWatchClose(env(), cls(), 0); });
        return judge({"", raisedBy(host)}, {"", ""}, "");
    });

    // Lists that cannot be stored without changing them are refused, and nothing is written.
    struct BadList {
        const char* input;
        std::vector<std::u16string> strings;
        // A std::u16string cannot stand for a null reference, so this flag asks the row to append
        // one to the strings.
        bool nullElement;
    };
    // In a REG_MULTI_SZ a zero ends a string and an empty string ends the list. Stored as given,
    // "a", "", "b" would read back as "a" alone, and a string with U+0000 inside would come back
    // as two. The last entry is one character over the longest string accepted.
    const BadList badLists[] = {
        {"REG_MULTI_SZ with an empty string", {u"a", u"", u"b"}, false},
        {"REG_MULTI_SZ with a string holding U+0000", {u"a", withNul()}, false},
        {"REG_MULTI_SZ with a null string", {u"a"}, true},
        {"REG_MULTI_SZ with a string of 32767 characters", {u"a", std::u16string(32767, u'z')}, false},
    };
    for (const BadList& bad : badLists) {
        // The capture copies the whole BadList, so the row does not need the local array. Its
        // input pointer stays valid because it points to a literal.
        add(&Natives::keySetValueView, bad.input, [=]() {
            jobjectArray list = host.stringArray(bad.strings);
            if (bad.nullElement) {
                // The array is built again from its elements with a null at the end, so the valid
                // "a" comes first and the method has to look beyond the first element to find the
                // fault.
                std::vector<jobject> elements = host.elements(list);
                elements.push_back(nullptr);
                list = host.objectArray("[Ljava/lang/String;", elements);
            }
            Answer got = ViewCall{host, api}(&Natives::keySetValueView, currentUser, str(P), str("list"), 0,
                                             REG_MULTI_SZ, list);
            std::string problem = judge(got, {"", "Invalid REG_MULTI_SZ element"}, "");
            if (scratch.hasRaw("list")) {
                problem += " a value was written";
                scratch.removeRaw("list");
            }
            return problem;
        });
    }
    // A string of the longest length the system keeps is stored whole.
    add(&Natives::keySetValueView, "REG_MULTI_SZ with a string of 32766 characters", [=]() {
        // One character below the refused 32767, so the two rows together fix the limit from both
        // sides.
        const std::u16string longest(32766, u'z');
        Answer got = ViewCall{host, api}(&Natives::keySetValueView, currentUser, str(P), str("list"), 0, REG_MULTI_SZ,
                                         host.stringArray({longest}));
        std::string problem = judge(got, {"", ""}, "");
        DWORD type = 0;
        std::vector<uint8_t> stored;
        // One zero ends the string and one ends the list, which makes 32768 units: 65536 bytes in
        // the Unicode build, 32768 in the other.
        std::vector<uint8_t> wanted = units(longest + std::u16string(2, u'\0'), unicode());
        // The stored bytes are not looked at once host reports an injection; the answer is still
        // judged above.
        if (!host.injectionHappened() && (!getBytes(unicode(), P, "list", &type, &stored) || stored != wanted)) {
            problem += " stored " + std::to_string(stored.size()) + " bytes";
        }
        scratch.removeRaw("list");
        return problem;
    });
}

// Adds the branches in which the view methods mostly succeed: writes and reads by type, the
// listings, the calls on an existing key and a full watch. Values are planted and checked with
// setBytes, getBytes and scratch, not with the methods under test, so a fault shared by a write
// and a read cannot hide itself.
void Table::registryViewBranches() {
    const std::string P = scratch.path();
    const bool wide = unicode();

    // Every type the view methods write, and what is stored.
    struct Write {
        const char* input;
        jint type;
        // A function and not a jobject, so the Java object is made when the branch runs and not
        // while the array is filled.
        std::function<jobject()> value;
        std::string raised;
        std::vector<uint8_t> stored; // empty with a raise: nothing may be stored
    };
    // The explicit length 6 is needed because a string built from a pointer alone stops at the
    // first zero and would keep only "ab". The six units are a, b, 0, c, 0, 0. An empty list is
    // two zeros. Numbers are stored low byte first, so -2 is FE followed by seven FF.
    const Write writes[] = {
        {"REG_MULTI_SZ of two strings", REG_MULTI_SZ, [this] { return static_cast<jobject>(host.stringArray({u"ab", u"c"})); },
         "", units(std::u16string(u"ab\0c\0\0", 6), wide)},
        {"REG_MULTI_SZ of none", REG_MULTI_SZ, [this] { return static_cast<jobject>(host.stringArray({})); }, "",
         units(std::u16string(2, u'\0'), wide)},
        {"REG_MULTI_SZ from a String", REG_MULTI_SZ, [this] { return static_cast<jobject>(str("x")); },
         "Incompatible data types", {}},
        {"REG_QWORD", REG_QWORD, [this] { return host.longObject(-2); }, "", {0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
        {"REG_QWORD from an Integer", REG_QWORD, [this] { return host.integer(1); }, "Incompatible data types", {}},
        {"type 4, an Integer", REG_DWORD, [this] { return host.integer(7); }, "", {7, 0, 0, 0}},
        {"type 6", REG_LINK, [this] { return static_cast<jobject>(str("x")); }, "Unsupported value type", {}},
    };
    for (const Write& w : writes) {
        branch(&Natives::keySetValueView, w.input, [=]() {
            Answer got = ViewCall{host, api}(&Natives::keySetValueView, currentUser, str(P), str("w"), KEY_WOW64_64KEY,
                                             w.type, w.value());
            std::string problem = judge(got, {"", w.raised}, "");
            DWORD type = 0;
            std::vector<uint8_t> stored;
            // getBytes opens the key without a view flag although the write used KEY_WOW64_64KEY,
            // so this check relies on both reaching the same key.
            const bool present = getBytes(wide, P, "w", &type, &stored);
            // What is present must be right even after an injection: an entry with no stored bytes
            // allows no value at all, the others must match in type and bytes. Only a missing
            // value is excused by an injection, in the next check.
            if (present && (w.stored.empty() || type != static_cast<DWORD>(w.type) || stored != w.stored)) {
                problem += " stored " + std::to_string(stored.size()) + " bytes of type " + std::to_string(type);
            }
            if (!present && !w.stored.empty() && !host.injectionHappened()) {
                problem += " nothing stored";
            }
            // The branches share the name "w". A value left here would make a later refused write
            // look as if it had stored something.
            scratch.removeRaw("w");
            return problem;
        });
    }

    // Every type the view methods read, malformed lists and numbers among them.
    auto list = [](std::vector<std::u16string> strings) {
        // Builds the text that fingerprint gives for a Java string array, a comma after each
        // string, so an empty list is just "strings:". The two forms must stay alike.
        std::string text = "strings:";
        for (const std::u16string& s : strings) {
            text += fingerprint(s) + ",";
        }
        return text;
    };
    struct Read {
        const char* input;
        DWORD type;
        std::vector<uint8_t> stored;
        Answer wanted;
    };
    // A list ends at its first empty string, so a, 0, 0, b, 0, 0 gives only "a", while missing
    // zeros at the end cost nothing: a, b, 0, c still gives two strings. The REG_QWORD bytes are
    // 0x8000000000000001 low byte first, which is INT64_MIN + 1. Four or nine bytes are refused,
    // not padded or cut.
    std::vector<Read> reads = {
        {"REG_MULTI_SZ", REG_MULTI_SZ, units(std::u16string(u"ab\0c\0\0", 6), wide), {list({u"ab", u"c"}), ""}},
        {"REG_MULTI_SZ without its terminators", REG_MULTI_SZ, units(std::u16string(u"ab\0c", 4), wide),
         {list({u"ab", u"c"}), ""}},
        {"REG_MULTI_SZ of no bytes", REG_MULTI_SZ, {}, {list({}), ""}},
        {"REG_MULTI_SZ with strings past its end", REG_MULTI_SZ, units(std::u16string(u"a\0\0b\0\0", 6), wide),
         {list({u"a"}), ""}},
        {"REG_QWORD", REG_QWORD, {1, 0, 0, 0, 0, 0, 0, 0x80}, {"long:" + std::to_string(INT64_MIN + 1), ""}},
        {"REG_QWORD of four bytes", REG_QWORD, {1, 0, 0, 0}, {"null", "Error retreiving registry value"}},
        {"REG_QWORD of nine bytes", REG_QWORD, {1, 0, 0, 0, 0, 0, 0, 0, 0}, {"null", "Error retreiving registry value"}},
        {"type 1", REG_SZ, units(std::u16string(u"t\0", 2), wide), {fingerprint(std::u16string(u"t")), ""}},
        {"type 8", 8, {1}, {"null", "Unsupported data type"}},
    };
    // An odd size: the Unicode build leaves out the last byte, half a character; the default build reads it.
    {
        std::vector<uint8_t> odd = units(u"ab", wide);
        // In the Unicode build this makes 4 + 1 = 5 bytes, two whole characters and a half; in the
        // default build 2 + 1 = 3 bytes, so the c counts as a third character.
        odd.push_back('c');
        reads.push_back({"REG_MULTI_SZ of an odd size", REG_MULTI_SZ, odd, {list({wide ? u"ab" : u"abc"}), ""}});
    }
    for (const Read& r : reads) {
        branch(&Natives::keyGetValueView, r.input, [=]() {
            setBytes(wide, P, "r", r.type, r.stored);
            Answer got = ViewCall{host, api}(&Natives::keyGetValueView, currentUser, str(P), str("r"), 0);
            // Removed before the answer is judged, as the next branch stores another type under
            // the same name.
            scratch.removeRaw("r");
            return judge(got, r.wanted, "null");
        });
    }

    // The listings and the other methods on a key of a few subkeys and values.
    branch(&Natives::keyListSubKeysView, "three subkeys", [=]() {
        scratch.create("list\\a");
        scratch.create("list\\b");
        scratch.create("list\\c");
        Answer got = ViewCall{host, api}(&Natives::keyListSubKeysView, currentUser, str(scratch.sub("list")), nullptr, 0);
        scratch.removeBelow("list");
        // The comparison is of one text, so the order a, b, c counts as well as the names.
        return judge(got, {list({u"a", u"b", u"c"}), ""}, "null");
    });
    branch(&Natives::keyListValuesView, "two values", [=]() {
        scratch.create("values");
        // The empty name is the key's default value, which has to appear in the listing as an
        // empty string.
        setBytes(wide, scratch.sub("values"), "", REG_SZ, units(std::u16string(u"d\0", 2), wide));
        scratch.setRaw("values", "n", REG_DWORD, {1, 0, 0, 0});
        Answer got = ViewCall{host, api}(&Natives::keyListValuesView, currentUser, str(scratch.sub("values")), nullptr, 0);
        scratch.removeBelow("values");
        // Names and types are parallel arrays: "" goes with 1, which is REG_SZ, and "n" with 4,
        // which is REG_DWORD.
        return judge(got, {"objects:" + list({u"", u"n"}) + ";ints:1,4,;", ""}, "null");
    });
    // The explicit Export is needed because the member pointers have different types, from which a
    // plain braced list could not deduce one element type.
    for (Export m : {Export(&Natives::keyExistsView), Export(&Natives::keyCreateView), Export(&Natives::keyDeleteView),
                     Export(&Natives::keyHasValueView), Export(&Natives::keyGetValueTypeView),
                     Export(&Natives::keyDeleteValueView), Export(&Natives::keyWatchOpen)}) {
        branch(m, "a key with a value", [=]() {
            // The key gets a subkey as well as a value, so keyDeleteView has to succeed on a key
            // that is not empty.
            scratch.create("one\\below");
            scratch.setRaw("one", "v", REG_DWORD, {1, 0, 0, 0});
            Answer got = ViewCall{host, api}(m, currentUser, str(scratch.sub("one")), str("v"), 0);
            scratch.removeBelow("one");
            // The last case, "0", is the success code of keyCreateView and keyDeleteView. The "4"
            // is REG_DWORD, the type of the value set above.
            const std::string value = m == &Natives::keyExistsView || m == &Natives::keyHasValueView ? "true"
                                      : m == &Natives::keyGetValueTypeView                          ? "4"
                                      : m == &Natives::keyWatchOpen                                 ? "watch"
                                      : m == &Natives::keyDeleteValueView                           ? ""
                                                                                                    : "0";
            // keyCreateView raises on a key that is already there although its result is still 0,
            // so a caller cannot tell this from the number.
            const std::string raised = m == &Natives::keyCreateView ? "Attempted to create existing key" : "";
            return judge(got, {value, raised}, earlyOf(m));
        });
    }
    branch(&Natives::keyWatchWait, "a change, then a time-out", [=]() {
        scratch.create("watched");
        // Opened before the value is set, since the first wait must find a change made after the
        // watch began.
        const jlong watch = api.keyWatchOpen(env(), cls(), currentUser, str(scratch.sub("watched")), JNI_FALSE, 0);
        std::string problem = watch == 0 ? "no watch" : "";
        if (watch != 0) {
            scratch.setRaw("watched", "v", REG_DWORD, {1, 0, 0, 0});
            // Braces evaluate their parts from left to right, so the wait is over before raisedBy
            // looks at its outcome. The 5000 is only an upper limit, as the change has already
            // been made.
            Answer changed{std::to_string(host.call([&] { return api.keyWatchWait(env(), cls(), watch, 5000); })),
                           raisedBy(host)};
            // With a limit of 0 and no new change the result must be 1. A 0 here would mean that
            // the first wait had not used up the change.
            Answer quiet{std::to_string(host.call([&] { return api.keyWatchWait(env(), cls(), watch, 0); })),
                         raisedBy(host)};
            problem += judge(changed, {"0", ""}, "-1") + judge(quiet, {"1", ""}, "-1");
            // Cancel comes before close because the handle must not be used once it is closed.
            // Both come after the last wait and before the watched key is cleared.
            api.keyWatchCancel(env(), cls(), watch);
            api.keyWatchClose(env(), cls(), watch);
        }
        scratch.removeBelow("watched");
        return problem;
    });
}

} // namespace robust
