// The demo's steps for the shell family.
#include "demo.h"

#include <string>

void demoShell(Demo& demo) {
    auto createWindow = demo.find(&exports::Natives::createWindow);
    auto showWindow = demo.find(&exports::Natives::showWindow);
    auto destroyWindow = demo.find(&exports::Natives::destroyWindow);
    auto winCreateShortcut = demo.find(&exports::Natives::winCreateShortcut);
    jnihost::Env& host = demo.host;

    if (createWindow != nullptr && showWindow != nullptr && destroyWindow != nullptr) {
        jint window = host.call([&] {
            return createWindow(host.env(), host.declaringClass(), host.string(std::string("orviwin demo")),
                                host.string(std::string("OrviwinDemoWindow")), 0, 0, 120, 90, 320, 200);
        });
        // Window handles carry 32 significant bits even in a 64-bit process, so a jint can hold
        // one; going through intptr_t sign-extends it to pointer size.
        HWND hwnd = reinterpret_cast<HWND>(static_cast<intptr_t>(window));
        demo.step(window != 0 && window != -1 && !IsWindowVisible(hwnd),
                  "createWindow makes a hidden pop-up window, handle " + std::to_string(window));
        jboolean before = host.call([&] { return showWindow(host.env(), host.declaringClass(), window, SW_SHOW); });
        demo.step(before == JNI_FALSE && IsWindowVisible(hwnd), "showWindow shows it (it was hidden before)");
        // Windows lets only the thread that created a window destroy it, so creation and
        // destruction belong on the same thread.
        host.call([&] { destroyWindow(host.env(), host.declaringClass(), window); });
        demo.step(!IsWindow(hwnd), "destroyWindow destroys it");
    }

    if (winCreateShortcut != nullptr) {
        char directory[MAX_PATH] = {};
        GetTempPathA(MAX_PATH, directory);
        // GetTempPathA ends its result with a backslash, so the file name follows directly. The
        // system directory comes without one, hence the separator in `target`.
        const std::string path = std::string(directory) + "orviwin-demo.lnk";
        char system[MAX_PATH] = {};
        GetSystemDirectoryA(system, MAX_PATH);
        const std::string target = std::string(system) + "\\notepad.exe";
        // A shortcut left by an earlier run would make the existence check below pass even if
        // nothing were written.
        DeleteFileA(path.c_str());
        jint result = host.call([&] {
            return winCreateShortcut(host.env(), host.declaringClass(), host.string(target),
                                     host.string(std::string("readme.txt")), host.string(path),
                                     host.string(std::string("orviwin demo shortcut")), host.string(std::string(system)),
                                     SW_SHOWNORMAL);
        });
        // The file's existence decides the step; the native's result is only printed.
        const bool written = GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
        demo.step(written, "winCreateShortcut writes " + path + " to " + target + " (last-error value " +
                               std::to_string(result) + ")");
        DeleteFileA(path.c_str());
    }
}
