// The Window exports on a real display: what createWindow registers and
// creates, visibility through showWindow, and which handles reach the system.
#include "import_patch.h"
#include "support.h"

#include <gtest/gtest.h>

#include <functional>
#include <list>
#include <memory>
#include <string>
#include <vector>

namespace {

using support::ImportPatch;

// What the DLL handed to user32, seen through its import table.
struct UserCalls {
    // Each entry is a copy taken before the real call. Its class name pointer is not to be read
    // afterwards, since it is null for a wide class and otherwise still points into the caller's
    // buffer; registeredNames keeps the text itself.
    std::vector<WNDCLASSA> registered;
    std::vector<std::string> registeredNames;
    // Entry n here belongs to entry n of registered and registeredNames. It is added only after
    // the real call returns, and 0 means that the registration failed.
    std::vector<ATOM> registerResults;
    // One call to CreateWindowEx with the window it gave. recordCreateWindowEx fills this by
    // position, so the order of the fields must match its braces.
    struct Creation {
        DWORD exStyle;
        std::string className;
        std::string windowName;
        DWORD style;
        int x, y, width, height;
        HWND parent;
        HMENU menu;
        HINSTANCE instance;
        void* parameter;
        HWND result;
    };
    std::vector<Creation> created;
    std::vector<std::pair<HWND, int>> shown;
    std::vector<HWND> destroyed;
};

// The system functions carry no context argument, so the recorders reach the running test through
// these globals. SetUp points them at members of the fixture, and they are good only as long as
// that fixture lives.
UserCalls* calls = nullptr;
ImportPatch* registerPatch = nullptr;
ImportPatch* createPatch = nullptr;
ImportPatch* showPatch = nullptr;
ImportPatch* destroyPatch = nullptr;

// The text of a recorded call as the tests compare it; the Unicode DLLs' calls
// are recorded as the default DLLs' are, since the tests' names are ASCII.
std::string recorded(LPCSTR text) { return text; }
// Null ends the loop at once and is recorded as an empty string. Each unit is cut to its low byte,
// which is exact for ASCII: 0x0054 becomes 'T'.
std::string recorded(LPCWSTR text) {
    std::string ascii;
    for (; text != nullptr && *text != 0; ++text) {
        ascii += static_cast<char>(*text);
    }
    return ascii;
}
WNDCLASSA recorded(const WNDCLASSA& windowClass) { return windowClass; }
// Rebuilds the narrow structure by position, in the field order of WNDCLASSA. The class name stays
// null because recordRegisterClass stores it separately as a string.
WNDCLASSA recorded(const WNDCLASSW& windowClass) {
    // Only whether a menu is named is compared, never its text.
    return {windowClass.style, windowClass.lpfnWndProc, windowClass.cbClsExtra, windowClass.cbWndExtra,
            windowClass.hInstance, windowClass.hIcon, windowClass.hCursor, windowClass.hbrBackground,
            windowClass.lpszMenuName != nullptr ? "" : nullptr, nullptr};
}

// RegisterClassA or RegisterClassW, by the class structure.
template <class WindowClass>
ATOM WINAPI recordRegisterClass(const WindowClass* windowClass) {
    // Recorded before the system is asked, so a class it refuses still counts as one registration.
    calls->registered.push_back(recorded(*windowClass));
    calls->registeredNames.push_back(recorded(windowClass->lpszClassName));
    ATOM atom = registerPatch->original<ATOM WINAPI(const WindowClass*)>()(windowClass);
    calls->registerResults.push_back(atom);
    return atom;
}

// CreateWindowExA or CreateWindowExW, by the character type.
template <class Char>
HWND WINAPI recordCreateWindowEx(DWORD exStyle, const Char* className, const Char* windowName, DWORD style, int x,
                                 int y, int width, int height, HWND parent, HMENU menu, HINSTANCE instance,
                                 LPVOID parameter) {
    using Create = HWND WINAPI(DWORD, const Char*, const Char*, DWORD, int, int, int, int, HWND, HMENU, HINSTANCE,
                               LPVOID);
    HWND window = createPatch->original<Create>()(exStyle, className, windowName, style, x, y, width, height, parent,
                                                  menu, instance, parameter);
    // Stored after the call so that the new handle can go in with the arguments. A failed creation
    // is recorded too, with a null result.
    calls->created.push_back({exStyle, recorded(className), recorded(windowName), style, x, y, width, height, parent,
                              menu, instance, parameter, window});
    return window;
}

// The call is noted first and then passed on, so even a handle the system refuses shows up in the
// record, and the library gets the system's own answer.
BOOL WINAPI recordShowWindow(HWND window, int command) {
    calls->shown.emplace_back(window, command);
    return showPatch->original<decltype(ShowWindow)>()(window, command);
}

BOOL WINAPI recordDestroyWindow(HWND window) {
    calls->destroyed.push_back(window);
    return destroyPatch->original<decltype(DestroyWindow)>()(window);
}

// Widens with the sign, as the library must. Otherwise a handle with its top bit set would not
// equal the recorded one on a 64-bit build.
HWND fromJava(jint handle) { return reinterpret_cast<HWND>(static_cast<intptr_t>(handle)); }

// Asks with a null instance, the same value the tests expect in a registered class. Only the
// answer matters; the filled structure is dropped.
bool classExists(const std::string& name) {
    WNDCLASSA info;
    return GetClassInfoA(nullptr, name.c_str(), &info) != 0;
}

// Runs the real exports while four of the library's user32 imports go through recorders that pass
// each call on. The tests call create, show and destroy, then compare the returned handle, the
// entries in record and the state of the real window.
class WindowExports : public ::testing::Test {
protected:
    void SetUp() override {
        // Must come before the patches, since each recorder writes through this pointer.
        calls = &record;
        ASSERT_NE(support::library().handle(), nullptr);
        // The import name and the recorder's template argument must follow the same flag. A narrow
        // recorder on a wide import would read the structure and the names with the wrong
        // character type.
        const bool wide = support::unicodeBuild();
        registerPatch = &patches.emplace_back("user32.dll", support::textImport("RegisterClass").c_str(),
                                              wide ? reinterpret_cast<void*>(&recordRegisterClass<WNDCLASSW>)
                                                   : reinterpret_cast<void*>(&recordRegisterClass<WNDCLASSA>));
        createPatch = &patches.emplace_back("user32.dll", support::textImport("CreateWindowEx").c_str(),
                                            wide ? reinterpret_cast<void*>(&recordCreateWindowEx<WCHAR>)
                                                 : reinterpret_cast<void*>(&recordCreateWindowEx<char>));
        showPatch =
            &patches.emplace_back("user32.dll", "ShowWindow", reinterpret_cast<void*>(&recordShowWindow));
        destroyPatch =
            &patches.emplace_back("user32.dll", "DestroyWindow", reinterpret_cast<void*>(&recordDestroyWindow));
        // ImportPatch reports a missing import without stopping the test. Asserting here ends the
        // setup, so no test body runs with calls going past the recorders.
        for (const ImportPatch& patch : patches) {
            ASSERT_TRUE(patch.installed());
        }
    }
    void TearDown() override {
        // Windows a test has already destroyed are still listed and are passed over by IsWindow.
        // The DestroyWindow here goes through the test program's own imports, so it adds nothing
        // to record.
        for (HWND window : open) {
            if (IsWindow(window)) {
                DestroyWindow(window);
            }
        }
        EXPECT_JNI_CLEAN(host);
    }

