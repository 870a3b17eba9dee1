// Shell rows: a pop-up window created and destroyed, and a shortcut file
// written through the shell's link object, for either build.
#include "builds.h"

#include <string>

namespace bench {
namespace {

// Passed to the export as well as to the raw calls, and used once more to unregister the class at
// the end of the row.
const char* const windowClassName = "OrviwinBenchWindow";
const char* const windowTitle = "orviwin benchmark";
constexpr DWORD popupStyle = WS_POPUP | WS_BORDER | WS_DLGFRAME | WS_SYSMENU;

const char* const shortcutTarget = "C:\\windows\\system32\\notepad.exe";
const char* const shortcutArguments = "/benchmark";
const char* const shortcutDescription = "orviwin benchmark shortcut";
const char* const shortcutDirectory = "C:\\windows";

// Holds the outcome of the shortcut calls; the volatile store obliges the compiler to keep it.
volatile LONG sink;

// The calls createWindow makes: its class registered (again), the pop-up created.
template <class T>
HWND makePopUp(const typename T::Char* className, const typename T::Char* title) {
    // From the second run on the class exists and registering it fails. The result is ignored on
    // purpose, since the window is then created from the class already registered.
    registerClass(popUpClass<T>(className, nullptr));
    return createWindow(className, title, popupStyle);
}

// The calls winCreateShortcut makes: COM up, the link filled and saved, COM down.
template <class T>
DWORD writeLink(const typename T::Char* target, const typename T::Char* arguments, const typename T::Char* file,
                const typename T::Char* description, const typename T::Char* directory) {
    // CoInitialize also succeeds, with S_FALSE, when COM is already up on this thread, and that
    // success has to be balanced too. A failed call must not be, which is why the HRESULT is kept
    // for the end.
    HRESULT initialised = CoInitialize(nullptr);
    typename T::ShellLink* link = nullptr;
    HRESULT created = CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, T::shellLinkId(),
                                       reinterpret_cast<void**>(&link));
    // Taken at once, before later calls can change the last error, and replaced if Save fails. The
    // return value is a last-error code and not an HRESULT, and its use here is to feed sink.
    DWORD result = GetLastError();
    if (SUCCEEDED(created)) {
        link->SetPath(target);
        link->SetArguments(arguments);
        link->SetDescription(description);
        link->SetShowCmd(SW_SHOWNORMAL);
        link->SetWorkingDirectory(directory);
        IPersistFile* persist = nullptr;
        // The link object fills in the shortcut, but saving goes through its IPersistFile
        // interface, which holds a reference of its own and needs its own Release.
        if (SUCCEEDED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&persist)))) {
            // Save takes a UTF-16 name in either build, so saveName gets a buffer to work with.
            WCHAR wide[MAX_PATH];
            if (FAILED(persist->Save(saveName(file, wide), TRUE))) {
                result = GetLastError();
            }
            persist->Release();
        }
        // Both interfaces must be released before CoUninitialize, which may unload the server
        // behind them.
        link->Release();
    }
    if (SUCCEEDED(initialised)) {
        CoUninitialize();
    }
    return result;
}

// Measures creation and destruction as a pair, so no windows pile up during the timing. It first
// tries the raw calls and gives up with a status when they cannot make a window.
template <class T>
void windowRow(Context& c, jnihost::Env& host, JNIEnv* e, jclass cls) {
    using Pinned = typename T::Pinned;
    Row& row = c.add("shell", "createWindow+destroyWindow");
    // These locals hide the bench function createWindow, so the native side of this row goes
    // through makePopUp.
    auto createWindow = c.find(row, &exports::Natives::createWindow);
    auto destroyWindow = c.find(row, &exports::Natives::destroyWindow);
    if (createWindow == nullptr || destroyWindow == nullptr) {
        return;
    }
    const auto rawClass = T::text(windowClassName);
    const auto rawTitle = T::text(windowTitle);
    auto raw = [&] {
        HWND window = makePopUp<T>(rawClass.c_str(), rawTitle.c_str());
        if (window != nullptr) {
            DestroyWindow(window);
        }
        return window != nullptr;
    };
    // Asked with no buffer, GetEnvironmentVariableA returns the size needed, or 0 for an unset
    // variable, which tells a missing display from other failures.
    if (!raw()) {
        row.status = GetEnvironmentVariableA("DISPLAY", nullptr, 0) == 0 ? "no display (DISPLAY not set)"
                                                                          : "no window could be created";
        return;
    }
    jstring title = host.string(std::string(windowTitle));
    jstring className = host.string(std::string(windowClassName));
    auto exported = [&] {
        jint window = host.call([&] { return createWindow(e, cls, title, className, 0, 0, 10, 10, 200, 100); });
        host.call([&] { destroyWindow(e, cls, window); });
        return window;
    };
    auto replayCreate = [&] {
        host.call([&] {
            // Both strings are pinned before either is given back, title first. byHand must keep
            // this order even though makePopUp takes the class name first.
            Pinned titleChars(e, title, false);
            Pinned classChars(e, className, false);
            titleChars.release();
            classChars.release();
        });
    };
    // destroyWindow makes no JNI call: its host part is the call frame.
    auto replay = [&] {
        replayCreate();
        host.call([] {});
    };
    jint made = 0;
    // Creation is checked by itself because the host keeps the log of its last call: after the
    // full pair that would be destroyWindow's, which has no JNI calls to compare.
    c.checkReplay(
        row, [&] { made = host.call([&] { return createWindow(e, cls, title, className, 0, 0, 10, 10, 200, 100); }); },
        replayCreate);
    if (made == 0) {
        row.notes.push_back("createWindow made no window");
    }
    // The checked call created a window without destroying it, so it is removed here, before the
    // timing starts.
    host.call([&] { destroyWindow(e, cls, made); });
    auto byHand = [&] {
        // The handle is returned out of the first host call so that the second can destroy the
        // window, giving two call frames as in exported.
        HWND window = host.call([&] {
            Pinned titleChars(e, title);
            Pinned classChars(e, className);
            HWND made = makePopUp<T>(classChars.get(), titleChars.get());
            titleChars.release();
            classChars.release();
            return made;
        });
        host.call([&] {
            if (window != nullptr) {
                DestroyWindow(window);
            }
        });
    };
    c.measure(row, raw, exported, replay, byHand);
    // The next build registers its class afresh, with its own window procedure.
    UnregisterClassA(windowClassName, nullptr);
}

