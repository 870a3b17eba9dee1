// winCreateShortcut against a recording link object: which setters it calls
// and with what, its result on every way the save can fail, its COM balance,
// and its releases when a structured exception unwinds it. A run against the
// shell's own link object shows COM brought up and taken down on a bare thread.
#include "import_patch.h"
#include "recording_link.h"
#include "support.h"

#include "com_orvi_nalt_pemra_common_win32_Win32File.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using Shortcut = decltype(Java_com_orvi_nalt_pemra_common_win32_Win32File_winCreateShortcut);

// The function type is taken from the declaration in the JNI header, so calls through this pointer
// are checked against that signature.
Shortcut* shortcutExport() {
    return support::natives().winCreateShortcut;
}

// The six Java arguments; an empty optional is a null jstring.
struct Arguments {
    // The defaults fill every field, so a default call reaches every optional setter. A test
    // overrides only what it is about; in a braced list the fields left out at the end keep these
    // values.
    std::optional<std::string> target = std::string("C:\\apps\\tool.exe");
    std::optional<std::string> arguments = std::string("--open readme.txt");
    std::optional<std::string> path = std::string("C:\\links\\tool.lnk");
    std::optional<std::string> description = std::string("The tool");
    std::optional<std::string> workingDirectory = std::string("C:\\work");
    jint showCommand = SW_SHOWMAXIMIZED;
};

// Texts long enough to be taken as the JVM's copy, the pin that can fail
// (a short one is copied by region, which cannot); the path stays short, as
// the file name the link saves to must.
Arguments longTexts() {
    const std::string padding(1000, 'p');
    Arguments a;
    a.target = *a.target + padding;
    a.arguments = *a.arguments + padding;
    a.description = *a.description + padding;
    a.workingDirectory = *a.workingDirectory + padding;
    return a;
}

jint callShortcut(jnihost::Env& env, const Arguments& a) {
    // An empty string and an absent one stay different here: std::string() becomes an empty Java
    // string, std::nullopt a null reference.
    auto text = [&](const std::optional<std::string>& value) { return value ? env.string(*value) : nullptr; };
    jstring target = text(a.target), arguments = text(a.arguments), path = text(a.path),
            description = text(a.description), workingDirectory = text(a.workingDirectory);
    Shortcut* shortcut = shortcutExport();
    return env.call([&] {
        return shortcut(env.env(), env.declaringClass(), target, arguments, path, description, workingDirectory,
                        a.showCommand);
    });
}

// The state of COM on this thread: 0 none, else the apartment type plus one
// (the process's first single-threaded apartment counts as one like any other).
int apartment() {
    APTTYPE type;
    APTTYPEQUALIFIER qualifier;
    // Fails on a thread where COM is not initialised, which is the state reported as 0. The call
    // also wants a place for the qualifier, though the result does not depend on it.
    if (FAILED(CoGetApartmentType(&type, &qualifier))) {
        return 0;
    }
    // One is added because APTTYPE_STA is itself 0 and would look like "none". A main
    // single-threaded apartment is folded into the ordinary one, so both give 1, and a
    // multithreaded apartment gives 2.
    return (type == APTTYPE_MAINSTA ? APTTYPE_STA : static_cast<int>(type)) + 1;
}
constexpr int singleThreaded = APTTYPE_STA + 1;
constexpr int multiThreaded = APTTYPE_MTA + 1;

// Takes a copy, so the log keeps its order. Comparing two sorted lists ignores order but still
// notices a setter called twice or left out.
std::vector<std::string> sorted(std::vector<std::string> calls) {
    std::sort(calls.begin(), calls.end());
    return calls;
}

// Counts entries equal to the whole name, unlike LinkScript::called(), which also accepts a name
// followed by a value.
int countOf(const std::vector<std::string>& log, const char* name) {
    return static_cast<int>(std::count(log.begin(), log.end(), std::string(name)));
}