    jint create(jstring title, jstring className, jint x = 10, jint y = 20, jint width = 200, jint height = 100) {
        jint handle = host.call(
            [&] { return createWindow(host.env(), host.declaringClass(), title, className, 0, 0, x, y, width, height); });
        // Both values mean that there is no window to clean up: the tests get -1 when a name is
        // null or cannot be pinned, and 0 when a name is too long or the system creates nothing.
        if (handle != 0 && handle != -1) {
            open.push_back(fromJava(handle));
        }
        return handle;
    }
    jboolean show(jint handle, jint command) {
        return host.call([&] { return showWindow(host.env(), host.declaringClass(), handle, command); });
    }
    void destroy(jint handle) {
        host.call([&] { destroyWindow(host.env(), host.declaringClass(), handle); });
    }
    jstring text(const std::string& value) { return host.string(value); }

    jnihost::Env host;
    UserCalls record;
    // A list because an ImportPatch can be neither copied nor moved, and the global pointers need
    // each patch to stay at its address while others are added. The imports are restored when the
    // fixture is destroyed, after TearDown.
    std::list<ImportPatch> patches;
    std::vector<HWND> open;
    decltype(exports::Natives::createWindow) createWindow = support::natives().createWindow;
    decltype(exports::Natives::showWindow) showWindow = support::natives().showWindow;
    decltype(exports::Natives::destroyWindow) destroyWindow = support::natives().destroyWindow;
};

TEST_F(WindowExports, RegistersTheClassAndCreatesAHiddenPopUpAsGiven) {
    // Negative position and size go through untouched.
    jint handle = create(text("A title"), text("OrviwinTestPopUp"), -40, -30, -20, -10);
    ASSERT_NE(handle, 0) << "no window: is DISPLAY set?";
    ASSERT_NE(handle, -1);

    ASSERT_EQ(record.registered.size(), 1u);
    const WNDCLASSA& registered = record.registered[0];
    EXPECT_EQ(registered.style, UINT{0x4203});
    // Comparing addresses shows that the class uses the system's default procedure itself, of the
    // same narrow or wide kind as the build under test.
    EXPECT_EQ(reinterpret_cast<void*>(registered.lpfnWndProc),
              reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("user32.dll"), support::textImport("DefWindowProc").c_str())));
    EXPECT_EQ(registered.cbClsExtra, 0);
    EXPECT_EQ(registered.cbWndExtra, 0);
    EXPECT_EQ(registered.hInstance, nullptr);
    EXPECT_EQ(registered.hIcon, nullptr);
    EXPECT_EQ(registered.hCursor, nullptr);
    EXPECT_EQ(registered.hbrBackground, reinterpret_cast<HBRUSH>(1));
    EXPECT_EQ(registered.lpszMenuName, nullptr);
    EXPECT_EQ(record.registeredNames[0], "OrviwinTestPopUp");
    EXPECT_NE(record.registerResults[0], 0);

    ASSERT_EQ(record.created.size(), 1u);
    const UserCalls::Creation& made = record.created[0];
    EXPECT_EQ(made.exStyle, DWORD{0});
    EXPECT_EQ(made.className, "OrviwinTestPopUp");
    EXPECT_EQ(made.windowName, "A title");
    EXPECT_EQ(made.style, DWORD{0x80C80000});
    EXPECT_EQ(made.x, -40);
    EXPECT_EQ(made.y, -30);
    EXPECT_EQ(made.width, -20);
    EXPECT_EQ(made.height, -10);
    EXPECT_EQ(made.parent, nullptr);
    EXPECT_EQ(made.menu, nullptr);
    EXPECT_EQ(made.instance, nullptr);
    EXPECT_EQ(made.parameter, nullptr);
    // The export returns the low 32 bits of the handle, so the recorded HWND is cut to a jint
    // before comparing.
    EXPECT_EQ(handle, static_cast<jint>(reinterpret_cast<uintptr_t>(made.result)));

    HWND window = fromJava(handle);
    // WS_VISIBLE (0x10000000) is not among the bits of 0x80C80000, so the window stays hidden
    // until showWindow is called.
    EXPECT_FALSE(IsWindowVisible(window));
    // The window manager keeps the position; the size it clamps.
    RECT rect;
    ASSERT_TRUE(GetWindowRect(window, &rect));
    EXPECT_EQ(rect.left, -40);
    EXPECT_EQ(rect.top, -30);
    char title[32] = {};
    GetWindowTextA(window, title, sizeof title);
    EXPECT_STREQ(title, "A title");
}

