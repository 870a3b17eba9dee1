// Long runs: 1,000 load and unload cycles of the DLL, then more than 100,000
// calls of each family. After a warm-up a baseline is taken; at the end the
// live handles by type, the windows, the open keys and the memory must be back
// within a small fixed bound of it.
#include "answers.h"
#include "figures.h"
#include "pipes.h"

#include <cstdio>
#include <functional>

namespace {

using robust::currentUser;

// Bounds of the comparison with the baseline: a few handles that the system
// may open for itself, and a coarse memory figure (a leak of a dozen bytes a
// call over the 400,000 calls shows above it).
constexpr size_t handleSlack = 2;
constexpr size_t memorySlack = 4u << 20;
constexpr int familyCalls = 100000;
constexpr int warmUpCalls = 500;
constexpr int extraCalls = 100;

void report(const char* what, const robust::Figures& before, const robust::Figures& after, DWORD ms) {
    std::printf("%s (%lu ms)\n  baseline: %s\n  after:    %s\n", what, static_cast<unsigned long>(ms),
                before.text().c_str(), after.text().c_str());
}

ATOM loadTimeClass(HINSTANCE instance) {
    WNDCLASSEXA info = {};
    info.cbSize = sizeof info;
    return static_cast<ATOM>(GetClassInfoExA(instance, "ZEZADAZOD32", &info));
}

#if defined(__aarch64__)
// What load_cycles.exe reports for 1,000 cycles of the DLL in a process of its
// own, in KiB; 0xFFFFFFFF when it could not run them.
DWORD keptByCycles(const char* dll) {
    std::string command = std::string("load_cycles.exe ") + dll;
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    if (!CreateProcessA(nullptr, &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process)) {
        return 0xFFFFFFFFu;
    }
    CloseHandle(process.hThread);
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = 0xFFFFFFFFu;
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hProcess);
    return code;
}
#endif

// Runs first: no other test of this process may have loaded the DLL yet.
TEST(LoadSoak, AThousandLoadAndUnloadCycles) {
    const std::string name = jnihost::Library::dllName();
    ASSERT_EQ(GetModuleHandleA(name.c_str()), nullptr) << "the DLL is loaded already";
    int classless = 0;
    auto cycle = [&] {
        HMODULE module = LoadLibraryA(name.c_str());
        if (module == nullptr) {
            ++classless;
            return;
        }
        const bool registered = loadTimeClass(module) != 0;
        FreeLibrary(module);
        // The class goes with the module; no module of that name is left.
        if (!registered || loadTimeClass(module) != 0 || loadTimeClass(nullptr) != 0 ||
            GetModuleHandleA(name.c_str()) != nullptr) {
            ++classless;
        }
    };
    for (int i = 0; i < 20; ++i) {
        cycle();
    }
    const robust::Figures before = robust::Figures::now();
    const DWORD start = GetTickCount();
    for (int i = 0; i < 1000; ++i) {
        cycle();
    }
    const DWORD ms = GetTickCount() - start;
    const robust::Figures after = robust::Figures::now();
    report("1000 load and unload cycles", before, after, ms);
    EXPECT_EQ(classless, 0) << "cycles whose class was not registered at load or not removed at unload";
    size_t slack = memorySlack;
#if defined(__aarch64__)
    // arm64 Wine keeps memory of every load and unload, some 50 KiB of an
    // empty DLL and more for each imported DLL: the same cycles of a DLL with
    // the library's imports and no code (the benchmark's), in a fresh process,
    // set the bound, so that what is measured is the library's own share.
    const DWORD kept = keptByCycles("stripped\\orviwin_bench_imports_default.dll");
    ASSERT_NE(kept, 0xFFFFFFFFu) << "load_cycles.exe could not cycle the imports DLL";
    std::printf("  1000 cycles of a DLL with only its imports keep %lu KiB\n", static_cast<unsigned long>(kept));
    slack += static_cast<size_t>(kept) * 1024;
#endif
    EXPECT_EQ(robust::comparedTo(before, after, handleSlack, slack), "");
}

