// The Window exports: plain pop-up windows of a class the Java caller names.
// The library keeps no record of them and runs no message loop.
#include "bridge/bridge.h"
#include "bridge/guard.h"
#include "bridge/load.h"
#include "com_orvi_nalt_pemra_common_win32_Window.h"

namespace orviwin {
namespace {

// WS_POPUPWINDOW with WS_DLGFRAME: a title bar and a system menu. No
// WS_VISIBLE, so the window starts hidden.
constexpr DWORD windowStyle = WS_POPUP | WS_BORDER | WS_DLGFRAME | WS_SYSMENU;
static_assert(windowStyle == 0x80C80000);

} // namespace
} // namespace orviwin

using namespace orviwin;

JNIEXPORT jint JNICALL Java_com_orvi_nalt_pemra_common_win32_Window_createWindow(JNIEnv* env, jclass,
                                                                                 jstring windowName, jstring className,
                                                                                 jint, jint, jint x, jint y, jint width,
                                                                                 jint height) {
    jint result = -1;
    PinnedString name(env);
    PinnedString classChars(env);
    guarded(
        [&] {
            // 1. Both names, or nothing is registered or created.
            pinInOrder({{&name, windowName}, {&classChars, className}});
            if (!name.present() || !classChars.present()) {
                return;
            }
            // 2. A name the system would read cut short would give a window of
            // another class or title: refused as a creation the system refuses,
            // before anything reaches the system.
            if (!fitsSystemString(classChars.get()) || !fitsSystemString(name.get())) {
                result = 0;
                return;
            }
            // 3. Register the class. One registered by an earlier call makes
            // this fail; the creation below then uses that class.
            WNDCLASS windowClass = popUpWindowClass(classChars.get(), nullptr);
            RegisterClass(&windowClass);
            // 4. Create the window, hidden.
            HWND window = CreateWindowEx(0, classChars.get(), name.get(), windowStyle, x, y, width, height, nullptr,
                                         nullptr, nullptr, nullptr);
            result = handleToJava(window);
        },
        [&] {
            name.release();
            classChars.release();
        });
    return result;
}

JNIEXPORT jboolean JNICALL Java_com_orvi_nalt_pemra_common_win32_Window_showWindow(JNIEnv*, jclass, jint window,
                                                                                   jint showCommand) {
    if (window == 0) {
        return JNI_FALSE;
    }
    return boolToJava(ShowWindow(handleFromJava<HWND>(window), showCommand));
}

JNIEXPORT void JNICALL Java_com_orvi_nalt_pemra_common_win32_Window_destroyWindow(JNIEnv*, jclass, jint window) {
    if (window != 0) {
        DestroyWindow(handleFromJava<HWND>(window));
    }
}
