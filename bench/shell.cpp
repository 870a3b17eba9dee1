// Shell rows: a pop-up window created and destroyed, and a shortcut file
// written through the shell's link object.
#include "bench.h"

#include <objbase.h>
#include <shlobj.h>

#include <string>

namespace bench {
namespace {

const char* const windowClassName = "OrviwinBenchWindow";
const char* const windowTitle = "orviwin benchmark";
constexpr DWORD popupStyle = WS_POPUP | WS_BORDER | WS_DLGFRAME | WS_SYSMENU;

const char* const shortcutTarget = "C:\\windows\\system32\\notepad.exe";
const char* const shortcutArguments = "/benchmark";
const char* const shortcutDescription = "orviwin benchmark shortcut";
const char* const shortcutDirectory = "C:\\windows";

volatile LONG sink;

// The calls createWindow makes: its class registered (again), the pop-up created.
HWND makePopUp(const char* className, const char* title) {
    WNDCLASSA record = {};
    record.style = CS_VREDRAW | CS_HREDRAW | CS_NOCLOSE | CS_GLOBALCLASS;
    record.lpfnWndProc = DefWindowProcA;
    record.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<uintptr_t>(COLOR_SCROLLBAR + 1));
    record.lpszClassName = className;
    RegisterClassA(&record);
    return CreateWindowExA(0, className, title, popupStyle, 10, 10, 200, 100, nullptr, nullptr, nullptr, nullptr);
}

// The calls winCreateShortcut makes: COM up, the link filled and saved, COM down.
DWORD writeLink(const char* target, const char* arguments, const char* file, const char* description,
                const char* directory) {
    HRESULT initialised = CoInitialize(nullptr);
    IShellLinkA* link = nullptr;
    HRESULT created = CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkA,
                                       reinterpret_cast<void**>(&link));
    DWORD result = GetLastError();
    if (SUCCEEDED(created)) {
        link->SetPath(target);
        link->SetArguments(arguments);
        link->SetDescription(description);
        link->SetShowCmd(SW_SHOWNORMAL);
        link->SetWorkingDirectory(directory);
        IPersistFile* persist = nullptr;
        if (SUCCEEDED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&persist)))) {
            WCHAR wide[MAX_PATH];
            MultiByteToWideChar(CP_ACP, 0, file, -1, wide, MAX_PATH);
            if (FAILED(persist->Save(wide, TRUE))) {
                result = GetLastError();
            }
            persist->Release();
        }
        link->Release();
    }
    if (SUCCEEDED(initialised)) {
        CoUninitialize();
    }
    return result;
}

void windowRow(Context& c, jnihost::Env& host, JNIEnv* e, jclass cls) {
    Row& row = c.add("shell", "createWindow+destroyWindow");
    auto createWindow = c.find(row, &exports::Natives::createWindow);
    auto destroyWindow = c.find(row, &exports::Natives::destroyWindow);
    if (createWindow == nullptr || destroyWindow == nullptr) {
        return;
    }
    auto raw = [&] {
        HWND window = makePopUp(windowClassName, windowTitle);
        if (window != nullptr) {
            DestroyWindow(window);
        }
        return window != nullptr;
    };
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
            const char* titleChars = e->GetStringUTFChars(title, nullptr);
            const char* classChars = e->GetStringUTFChars(className, nullptr);
            e->ReleaseStringUTFChars(title, titleChars);
            e->ReleaseStringUTFChars(className, classChars);
        });
    };
    // destroyWindow makes no JNI call: its host part is the call frame.
    auto replay = [&] {
        replayCreate();
        host.call([] {});
    };
    jint made = 0;
    c.checkReplay(
        row, [&] { made = host.call([&] { return createWindow(e, cls, title, className, 0, 0, 10, 10, 200, 100); }); },
        replayCreate);
    if (made == 0) {
        row.notes.push_back("createWindow made no window");
    }
    host.call([&] { destroyWindow(e, cls, made); });
    auto byHand = [&] {
        HWND window = host.call([&] {
            const char* titleChars = e->GetStringUTFChars(title, nullptr);
            const char* classChars = e->GetStringUTFChars(className, nullptr);
            HWND made = makePopUp(classChars, titleChars);
            e->ReleaseStringUTFChars(title, titleChars);
            e->ReleaseStringUTFChars(className, classChars);
            return made;
        });
        host.call([&] {
            if (window != nullptr) {
                DestroyWindow(window);
            }
        });
    };
    c.measure(row, raw, exported, replay, byHand);
}

void shortcutRow(Context& c, jnihost::Env& host, JNIEnv* e, jclass cls) {
    Row& row = c.add("shell", "winCreateShortcut");
    auto winCreateShortcut = c.find(row, &exports::Natives::winCreateShortcut);
    if (winCreateShortcut == nullptr) {
        return;
    }
    char temp[MAX_PATH] = {};
    GetTempPathA(MAX_PATH, temp);
    const std::string file = std::string(temp) + "orviwin-bench.lnk";
    const char* filePath = file.c_str();

    auto raw = [&] {
        sink = static_cast<LONG>(
            writeLink(shortcutTarget, shortcutArguments, filePath, shortcutDescription, shortcutDirectory));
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
    jstring strings[] = {target, arguments, path, description, directory};
    const char* chars[5] = {};
    auto pinAll = [&] {
        for (int i = 0; i < 5; ++i) {
            chars[i] = e->GetStringUTFChars(strings[i], nullptr);
        }
    };
    auto releaseAll = [&] {
        for (int i = 0; i < 5; ++i) {
            e->ReleaseStringUTFChars(strings[i], chars[i]);
        }
    };
    auto replay = [&] {
        host.call([&] {
            pinAll();
            releaseAll();
        });
    };
    // The same, with the pinned characters handed to the link.
    auto byHand = [&] {
        host.call([&] {
            pinAll();
            DWORD result = writeLink(chars[0], chars[1], chars[2], chars[3], chars[4]);
            releaseAll();
            sink = static_cast<LONG>(result);
        });
    };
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

void shellRows(Context& c) {
    jnihost::Env& host = *c.env;
    windowRow(c, host, host.env(), host.declaringClass());
    shortcutRow(c, host, host.env(), host.declaringClass());
}

} // namespace bench
