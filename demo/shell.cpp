#include "demo.h"

#include "com_orvi_nalt_pemra_common_win32_Win32File.h"
#include "com_orvi_nalt_pemra_common_win32_Window.h"

#include <string>

namespace {
const char* const windowClass = "com/orvi/nalt/pemra/common/win32/Window";
const char* const fileClass = "com/orvi/nalt/pemra/common/win32/Win32File";
} // namespace

void demoShell(Demo& demo) {
    auto createWindow = demo.find<decltype(Java_com_orvi_nalt_pemra_common_win32_Window_createWindow)>(
        windowClass, "createWindow", 40);
    auto showWindow =
        demo.find<decltype(Java_com_orvi_nalt_pemra_common_win32_Window_showWindow)>(windowClass, "showWindow", 16);
    auto destroyWindow = demo.find<decltype(Java_com_orvi_nalt_pemra_common_win32_Window_destroyWindow)>(
        windowClass, "destroyWindow", 12);
    auto winCreateShortcut = demo.find<decltype(Java_com_orvi_nalt_pemra_common_win32_Win32File_winCreateShortcut)>(
        fileClass, "winCreateShortcut", 32);
    jnihost::Env& host = demo.host;

    if (createWindow != nullptr && showWindow != nullptr && destroyWindow != nullptr) {
        jint window = host.call([&] {
            return createWindow(host.env(), host.declaringClass(), host.string(std::string("orviwin demo")),
                                host.string(std::string("OrviwinDemoWindow")), 0, 0, 120, 90, 320, 200);
        });
        HWND hwnd = reinterpret_cast<HWND>(static_cast<intptr_t>(window));
        demo.step(window != 0 && window != -1 && !IsWindowVisible(hwnd),
                  "createWindow makes a hidden pop-up window, handle " + std::to_string(window));
        jboolean before = host.call([&] { return showWindow(host.env(), host.declaringClass(), window, SW_SHOW); });
        demo.step(before == JNI_FALSE && IsWindowVisible(hwnd), "showWindow shows it (it was hidden before)");
        host.call([&] { destroyWindow(host.env(), host.declaringClass(), window); });
        demo.step(!IsWindow(hwnd), "destroyWindow destroys it");
    }

    if (winCreateShortcut != nullptr) {
        char directory[MAX_PATH] = {};
        GetTempPathA(MAX_PATH, directory);
        const std::string path = std::string(directory) + "orviwin-demo.lnk";
        char system[MAX_PATH] = {};
        GetSystemDirectoryA(system, MAX_PATH);
        const std::string target = std::string(system) + "\\notepad.exe";
        DeleteFileA(path.c_str());
        jint result = host.call([&] {
            return winCreateShortcut(host.env(), host.declaringClass(), host.string(target),
                                     host.string(std::string("readme.txt")), host.string(path),
                                     host.string(std::string("orviwin demo shortcut")), host.string(std::string(system)),
                                     SW_SHOWNORMAL);
        });
        const bool written = GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
        demo.step(written, "winCreateShortcut writes " + path + " to " + target + " (last-error value " +
                               std::to_string(result) + ")");
        DeleteFileA(path.c_str());
    }
}