// The test thread as a single-threaded apartment that hands out the recording
// link. The call's own CoInitialize then answers S_FALSE, so a missing or an
// extra CoUninitialize shows in the apartment left behind.
class RecordedShortcut : public ::testing::Test {
protected:
    void SetUp() override {
        // S_OK, and not S_FALSE, shows that the thread had no COM before the test, so an apartment
        // leaked by an earlier test is noticed here.
        ASSERT_EQ(CoInitialize(nullptr), S_OK);
        // Registration needs an initialised apartment, so the class object is made after
        // CoInitialize.
        linkClass.emplace(script);
        ASSERT_EQ(linkClass->status(), S_OK);
    }
    void TearDown() override {
        // The class object is revoked while its apartment still exists; only then may COM be taken
        // down.
        linkClass.reset();
        EXPECT_EQ(apartment(), singleThreaded) << "COM was taken down once too often";
        // This balances the CoInitialize in SetUp. If the code under test left an initialisation
        // of its own unbalanced, the apartment survives this call and the next check fails.
        CoUninitialize();
        EXPECT_EQ(apartment(), 0) << "COM was left up";
        EXPECT_JNI_CLEAN(host);
    }

    jint run(const Arguments& arguments) { return callShortcut(host, arguments); }

    jnihost::Env host;
    LinkScript script;
    // Optional, so that it can be made and destroyed inside the life of the apartment. It refers
    // to script, which is declared before it and therefore outlives it.
    std::optional<RecordingLinkClass> linkClass;
};