// One JNIEnv, arguments made once, every call checked.
class Soak : public ::testing::Test {
protected:
    void SetUp() override {
        path = str(scratch.path());
        key = str(scratch.sub("k"));
        textName = str("s");
        numberName = str("n");
        bytesName = str("b");
        missingName = str("missing");
        text = str("soaked text");
        number = host.integer(1234567);
        bytes = host.byteArray({1, 2, 3, 4, 5, 6, 7, 8});
        pipeName = str(support::uniquePipe("soak"));
        message = host.byteArray({'p', 'i', 'n', 'g'});
        buffer = host.byteArray(std::vector<uint8_t>(16));
        variable = str("ORVIWIN_SOAK");
        missingVariable = str("ORVIWIN_SOAK_MISSING");
        title = str("soak");
        className = str("OrviwinSoak");
        SetEnvironmentVariableA("ORVIWIN_SOAK", "value");
        linkTarget = str("C:\\windows\\notepad.exe");
        linkFile = str(links + "soak.lnk");
        empty = str("");
    }
    void TearDown() override { RemoveDirectoryA(links.c_str()); }

    template <class F>
    auto call(F&& f) -> decltype(f()) {
        ++calls;
        struct Check {
            Soak* s;
            ~Check() {
                if (!s->host.violations().empty() || s->host.outstandingPins() != 0) {
                    s->fail("accounting: " + support::joined(s->host.violations()));
                    s->host.clearViolations();
                }
            }
        } check{this};
        return host.call(f);
    }

    void fail(const std::string& what) {
        if (problems.size() < 20) {
            problems.push_back(what);
        }
    }
    void expect(bool right, const char* what) {
        if (!right) {
            fail(what);
        }
    }
    std::string raised() { return robust::raisedBy(host); }

    void registryRound() {
        expect(call([&] { return api.keyCreate(env(), cls(), currentUser, key); }) == 0, "keyCreate");
        call([&] { api.keySetValue(env(), cls(), currentUser, key, textName, REG_SZ, text, JNI_FALSE); });
        call([&] { api.keySetValue(env(), cls(), currentUser, key, numberName, REG_DWORD, number, JNI_FALSE); });
        call([&] { api.keySetValue(env(), cls(), currentUser, key, bytesName, REG_BINARY, bytes, JNI_FALSE); });
        expect(raised().empty(), "keySetValue raised");
        jobject got = call([&] { return api.keyGetValue(env(), cls(), currentUser, key, textName); });
        expect(got != nullptr && host.utf8(static_cast<jstring>(got)) == "soaked text", "keyGetValue of text");
        got = call([&] { return api.keyGetValue(env(), cls(), currentUser, key, numberName); });
        expect(got != nullptr && host.intValue(got) == 1234567, "keyGetValue of a number");
        got = call([&] { return api.keyGetValue(env(), cls(), currentUser, key, bytesName); });
        expect(got != nullptr && host.bytes(static_cast<jbyteArray>(got)).size() == 8, "keyGetValue of bytes");
        expect(call([&] { return api.keyGetValueType(env(), cls(), currentUser, key, numberName); }) == REG_DWORD,
               "keyGetValueType");
        expect(call([&] { return api.keyHasValue(env(), cls(), currentUser, key, textName); }) == JNI_TRUE, "keyHasValue");
        expect(call([&] { return api.keyHasValues(env(), cls(), currentUser, key); }) == JNI_TRUE, "keyHasValues");
        expect(call([&] { return api.keyHasSubKeys(env(), cls(), currentUser, path); }) == JNI_TRUE, "keyHasSubKeys");
        expect(call([&] { return api.keyExists(env(), cls(), currentUser, key); }) == JNI_TRUE, "keyExists");
        expect(raised().empty(), "a read raised");
        call([&] { api.keyDeleteValue(env(), cls(), currentUser, key, textName, JNI_FALSE); });
        // A failure path: the deleted value cannot be read.
        expect(call([&] { return api.keyGetValue(env(), cls(), currentUser, key, textName); }) == nullptr &&
                   raised() == "Error retreiving registry value",
               "keyGetValue of a deleted value");
        expect(call([&] { return api.keyDelete(env(), cls(), currentUser, key, JNI_FALSE); }) == 0, "keyDelete");
        expect(raised().empty(), "keyDelete raised");
    }