TEST_F(WindowExports, MissingNamesAndFailedCreations) {
    const std::string tooLong(300, 'C'); // longer than any class name can be
    // Longer than the system takes a string: refused before any system call.
    const std::string overLong(65535, 'T');
    // One count serves both system calls, because the creation is tried even when the registration
    // fails. The 300-character class name is refused by the first call, still reaches the second,
    // and the answer is 0 with one of each recorded. A null name gives -1 and an over-long one 0,
    // both with no system call.
    struct Case {
        const char* what;
        const char* title;     // null: a null jstring
        std::string className; // "-": a null jstring
        jint expected;         // 1: any real handle
        size_t registrations;
    } cases[] = {
        {"both names", "titled", "OrviwinTestBoth", 1, 1},
        {"null window name", nullptr, "OrviwinTestNoTitle", -1, 0},
        {"null class name", "titled", "-", -1, 0},
        {"empty window name", "", "OrviwinTestEmptyTitle", 1, 1},
        {"class that cannot be registered or found", "titled", tooLong, 0, 1},
        {"window name too long for the system", overLong.c_str(), "OrviwinTestOverLongTitle", 0, 0},
        {"class name too long for the system", "titled", overLong, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Wine's own heap breaks when a class name this long goes through its
        // wide class calls, with no library in the program: not shown there.
        if (support::unicodeBuild() && c.className == tooLong) {
            continue;
        }
        // The recorders only append, so the record is emptied to count this row alone. The global
        // pointer stays good because the object itself is kept.
        record = {};
        jint handle = create(c.title != nullptr ? text(c.title) : nullptr,
                             c.className != "-" ? text(c.className) : nullptr);
        if (c.expected == 1) {
            EXPECT_NE(handle, 0);
            EXPECT_NE(handle, -1);
        } else {
            EXPECT_EQ(handle, c.expected);
        }
        EXPECT_EQ(record.registered.size(), c.registrations);
        EXPECT_EQ(record.created.size(), c.registrations);
        // The class must exist exactly in the rows that gave a window. Each row has a class name
        // of its own, so a match cannot come from an earlier row.
        if (c.className != "-") {
            EXPECT_EQ(classExists(c.className), c.expected == 1);
        }
        EXPECT_JNI_CLEAN(host);
    }
}

// The second registration fails because the name is taken, and createWindow must still go on to
// create the window from the existing class.
TEST_F(WindowExports, OneClassServesManyWindows) {
    jint first = create(text("first"), text("OrviwinTestShared"));
    jint second = create(text("second"), text("OrviwinTestShared"));
    EXPECT_NE(first, 0);
    EXPECT_NE(second, 0);
    EXPECT_NE(first, -1);
    EXPECT_NE(second, -1);
    EXPECT_NE(first, second);
    // Registered again on the second call; its failure changed nothing.
    ASSERT_EQ(record.registerResults.size(), 2u);
    EXPECT_NE(record.registerResults[0], 0);
    EXPECT_EQ(record.registerResults[1], 0);
}

TEST_F(WindowExports, TheClassOfTheLoadCanBeNamed) {
    jint handle = create(text("of the load"), text("ZEZADAZOD32"));
    ASSERT_NE(handle, 0);
    ASSERT_NE(handle, -1);
    // createWindow registers with a null instance, so a class that belongs to the library's own
    // module was there before this call.
    EXPECT_EQ(reinterpret_cast<HMODULE>(GetClassLongPtrA(fromJava(handle), GCLP_HMODULE)),
              support::library().handle());
}

// The answer is the state before the call, not success. The four calls cover each change: hidden
// to shown, shown to shown, shown to hidden, hidden to hidden.
TEST_F(WindowExports, ShowWindowAnswersWhetherTheWindowWasVisible) {
    jint handle = create(text("shown"), text("OrviwinTestShown"));
    ASSERT_NE(handle, 0);
    HWND window = fromJava(handle);
    EXPECT_FALSE(IsWindowVisible(window));
    EXPECT_EQ(show(handle, SW_SHOWNOACTIVATE), JNI_FALSE);
    EXPECT_TRUE(IsWindowVisible(window));
    EXPECT_EQ(show(handle, SW_SHOWNOACTIVATE), JNI_TRUE);
    EXPECT_EQ(show(handle, SW_HIDE), JNI_TRUE);
    EXPECT_FALSE(IsWindowVisible(window));
    EXPECT_EQ(show(handle, SW_HIDE), JNI_FALSE);
    // Four entries show that the calls which changed nothing were passed to the system too.
    ASSERT_EQ(record.shown.size(), 4u);
    EXPECT_EQ(record.shown[0], std::make_pair(window, int{SW_SHOWNOACTIVATE}));
    EXPECT_EQ(record.shown[3], std::make_pair(window, int{SW_HIDE}));

    destroy(handle);
    EXPECT_FALSE(IsWindow(window));
    EXPECT_EQ(record.destroyed, std::vector<HWND>{window});
}

// The library answers for zero by itself, and the empty log shows that it makes no JNI call on the
// way.
TEST_F(WindowExports, HandleZeroReachesNoSystemCall) {
    EXPECT_EQ(show(0, SW_SHOW), JNI_FALSE);
    destroy(0);
    EXPECT_TRUE(record.shown.empty());
    EXPECT_TRUE(record.destroyed.empty());
    EXPECT_TRUE(host.jniLog().empty());
}

TEST_F(WindowExports, HandlesReachTheSystemSignExtended) {
    // -5 stands for a handle whose low 32 bits have the top bit set; the
    // system gets it as the Java int widened, and refuses it.
    EXPECT_EQ(show(-5, SW_SHOW), JNI_FALSE);
    destroy(-5);
    ASSERT_EQ(record.shown.size(), 1u);
    // On a 64-bit build -5 arrives as 0xFFFFFFFFFFFFFFFB; widened without the sign it would be
    // 0x00000000FFFFFFFB.
    EXPECT_EQ(reinterpret_cast<intptr_t>(record.shown[0].first), intptr_t{-5});
    EXPECT_EQ(record.shown[0].second, SW_SHOW);
    ASSERT_EQ(record.destroyed.size(), 1u);
    EXPECT_EQ(reinterpret_cast<intptr_t>(record.destroyed[0]), intptr_t{-5});
}

TEST_F(WindowExports, NamesAreReleasedWhenAStructuredExceptionUnwindsTheCreation) {
    SKIP_ON_UNICODE_BUILD("counts the default build's GetStringUTFChars pins; the Unicode copy is made at the pin");
    // The title's bytes sit on a guard page: the first read of them, the
    // length check made before any system call, faults.
    // Both are long, so that both are the JVM's own bytes until given back.
    jstring title = text(std::string(1000, 't').c_str());
    jstring className = text(("OrviwinTestFault" + std::string(1000, 'c')).c_str());
    host.guardNextStringPin();
    DWORD code = 0;
    bool caught = host.call([&] {
        return jnihost::catchStructuredException(
            [&] { createWindow(host.env(), host.declaringClass(), title, className, 0, 0, 0, 0, 50, 50); }, &code);
    });
    EXPECT_TRUE(caught);
    EXPECT_EQ(code, DWORD{STATUS_GUARD_PAGE_VIOLATION});
    EXPECT_TRUE(record.registered.empty());
    std::vector<std::string> releases;
    for (const std::string& name : host.jniLog()) {
        if (name == "ReleaseStringUTFChars") {
            releases.push_back(name);
        }
    }
    EXPECT_EQ(releases.size(), 2u);
}

TEST_F(WindowExports, AFailedPinEndsThePinning) {
    SKIP_ON_UNICODE_BUILD("expects the default build's one GetStringUTFChars call");
    // After the JVM fails to give the title, an error may be pending: the class
    // name is not asked for, and nothing is registered or created.
    for (jnihost::Failure how : {jnihost::Failure::Pending, jnihost::Failure::NothingPending}) {
        // Only a long title is taken as the JVM's copy, the call that can fail.
        host.injectFailure(1, how);
        EXPECT_EQ(create(text(std::string(1000, 't').c_str()), text("OrviwinTestInjected")), -1);
        EXPECT_EQ(host.jniLog(), (std::vector<std::string>{"GetStringUTFLength", "GetStringUTFChars"}));
        EXPECT_TRUE(record.registered.empty());
        host.clearException();
        EXPECT_JNI_CLEAN(host);
    }
}

TEST_F(WindowExports, FaultInjectionSweep) {
    jnihost::SweepReport created = jnihost::sweep(host, [&](jnihost::Env& env) -> std::string {
        // A short class name is copied by region, which cannot fail; the long
        // title takes the JVM's copy, which can.
        jstring title = env.string(std::string(1000, 's'));
        jstring className = env.string(std::string("OrviwinTestSwept"));
        jint handle = env.call(
            [&] { return createWindow(env.env(), env.declaringClass(), title, className, 0, 0, 0, 0, 60, 40); });
        if (env.injectionHappened()) {
            return handle == -1 ? "" : "an injected failure gave " + std::to_string(handle) + ", not -1";
        }
        if (handle == 0 || handle == -1) {
            return "no window without an injected failure: " + std::to_string(handle);
        }
        DestroyWindow(fromJava(handle));
        return "";
    });
    EXPECT_SWEEP_CLEAN(created);
    EXPECT_EQ(created.points, 1);

    // Showing and destroying make no JNI call at all, so nothing can fail.
    jint handle = create(text("swept"), text("OrviwinTestSwept"));
    for (auto scenario : std::vector<std::function<std::string(jnihost::Env&)>>{
             [&](jnihost::Env& env) {
                 env.call([&] { return showWindow(env.env(), env.declaringClass(), handle, SW_SHOWNOACTIVATE); });
                 return std::string();
             },
             [&](jnihost::Env& env) {
                 env.call([&] { destroyWindow(env.env(), env.declaringClass(), handle); });
                 return std::string();
             }}) {
        jnihost::SweepReport report = jnihost::sweep(host, scenario);
        EXPECT_EQ(report.points, 0);
        EXPECT_TRUE(report.problems.empty()) << support::joined(report.problems);
    }
    EXPECT_FALSE(IsWindow(fromJava(handle)));
}

} // namespace