TEST_F(RecordedShortcut, SettersFollowTheArguments) {
    SKIP_ON_UNICODE_BUILD("the recording link serves only IShellLinkA, which the default build asks for");
    struct Case {
        const char* what;
        Arguments arguments;
        // Entries have the form that the recording link writes. An empty value leaves a trailing
        // space, as in "SetPath ", while a null one would read "SetPath (null)".
        std::vector<std::string> calls;
    } cases[] = {
        {"every value",
         {},
         {"CreateInstance", "SetPath C:\\apps\\tool.exe", "SetArguments --open readme.txt", "SetDescription The tool",
          "SetShowCmd 3", "SetWorkingDirectory C:\\work", "QueryInterface IPersistFile", "Save"}},
        {"empty optional strings and show command 0",
         {std::string("C:\\apps\\tool.exe"), std::string(), std::string("C:\\links\\tool.lnk"), std::string(),
          std::string(), 0},
         {"CreateInstance", "SetPath C:\\apps\\tool.exe", "QueryInterface IPersistFile", "Save"}},
        {"null optional strings and show command -1",
         {std::string("C:\\apps\\tool.exe"), std::nullopt, std::string("C:\\links\\tool.lnk"), std::nullopt,
          std::nullopt, -1},
         {"CreateInstance", "SetPath C:\\apps\\tool.exe", "QueryInterface IPersistFile", "Save"}},
        {"an empty target is still set",
         {std::string(), std::nullopt, std::string("C:\\links\\tool.lnk"), std::nullopt, std::nullopt, 1},
         {"CreateInstance", "SetPath ", "SetShowCmd 1", "QueryInterface IPersistFile", "Save"}},
        {"a show command and nothing else optional",
         {std::string("t"), std::string(), std::string("C:\\links\\tool.lnk"), std::nullopt, std::string(), 7},
         {"CreateInstance", "SetPath t", "SetShowCmd 7", "QueryInterface IPersistFile", "Save"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The same script serves every row, so entries of the row before must go before the logs
        // are compared.
        script.calls.clear();
        EXPECT_EQ(run(c.arguments), 0);
        // The object is made first and saved last; the setters between may come in any order.
        ASSERT_FALSE(script.calls.empty());
        EXPECT_EQ(script.calls.front(), "CreateInstance");
        EXPECT_EQ(script.calls.back(), "Save");
        EXPECT_EQ(sorted(script.calls), sorted(c.calls));
        EXPECT_EQ(script.savedPath, L"C:\\links\\tool.lnk");
        // The script starts this field at -1, so TRUE can only have come from a call to Save.
        EXPECT_EQ(script.remember, TRUE);
        EXPECT_EQ(script.liveObjects, 0);
        EXPECT_JNI_CLEAN(host);
    }
}

TEST_F(RecordedShortcut, BytesReachTheLinkAsGivenAndThePathThroughTheAnsiCodePage) {
    SKIP_ON_UNICODE_BUILD("the recording link serves only IShellLinkA, which the default build asks for");
    // U+00E9 is the modified UTF-8 bytes C3 A9 on the way in, read as two
    // ANSI characters; the file name is converted in the ANSI code page.
    Arguments arguments;
    arguments.description = std::string("caf\xC3\xA9");
    arguments.path = std::string("C:\\links\\caf\xC3\xA9.lnk");
    EXPECT_EQ(run(arguments), 0);
    // The text holds a whole entry, so this checks the bytes of the description and not just that
    // the setter was called.
    EXPECT_TRUE(script.called("SetDescription caf\xC3\xA9"));
    WCHAR expected[MAX_PATH];
    // The expected name is converted with the code page of the machine running the test, so the
    // check does not depend on which ANSI code page that is.
    ASSERT_NE(MultiByteToWideChar(CP_ACP, 0, "C:\\links\\caf\xC3\xA9.lnk", -1, expected, MAX_PATH), 0);
    EXPECT_EQ(script.savedPath, std::wstring(expected));
}

TEST_F(RecordedShortcut, PathLengthAtTheEdgeOfTheWideBuffer) {
    SKIP_ON_UNICODE_BUILD("the recording link serves only IShellLinkA, which the default build asks for");
    const std::string prefix = "C:\\";
    // The prefix is 3 characters and the extension 4, so 252 letters make 259 in all; with the
    // terminator that fills MAX_PATH, 260, exactly. The next path has 253 letters, so its
    // terminator no longer fits.
    const std::string fits = prefix + std::string(259 - prefix.size() - 4, 'p') + ".lnk";
    const std::string tooLong = prefix + std::string(260 - prefix.size() - 4, 'p') + ".lnk";
    ASSERT_EQ(fits.size(), 259u);

    Arguments arguments;
    arguments.path = fits;
    EXPECT_EQ(run(arguments), 0);
    // The path is plain ASCII, so widening it byte by byte gives the same text as a conversion.
    EXPECT_EQ(script.savedPath, std::wstring(fits.begin(), fits.end()));

    // Removes the Save of the first call, which would otherwise fail the check that the second
    // call saves nothing.
    script.calls.clear();
    arguments.path = tooLong;
    EXPECT_EQ(run(arguments), ERROR_FILENAME_EXCED_RANGE);
    EXPECT_FALSE(script.called("Save"));
    EXPECT_EQ(script.liveObjects, 0);
}

TEST_F(RecordedShortcut, ResultIsTheLastErrorCapturedAndNeverAFalseSuccess) {
    SKIP_ON_UNICODE_BUILD("the recording link serves only IShellLinkA, which the default build asks for");
    struct Case {
        const char* what;
        // Sets up how the link object behaves for this row, starting from a script with default
        // values.
        std::function<void(LinkScript&)> arrange;
        // With a last error of 0 the result comes from the HRESULT if that carries a Win32 code:
        // E_OUTOFMEMORY is 0x8007000E, and its low word 14 is ERROR_OUTOFMEMORY.
        // CLASS_E_CLASSNOTAVAILABLE and STG_E_CANTSAVE belong to other facilities, so they end as
        // ERROR_GEN_FAILURE.
        jint expected;
        // Whether Save was reached, not whether it succeeded: the rows in which Save fails have
        // true here.
        bool saved;
    } cases[] = {
        {"saved, nothing left in the last error", [](LinkScript&) {}, 0, true},
        {"saved, a stale last error after creation is passed on",
         [](LinkScript& s) { s.lastErrorAfterCreate = ERROR_ALREADY_EXISTS; }, ERROR_ALREADY_EXISTS, true},
        {"no link object, last error set", [](LinkScript& s) {
             s.createStatus = E_FAIL;
             s.lastErrorAfterCreate = ERROR_MOD_NOT_FOUND;
         }, ERROR_MOD_NOT_FOUND, false},
        {"no link object, last error 0, a Win32 status",
         [](LinkScript& s) { s.createStatus = E_OUTOFMEMORY; }, ERROR_OUTOFMEMORY, false},
        {"no link object, last error 0, no Win32 code in the status",
         [](LinkScript& s) { s.createStatus = CLASS_E_CLASSNOTAVAILABLE; }, ERROR_GEN_FAILURE, false},
        {"no IPersistFile, last error after creation set", [](LinkScript& s) {
             s.refusePersistFile = true;
             s.lastErrorAfterCreate = ERROR_FILE_NOT_FOUND;
         }, ERROR_FILE_NOT_FOUND, false},
        {"no IPersistFile, last error 0", [](LinkScript& s) { s.refusePersistFile = true; }, ERROR_GEN_FAILURE,
         false},
        {"Save fails with a last error", [](LinkScript& s) {
             s.saveStatus = E_FAIL;
             // Differs from the value set after Save, so the row shows which of the two is
             // returned.
             s.lastErrorAfterCreate = ERROR_ALREADY_EXISTS;
             s.lastErrorAfterSave = ERROR_DISK_FULL;
         }, ERROR_DISK_FULL, true},
        {"Save fails, last error 0, a Win32 status",
         [](LinkScript& s) { s.saveStatus = HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED); }, ERROR_ACCESS_DENIED, true},
        {"Save fails, last error 0, no Win32 code in the status", [](LinkScript& s) {
             s.saveStatus = STG_E_CANTSAVE;
             s.lastErrorAfterCreate = ERROR_ALREADY_EXISTS; // only the value after Save counts
         }, ERROR_GEN_FAILURE, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LinkScript fresh;
        c.arrange(fresh);
        // Assigned into the fixture's script and not used in its place, because the registered
        // class object refers to that one. The copy also resets the log and the count of live
        // objects.
        script = fresh;
        EXPECT_EQ(run(Arguments{}), c.expected);
        EXPECT_EQ(script.called("Save"), c.saved);
        EXPECT_EQ(script.liveObjects, 0);
        EXPECT_JNI_CLEAN(host);
    }
}

// Refused before COM is touched: the link object is never asked for.
TEST_F(RecordedShortcut, AMissingTargetOrPathOrAnOverLongTextWritesNothing) {
    SKIP_ON_UNICODE_BUILD("the recording link serves only IShellLinkA, which the default build asks for");
    const std::string overLong(65535, 'x'); // longer than the system takes a string
    auto withText = [&](std::optional<std::string> Arguments::*text) {
        Arguments arguments;
        arguments.*text = overLong;
        return arguments;
    };
    Arguments withLongPath = longTexts();
    withLongPath.path = *withLongPath.path + std::string(1000, 'p');
    struct Case {
        const char* what;
        Arguments arguments;
        std::optional<int> failPin; // the JVM cannot give this string (1-based pin of a long text)
    } cases[] = {
        {"null target", {std::nullopt}, std::nullopt},
        {"null path", {std::string("t"), std::string("a"), std::nullopt}, std::nullopt},
        {"target not given by the JVM", longTexts(), 1},
        {"path not given by the JVM", withLongPath, 3},
        // After a failed pin an error may be pending: nothing more is pinned.
        {"arguments not given by the JVM", longTexts(), 2},
        {"target too long", withText(&Arguments::target), std::nullopt},
        {"arguments too long", withText(&Arguments::arguments), std::nullopt},
        {"description too long", withText(&Arguments::description), std::nullopt},
        {"working directory too long", withText(&Arguments::workingDirectory), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        script.calls.clear();
        if (c.failPin) {
            host.injectFailure(*c.failPin, jnihost::Failure::Pending);
        }
        EXPECT_EQ(run(c.arguments), ERROR_INVALID_PARAMETER);
        EXPECT_TRUE(script.calls.empty()) << support::joined(script.calls);
        if (c.failPin) {
            EXPECT_EQ(countOf(host.jniLog(), "GetStringUTFChars"), *c.failPin);
            host.clearException();
        }
        EXPECT_JNI_CLEAN(host);
    }
}

TEST_F(RecordedShortcut, AStructuredExceptionInTheLinkStillReleasesAndTakesComDown) {
    SKIP_ON_UNICODE_BUILD("the recording link serves only IShellLinkA, which the default build asks for");
    for (const char* method : {"SetPath", "SetArguments", "SetDescription", "SetShowCmd", "SetWorkingDirectory",
                               "QueryInterface IPersistFile", "Save"}) {
        SCOPED_TRACE(method);
        LinkScript fresh;
        fresh.raiseIn = method;
        script = fresh;
        // Long texts are the JVM's own bytes until given back; the path is short.
        const std::string padding(1000, 'p');
        jstring target = host.string("C:\\apps\\tool.exe" + padding), arguments = host.string("-a" + padding),
                path = host.string(std::string("C:\\links\\tool.lnk")), description = host.string("d" + padding),
                directory = host.string("C:\\work" + padding);
        Shortcut* shortcut = shortcutExport();
        DWORD code = 0;
        bool caught = host.call([&] {
            return jnihost::catchStructuredException(
                [&] {
                    shortcut(host.env(), host.declaringClass(), target, arguments, path, description, directory, 3);
                },
                &code);
        });
        EXPECT_TRUE(caught);
        EXPECT_EQ(code, LinkScript::faultCode);
        EXPECT_EQ(countOf(host.jniLog(), "GetStringUTFChars"), 4);
        EXPECT_EQ(countOf(host.jniLog(), "ReleaseStringUTFChars"), 4);
        EXPECT_EQ(script.liveObjects, 0) << "the link was not let go";
        // One CoUninitialize, no more: the fixture's apartment is still up.
        EXPECT_EQ(apartment(), singleThreaded);
        EXPECT_JNI_CLEAN(host);
    }
}

TEST_F(RecordedShortcut, FaultInjectionSweep) {
    SKIP_ON_UNICODE_BUILD("the recording link serves only IShellLinkA, which the default build asks for");
    jnihost::SweepReport report = jnihost::sweep(host, [&](jnihost::Env& env) -> std::string {
        script.calls.clear();
        // The path is short and copied by region: the long target, arguments,
        // description and directory are the four pins that can fail, in that order.
        jint result = callShortcut(env, longTexts());
        const int pins = countOf(env.jniLog(), "GetStringUTFChars");
        if (!env.injectionHappened()) {
            return result == 0 && script.called("SetWorkingDirectory") && script.called("Save")
                       ? ""
                       : "without an injected failure: result " + std::to_string(result);
        }
        env.clearException();
        if (pins <= 2) { // the target or the arguments (nothing pinned after, the path included)
            return result == ERROR_INVALID_PARAMETER && script.calls.empty()
                       ? ""
                       : "pin " + std::to_string(pins) + " failed: result " + std::to_string(result);
        }
        // The description or the working directory counts as absent.
        const bool right = result == 0 && script.called("Save") && !script.called("SetWorkingDirectory") &&
                           script.called("SetDescription") == (pins == 4);
        return right ? "" : "pin " + std::to_string(pins) + " failed: " + support::joined(script.calls);
    });
    EXPECT_SWEEP_CLEAN(report);
    EXPECT_EQ(report.points, 4);
}

// COM on threads that are not the fixture's.
void onThread(const std::function<void()>& body) {
    std::thread thread(body);
    thread.join();
}

TEST(ShortcutCom, AMultithreadedApartmentIsLeftAsItWas) {
    SKIP_ON_UNICODE_BUILD("the recording link serves only IShellLinkA, which the default build asks for");
    onThread([] {
        // CoInitialize asks for a single-threaded apartment and fails with RPC_E_CHANGED_MODE on a
        // thread like this one. A failed call must not be paired with CoUninitialize, or the
        // apartment would be gone at the check below.
        ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
        {
            // The inner block ends the class object's registration before the CoUninitialize that
            // follows. The script is declared first, so it outlives the class object that refers
            // to it.
            LinkScript script;
            RecordingLinkClass linkClass(script);
            ASSERT_EQ(linkClass.status(), S_OK);
            jnihost::Env host;
            EXPECT_EQ(callShortcut(host, Arguments{}), 0);
            EXPECT_TRUE(script.called("Save"));
            EXPECT_JNI_CLEAN(host);
        }
        EXPECT_EQ(apartment(), multiThreaded);
        CoUninitialize();
        EXPECT_EQ(apartment(), 0);
    });
}

TEST(ShortcutCom, ABareThreadIsLeftWithoutCom) {
    char directory[MAX_PATH] = {};
    ASSERT_NE(GetTempPathA(MAX_PATH, directory), 0u);
    // The other width's test may be saving its own at the same moment.
    const std::string path =
        std::string(directory) + "orviwin-shortcut-test-" + std::to_string(GetCurrentProcessId()) + ".lnk";
    // Removes what an earlier run may have left, so that a file found at the end was written by
    // this one.
    DeleteFileA(path.c_str());
    onThread([&] {
        ASSERT_EQ(apartment(), 0);
        jnihost::Env host;
        Arguments arguments;
        arguments.target = std::string("C:\\windows\\notepad.exe");
        arguments.path = path;
        // The result is not looked at, because a link that was saved can still return a stale last
        // error. The file itself is the evidence.
        callShortcut(host, arguments);
        EXPECT_EQ(apartment(), 0);
        EXPECT_JNI_CLEAN(host);
    });
    EXPECT_NE(GetFileAttributesA(path.c_str()), INVALID_FILE_ATTRIBUTES) << "the shell's link saved nothing";
    DeleteFileA(path.c_str());
}

// The DLL measures the target before COM is up, so the guard on its bytes is
// armed only once the link object exists: the next read is the shell's SetPath.
jnihost::Env* armingHost = nullptr;
// Counts calls to the replacement, so the test can tell a fault after the link was made from one
// before it.
int linksCreated = 0;
decltype(&CoCreateInstance) realCreateInstance = nullptr;
// Has the exact signature of CoCreateInstance, which leaves no room for a context argument, so the
// host and the real function reach it through the globals above. They must be set before the
// export is called.
HRESULT WINAPI armingCreateInstance(REFCLSID cls, LPUNKNOWN outer, DWORD context, REFIID iid, LPVOID* object) {
    HRESULT created = realCreateInstance(cls, outer, context, iid, object);
    ++linksCreated;
    // Done after the real call returns, so creating the object cannot itself set off the guard.
    armingHost->armGuardedPin();
    return created;
}

TEST(ShortcutCom, TheShellsLinkReleasesItsStringsWhenReadingTheTargetFaults) {
    SKIP_ON_UNICODE_BUILD("the Unicode build copies each string as it pins it, so the guarded pin faults before the link is made");
    char directory[MAX_PATH] = {};
    ASSERT_NE(GetTempPathA(MAX_PATH, directory), 0u);
    const std::string path = std::string(directory) + "orviwin-fault-test.lnk";
    DeleteFileA(path.c_str()); // a file left by an earlier run would pass for one saved now
    onThread([&] {
        jnihost::Env host;
        support::ImportPatch create("ole32.dll", "CoCreateInstance", reinterpret_cast<void*>(&armingCreateInstance));
        ASSERT_TRUE(create.installed());
        realCreateInstance = reinterpret_cast<decltype(&CoCreateInstance)>(create.original());
        armingHost = &host;
        linksCreated = 0;
        // A long target is the JVM's own bytes, which the guard covers.
        jstring target = host.string("C:\\windows\\" + std::string(1000, 'n') + ".exe");
        jstring file = host.string(path);
        host.guardNextStringPin(false);
        Shortcut* shortcut = shortcutExport();
        DWORD code = 0;
        bool caught = host.call([&] {
            return jnihost::catchStructuredException(
                [&] { shortcut(host.env(), host.declaringClass(), target, nullptr, file, nullptr, nullptr, 0); },
                &code);
        });
        EXPECT_TRUE(caught);
        EXPECT_EQ(code, DWORD{STATUS_GUARD_PAGE_VIOLATION});
        EXPECT_EQ(linksCreated, 1) << "the fault came before the link object was made";
        EXPECT_EQ(apartment(), 0);
        EXPECT_JNI_CLEAN(host);
    });
    EXPECT_EQ(GetFileAttributesA(path.c_str()), INVALID_FILE_ATTRIBUTES);
}

} // namespace