    void pipeRound() {
        jint server = call([&] { return api.createNamedPipe(env(), cls(), pipeName, robust::pipeDuplex, 1, 512, 512, 100); });
        jint client = call([&] { return api.createFile(env(), cls(), pipeName, robust::readWrite); });
        expect(server != -1 && client != -1, "createNamedPipe and createFile");
        expect(call([&] { return api.connectNamedPipe(env(), cls(), server); }) == 1, "connectNamedPipe");
        expect(call([&] { return api.write(env(), cls(), client, message, 4); }) == 4, "write");
        expect(call([&] { return api.read(env(), cls(), server, buffer, 16); }) == 4, "read");
        expect(call([&] { return api.write(env(), cls(), server, message, 4); }) == 4, "write back");
        expect(call([&] { return api.read(env(), cls(), client, buffer, 2); }) == 2, "read a piece");
        expect(call([&] { return api.read(env(), cls(), client, buffer, 16); }) == 2, "read the rest");
        expect(call([&] { return api.flushFileBuffers(env(), cls(), server); }) != 0, "flushFileBuffers");
        expect(call([&] { return api.disconnect(env(), cls(), server); }) != 0, "disconnect");
        expect(call([&] { return api.closeHandle(env(), cls(), client); }) != 0, "closeHandle");
        expect(call([&] { return api.closeHandle(env(), cls(), server); }) != 0, "closeHandle");
        // Failure paths: the closed handle and null references are refused.
        expect(call([&] { return api.read(env(), cls(), server, buffer, 16); }) == -1, "read of a closed handle");
        expect(call([&] { return api.write(env(), cls(), server, message, 4); }) == 0, "write to a closed handle");
        expect(call([&] { return api.closeHandle(env(), cls(), server); }) == 0, "closeHandle of a closed handle");
    }

    void sessionRound() {
        expect(call([&] { return api.isTerminalServer(env(), cls()); }) == JNI_FALSE, "isTerminalServer");
        expect(call([&] { return api.getSessionId(env(), cls()); }) >= 0, "getSessionId");
        call([&] { return api.getClientName(env(), cls()); });
        jstring got = call([&] { return api.getEnvironmentVariable(env(), cls(), variable); });
        expect(got != nullptr && host.utf8(got) == "value", "getEnvironmentVariable");
        expect(call([&] { return api.getEnvironmentVariable(env(), cls(), missingVariable); }) == nullptr,
               "getEnvironmentVariable of a missing variable");
    }

    void shellRound() {
        jint window = call([&] { return api.createWindow(env(), cls(), title, className, 0, 0, 0, 0, 40, 30); });
        expect(window != 0 && window != -1, "createWindow");
        // Wine takes some 12 ms to make and destroy a window, and nothing to hide a hidden one.
        for (int i = 0; i < 300; ++i) {
            expect(call([&] { return api.showWindow(env(), cls(), window, SW_HIDE); }) == JNI_FALSE, "showWindow");
        }
        call([&] { api.destroyWindow(env(), cls(), window); });
        expect(!IsWindow(robust::window(window)), "destroyWindow");
        expect(call([&] { return api.showWindow(env(), cls(), window, SW_SHOW); }) == JNI_FALSE, "showWindow destroyed");
        call([&] { api.destroyWindow(env(), cls(), 0); });
        expect(call([&] { return api.createWindow(env(), cls(), nullptr, className, 0, 0, 0, 0, 40, 30); }) == -1,
               "createWindow(null)");
    }