// Writes the same .lnk file in the temporary directory from every side, so each run after the
// first overwrites an existing file. The file is deleted before the first check and again at the
// end.
template <class T>
void shortcutRow(Context& c, jnihost::Env& host, JNIEnv* e, jclass cls) {
    using Pinned = typename T::Pinned;
    Row& row = c.add("shell", "winCreateShortcut");
    auto winCreateShortcut = c.find(row, &exports::Natives::winCreateShortcut);
    if (winCreateShortcut == nullptr) {
        return;
    }
    char temp[MAX_PATH] = {};
    GetTempPathA(MAX_PATH, temp);
    // GetTempPathA returns a path ending in a backslash, so the name is appended directly.
    const std::string file = std::string(temp) + "orviwin-bench.lnk";
    // Points into file, which must therefore stay alive and unchanged until the last delete.
    const char* filePath = file.c_str();

    const auto rawTarget = T::text(shortcutTarget);
    const auto rawArguments = T::text(shortcutArguments);
    const auto rawFile = T::text(filePath);
    const auto rawDescription = T::text(shortcutDescription);
    const auto rawDirectory = T::text(shortcutDirectory);
    auto raw = [&] {
        sink = static_cast<LONG>(writeLink<T>(rawTarget.c_str(), rawArguments.c_str(), rawFile.c_str(),
                                              rawDescription.c_str(), rawDirectory.c_str()));
    };
    jstring target = host.string(std::string(shortcutTarget));
    jstring arguments = host.string(std::string(shortcutArguments));
    jstring path = host.string(file);
    jstring description = host.string(std::string(shortcutDescription));
    jstring directory = host.string(std::string(shortcutDirectory));
    auto exported = [&] {
        return host.call(
            [&] { return winCreateShortcut(e, cls, target, arguments, path, description, directory, SW_SHOWNORMAL); });
    };
    // The five strings pinned in argument order, given back after the save.
    auto withPinned = [&](bool keep, auto work) {
        // Declaration order is pinning order. The explicit loop then releases in that same order,
        // whereas leaving it to the end of the scope would go through the five in reverse.
        Pinned a(e, target, keep), b(e, arguments, keep), p(e, path, keep), d(e, description, keep),
            w(e, directory, keep);
        work(a.get(), b.get(), p.get(), d.get(), w.get());
        for (Pinned* pinned : {&a, &b, &p, &d, &w}) {
            pinned->release();
        }
    };
    auto replay = [&] { host.call([&] { withPinned(false, [](auto...) {}); }); };
    // The same, with the pinned characters handed to the link.
    auto byHand = [&] {
        host.call([&] {
            // The characters arrive as target, arguments, file, description and directory, which
            // is the parameter order of writeLink. Changing one order means changing the other.
            withPinned(true, [](auto... chars) { sink = static_cast<LONG>(writeLink<T>(chars...)); });
        });
    };
    // A file left by an earlier run would make the test below pass even if the export wrote
    // nothing.
    DeleteFileA(filePath);
    exported();
    if (GetFileAttributesA(filePath) == INVALID_FILE_ATTRIBUTES) {
        row.notes.push_back("winCreateShortcut wrote no file");
    }
    c.checkReplay(row, exported, replay);
    c.checkReplay(row, exported, byHand);
    c.measure(row, raw, exported, replay, byHand);
    DeleteFileA(filePath);
}

} // namespace

// The rows do not depend on each other: without a display the window row stops early and the
// shortcut is still measured.
template <class T>
void shellRows(Context& c) {
    jnihost::Env& host = *c.env;
    windowRow<T>(c, host, host.env(), host.declaringClass());
    shortcutRow<T>(c, host, host.env(), host.declaringClass());
}

// One instantiation per build, named here for the linker.
template void shellRows<AnsiBuild>(Context&);
template void shellRows<WideBuild>(Context&);

} // namespace bench
