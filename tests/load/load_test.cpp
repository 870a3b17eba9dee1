// Loading and unloading the DLL: its window class, its terminal-services
// entry, and what thread notifications leave alone.
#include "jnihost.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <string>

namespace {

// Must be spelled as the DLL registers it, because every check below finds the class by this name.
const char* const className = "ZEZADAZOD32";

// The atom of the class as the module registered it, or 0.
ATOM classAtom(HINSTANCE instance, WNDCLASSEXA* out = nullptr) {
    // The structure starts zeroed with only its size set, which the system requires before it
    // fills the rest.
    WNDCLASSEXA info = {};
    info.cbSize = sizeof info;
    // The answer is kept as an atom and not just as true or false, so that a test can tell its own
    // class from another of the same name.
    ATOM atom = static_cast<ATOM>(GetClassInfoExA(instance, className, &info));
    if (out != nullptr) {
        *out = info;
    }
    return atom;
}

std::string lower(std::string text) {
    for (char& c : text) {
        // Passing a negative char to tolower is undefined, so each one goes through unsigned char
        // first.
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return text;
}

TEST(Load, RegistersTheClassAtLoadAndRemovesItAtUnload) {
    // Repeated in one process, so that a class left behind by one unload would disturb the next
    // cycle.
    for (int cycle = 0; cycle < 25; ++cycle) {
        // Declared outside the block because the handle's value is still needed for a lookup after
        // the library object has unloaded the DLL.
        HINSTANCE module;
        {
            jnihost::Library library;
            module = library.handle();
            ASSERT_NE(module, nullptr);
            WNDCLASSEXA info;
            ASSERT_NE(classAtom(module, &info), 0) << "cycle " << cycle;
            EXPECT_EQ(info.style, UINT{0x4203});
            EXPECT_EQ(info.hInstance, module);
            EXPECT_EQ(info.hbrBackground, reinterpret_cast<HBRUSH>(1));
            EXPECT_EQ(info.cbClsExtra, 0);
            EXPECT_EQ(info.cbWndExtra, 0);
            EXPECT_EQ(info.lpszMenuName, nullptr);
            // Global: found whatever instance the caller names.
            EXPECT_NE(classAtom(nullptr), 0);
        }
        // The block's end has unloaded the DLL, so neither lookup may find the class. The stale
        // handle serves only as a value to search by.
        EXPECT_EQ(classAtom(nullptr), 0) << "cycle " << cycle;
        EXPECT_EQ(classAtom(module), 0) << "cycle " << cycle;
    }
}

TEST(Load, AnExistingGlobalClassOfTheNameIsLeftAlone) {
    HINSTANCE self = GetModuleHandleA(nullptr);
    WNDCLASSA own = {};
    // The global style puts this class where the library's own registration of the name collides
    // with it.
    own.style = CS_GLOBALCLASS;
    own.lpfnWndProc = DefWindowProcA;
    own.hInstance = self;
    own.lpszClassName = className;
    ATOM ownAtom = RegisterClassA(&own);
    ASSERT_NE(ownAtom, 0);
    {
        jnihost::Library library;
        // The DLL must still load although the name is already taken.
        ASSERT_NE(library.handle(), nullptr);
        WNDCLASSEXA info;
        EXPECT_EQ(classAtom(nullptr, &info), ownAtom);
        EXPECT_EQ(info.style, own.style); // ours, not the library's
    }
    WNDCLASSEXA info;
    // Asked again after the unload, which must not have removed a class that the DLL did not
    // register.
    EXPECT_EQ(classAtom(nullptr, &info), ownAtom);
    EXPECT_EQ(info.style, own.style);
    // Frees the name for the tests that follow, and success shows the class was still registered.
    EXPECT_TRUE(UnregisterClassA(className, self));
}

// A thread that ends at once is enough to send the DLL one attach and one detach notification.
DWORD WINAPI idle(LPVOID) { return 0; }

TEST(Load, ThreadNotificationsRegisterAndRemoveNothing) {
    jnihost::Library library;
    ASSERT_NE(library.handle(), nullptr);
    ATOM atom = classAtom(library.handle());
    ASSERT_NE(atom, 0);
    for (int i = 0; i < 4; ++i) {
        HANDLE thread = CreateThread(nullptr, 0, idle, nullptr, 0, nullptr);
        ASSERT_NE(thread, nullptr);
        // Waiting for the thread to end ensures its detach notification has been delivered before
        // the class is looked up.
        WaitForSingleObject(thread, INFINITE);
        CloseHandle(thread);
    }
    EXPECT_EQ(classAtom(library.handle()), atom);
}

TEST(Load, TheTerminalServicesLibraryComesFromTheSystemDirectoryOnly) {
    // A wtsapi32.dll in the current directory must never be loaded.
    char cwd[MAX_PATH];
    ASSERT_NE(GetCurrentDirectoryA(MAX_PATH, cwd), 0u);
    char exe[MAX_PATH];
    ASSERT_NE(GetModuleFileNameA(nullptr, exe, MAX_PATH), 0u);
    std::string bin(exe);
    // Cuts the program's name off its path, leaving the directory without a trailing backslash.
    bin.resize(bin.find_last_of('\\'));
    const std::string decoyDir = bin + "\\decoy";
    // The decoy has to be in the current directory, which an ordinary search by bare name can
    // reach.
    ASSERT_TRUE(SetCurrentDirectoryA(decoyDir.c_str()));
    // Cleared first, so that a value left from before cannot pass for a load of the decoy.
    SetEnvironmentVariableA("ORVIWIN_DECOY_LOADED", nullptr);
    {
        // The library is named by its full path because the current directory is now the decoy's.
        jnihost::Library library((bin + "\\" + jnihost::Library::dllName()).c_str());
        ASSERT_NE(library.handle(), nullptr);
        char loaded[8] = {};
        EXPECT_EQ(GetEnvironmentVariableA("ORVIWIN_DECOY_LOADED", loaded, sizeof loaded), 0u) << loaded;
        HMODULE wtsapi = GetModuleHandleA("wtsapi32.dll");
        // The system library may not be in the process at all, and then only the decoy's variable
        // is checked.
        if (wtsapi != nullptr) {
            char path[MAX_PATH] = {};
            GetModuleFileNameA(wtsapi, path, MAX_PATH);
            char system[MAX_PATH] = {};
            GetSystemDirectoryA(system, MAX_PATH);
            char wow64[MAX_PATH] = {};
            // A 32-bit process on 64-bit Windows can see its system directory under either name,
            // so both are accepted. The buffer stays empty where there is no such directory.
            GetSystemWow64DirectoryA(wow64, MAX_PATH);
            std::string where = lower(path);
            // Searching backwards from position 0 is a test for a prefix. The added backslash
            // keeps a directory such as system32old from matching.
            EXPECT_TRUE(where.rfind(lower(system) + "\\", 0) == 0 ||
                        (wow64[0] != '\0' && where.rfind(lower(wow64) + "\\", 0) == 0))
                << path;
        }
    }
    // The directory belongs to the whole process, so later tests need the old one back.
    SetCurrentDirectoryA(cwd);
}

// Last: the class of an unload with an open window outlives the module.
TEST(Load, UnloadingWithAWindowOfTheClassOpenCompletes) {
    HINSTANCE module;
    HWND window;
    {
        jnihost::Library library;
        module = library.handle();
        ASSERT_NE(module, nullptr);
        // No instance is given, which works because the class is global. The window stays open
        // past the block, and Windows refuses to unregister a class that still has windows.
        window = CreateWindowExA(0, className, "open", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(window, nullptr) << "no window: is DISPLAY set?";
    }
    // The unregistration failed quietly; the window still works.
    EXPECT_TRUE(IsWindow(window));
    // Destroying the window sends messages to its procedure, which must therefore still be
    // callable with the DLL gone.
    EXPECT_TRUE(DestroyWindow(window));
    // Only now, with no window left, can the class be removed, under the handle value it was
    // registered with.
    UnregisterClassA(className, module);
    EXPECT_EQ(classAtom(nullptr), 0);
}

} // namespace