    // The same window calls made directly, for the memory the system keeps by itself.
    static void directWindows(int count) {
        WNDCLASSA windowClass = {};
        windowClass.style = CS_VREDRAW | CS_HREDRAW | CS_NOCLOSE | CS_GLOBALCLASS;
        windowClass.lpfnWndProc = DefWindowProcA;
        windowClass.lpszClassName = "OrviwinSoakDirect";
        for (int i = 0; i < count; ++i) {
            RegisterClassA(&windowClass);
            HWND window = CreateWindowExA(0, "OrviwinSoakDirect", "soak", WS_POPUP | WS_BORDER | WS_DLGFRAME | WS_SYSMENU,
                                          0, 0, 40, 30, nullptr, nullptr, nullptr, nullptr);
            ShowWindow(window, SW_HIDE);
            DestroyWindow(window);
        }
    }

    void shortcutRound() {
        call([&] { return api.winCreateShortcut(env(), cls(), linkTarget, empty, linkFile, empty, empty, 1); });
        expect(robust::fileExists(links + "soak.lnk"), "winCreateShortcut");
    }

    // Runs a family's round until it made at least `least` calls; returns the calls.
    template <class Round>
    int soak(Round round, int least) {
        const int start = calls;
        while (calls - start < least) {
            round();
            host.dropLocals();
        }
        return calls - start;
    }

    JNIEnv* env() { return host.env(); }
    jclass cls() { return host.declaringClass(); }
    jstring str(const std::string& s) { return host.string(s); }

    jnihost::Env host;
    const robust::Natives& api = robust::natives();
    robust::ScratchKey scratch;
    const std::string links = robust::freshDirectory("soak");
    jstring path, key, textName, numberName, bytesName, missingName, text, pipeName, variable, missingVariable, title,
        className, linkTarget, linkFile, empty;
    jobject number;
    jbyteArray bytes, message, buffer;
    int calls = 0;
    int windowsMade = 0;
    std::vector<std::string> problems;
};

// Each family on its own: warm-up, baseline, the run, and the figures again.
TEST_F(Soak, AHundredThousandCallsOfEachFamily) {
    const struct {
        const char* name;
        std::function<void()> round;
        std::function<void()> extra; // a slower part of the family, run a few hundred times
        const int* windows;          // windows made, for the family that makes them
    } families[] = {
        {"registry", [&] { registryRound(); }, nullptr, nullptr},
        {"pipe", [&] { pipeRound(); }, nullptr, nullptr},
        {"session and environment", [&] { sessionRound(); }, nullptr, nullptr},
        {"window and shortcut", [&] { ++windowsMade; shellRound(); }, [&] { shortcutRound(); }, &windowsMade},
    };
    for (const auto& family : families) {
        soak(family.round, warmUpCalls);
        if (family.extra) {
            soak(family.extra, 20);
        }
        windowsMade = 0;
        const robust::Figures before = robust::Figures::now();
        const DWORD start = GetTickCount();
        int made = family.extra ? soak(family.extra, extraCalls) : 0;
        made += soak(family.round, familyCalls - made);
        const DWORD ms = GetTickCount() - start;
        const robust::Figures after = robust::Figures::now();
        const std::string what = std::string(family.name) + ": " + std::to_string(made) + " calls";
        report(what.c_str(), before, after, ms);
        size_t slack = memorySlack;
        if (family.windows != nullptr) {
            // Wine keeps some 9 KiB of every window made and destroyed, with or
            // without the library: the same windows made directly set the bound.
            const int windows = *family.windows;
            const robust::Figures direct = robust::Figures::now();
            directWindows(windows);
            const size_t kept = robust::Figures::now().pagefile - direct.pagefile;
            std::printf("  %d windows made directly keep %zu KiB\n", windows, kept / 1024);
            slack += kept;
        }
        EXPECT_EQ(robust::comparedTo(before, after, handleSlack, slack), "") << family.name;
    }
    EXPECT_TRUE(problems.empty()) << support::joined(problems);
    DeleteFileA((links + "soak.lnk").c_str());
}

} // namespace
