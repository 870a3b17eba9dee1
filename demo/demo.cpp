/*
 * Loads the DLL, runs the four family demos against it and turns the number of failed steps into
 * the exit code. The library and the JNI environment live in an inner block, so both are destroyed
 * before the window class is looked up a second time.
 */
#include "demo.h"

#include <cstdio>

void Demo::step(bool ok, const std::string& text) {
    std::printf("%s: %s\n", ok ? "ok" : "FAILED", text.c_str());
    // Flushed line by line, so the steps already printed survive a crash inside the DLL.
    std::fflush(stdout);
    if (!ok) {
        ++failures;
    }
}

int main() {
    const std::string dll = jnihost::Library::dllName();
    int failures = 0;
    {
        jnihost::Library library(dll.c_str());
        jnihost::Env host;
        Demo demo{library, host};
        demo.step(library.handle() != nullptr, dll + " loads");
        WNDCLASSA windowClass;
        demo.step(GetClassInfoA(nullptr, "ZEZADAZOD32", &windowClass) != 0, "its window class ZEZADAZOD32 exists");
        if (library.handle() != nullptr) {
            demoRegistry(demo);
            demoPipe(demo);
            demoSession(demo);
            demoShell(demo);
        }
        // `demo` ends with this block, and the check after it adds to the copy.
        failures = demo.failures;
    }
    WNDCLASSA windowClass;
    bool gone = GetClassInfoA(nullptr, "ZEZADAZOD32", &windowClass) == 0;
    std::printf("%s: %s unloads and its window class is gone\n", gone ? "ok" : "FAILED", dll.c_str());
    if (!gone) {
        ++failures;
    }
    std::printf("%s\n", failures == 0 ? "demo passed" : "demo FAILED");
    return failures == 0 ? 0 : 1;
}
