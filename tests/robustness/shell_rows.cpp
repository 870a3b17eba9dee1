// The Window and Win32File rows of the bad-input table.
#include "table.h"

#include <objbase.h>
#include <shlobj.h>

namespace robust {
namespace {

// Adds the window and shortcut rows, with helpers that read a result back from the system instead
// of relying on the returned number. A window row turns the handle into a word, inspects the
// window if needed and destroys it before it ends. A shortcut row looks for the file on disk, may
// read it back through COM, and deletes it, because several rows share one file name. Expected
// values are fixed or come from making the same system call directly. The last argument of judge
// is the answer accepted when a failure was injected.
constexpr DWORD popupStyle = WS_POPUP | WS_BORDER | WS_DLGFRAME | WS_SYSMENU;

// Handle numbers differ from run to run, so they are reduced to words that can be compared. -1 and
// 0 stay distinct because the rows expect -1 for a null name and 0 for a creation the system
// refuses. Call it before the window is destroyed, or a good handle reads as "not a window".
std::string windowValue(jint handle) {
    return handle == -1 ? "-1" : handle == 0 ? "0" : IsWindow(window(handle)) ? "window" : "not a window";
}

// The show command a shortcut file holds, or -1 when it cannot be read.
int savedShowCommand(const std::string& path) {
    // CoInitialize also succeeds when COM is already initialised on this thread, and each success
    // needs its own CoUninitialize. A failure must not be balanced, so the result is kept for the
    // end.
    HRESULT initialised = CoInitialize(nullptr);
    int show = -1;
    IShellLinkA* link = nullptr;
    if (SUCCEEDED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkA,
                                   reinterpret_cast<void**>(&link)))) {
        IPersistFile* file = nullptr;
        if (SUCCEEDED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file)))) {
            WCHAR widePath[MAX_PATH];
            // The length -1 converts the terminator too. A path that does not fit in MAX_PATH
            // units converts to 0, the load is skipped and the answer stays -1.
            if (MultiByteToWideChar(CP_ACP, 0, path.c_str(), -1, widePath, MAX_PATH) != 0 &&
                SUCCEEDED(file->Load(widePath, STGM_READ))) {
                link->GetShowCmd(&show);
            }
            file->Release();
        }
        link->Release();
    }
    // Both interfaces are released by now. COM has to outlive them, so this comes last.
    if (SUCCEEDED(initialised)) {
        CoUninitialize();
    }
    return show;
}

// The length of a text a shortcut file holds (0 the arguments, 1 the
// description, 2 the working directory), or -1 when it cannot be read.
int savedTextLength(const std::string& path, int which) {
    HRESULT initialised = CoInitialize(nullptr);
    int length = -1;
    // The wide interface is used in both builds, so the length is counted in UTF-16 units, not in
    // bytes of a code page.
    IShellLinkW* link = nullptr;
    if (SUCCEEDED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                   reinterpret_cast<void**>(&link)))) {
        IPersistFile* file = nullptr;
        if (SUCCEEDED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file)))) {
            WCHAR widePath[MAX_PATH];
            // Room for more than a text of 64 KiB, so a short length means that the file holds a
            // short text and not that this read cut it.
            std::vector<WCHAR> text(70000);
            const int size = static_cast<int>(text.size());
            // The getters run only after a successful load. Any value of which other than 0 and 1
            // reads the working directory.
            if (MultiByteToWideChar(CP_ACP, 0, path.c_str(), -1, widePath, MAX_PATH) != 0 &&
                SUCCEEDED(file->Load(widePath, STGM_READ)) &&
                SUCCEEDED(which == 0   ? link->GetArguments(text.data(), size)
                          : which == 1 ? link->GetDescription(text.data(), size)
                                       : link->GetWorkingDirectory(text.data(), size))) {
                length = static_cast<int>(wcslen(text.data()));
            }
            file->Release();
        }
        link->Release();
    }
    if (SUCCEEDED(initialised)) {
        CoUninitialize();
    }
    return length;
}

} // namespace

void Table::shellRows() {
    // A pointer to a literal, so the rows can copy it and still use it after this function has
    // returned.
    const char* const className = "ZEZADAZOD32";
    struct Create {
        jstring title;
        jstring cls;
        jint unused1, unused2, x, y, w, h;
    };
    // Makes one window and reports it as a word. Rows that must look at the window itself call the
    // native directly, because here it is already destroyed on return.
    auto create = [this](const Create& c) {
        jint got = host.call(
            [&] { return api.createWindow(env(), cls(), c.title, c.cls, c.unused1, c.unused2, c.x, c.y, c.w, c.h); });
        Answer a{windowValue(got), raisedBy(host)};
        // 0 and -1 name no window made by the call. Any other handle is destroyed, so that windows
        // do not pile up from row to row.
        if (got != 0 && got != -1) {
            DestroyWindow(window(got));
        }
        return a;
    };
    add(&Natives::createWindow, "null window name", [=]() {
        return judge(create({nullptr, str("OrviwinRobustNull"), 0, 0, 0, 0, 50, 50}), {"-1", ""}, "-1");
    });
    add(&Natives::createWindow, "null class name", [=]() {
        return judge(create({str("title"), nullptr, 0, 0, 0, 0, 50, 50}), {"-1", ""}, "-1");
    });
    // All other arguments are good, so anything but a window means that one of the two ints had an
    // effect.
    add(&Natives::createWindow, "the two unused ints at MIN_VALUE and MAX_VALUE", [=]() {
        return judge(create({str("title"), str(className), intMin, intMax, 0, 0, 50, 50}), {"window", ""}, "-1");
    });
    // Names of 64 KiB: the window gets the whole title, or nothing is made.
    for (bool longTitle : {true, false}) {
        // 65537 bytes in all. A length kept in 16 bits would come out as 1, and the title would be
        // cut to "W".
        const std::string longText = "W" + std::string(65536, 'w');
        add(&Natives::createWindow, longTitle ? "window name of 64 KiB" : "class name of 64 KiB",
            [=]() {
                jint got = host.call([&] {
                    return api.createWindow(env(), cls(), str(longTitle ? longText : "title"),
                                          str(longTitle ? "ZEZADAZOD32" : longText), 0, 0, 0, 0, 50, 50);
                });
                std::string value = windowValue(got);
                if (value == "window") {
                    // The expected class name has 11 characters and fits with its terminator. A
                    // longer name is cut to 15, which is enough to show that it differs.
                    char name[16] = {};
                    GetClassNameA(window(got), name, sizeof name);
                    const int length = GetWindowTextLengthA(window(got));
                    // With a long class name no window can count as whole, so one that was made is
                    // reported as cut, with the class it really got.
                    value = (longTitle ? length == static_cast<int>(longText.size()) : false) &&
                                    std::string(name) == "ZEZADAZOD32"
                                ? "whole"
                                : "cut: title " + std::to_string(length) + " bytes, class " + name;
                    DestroyWindow(window(got));
                }
                Answer a{value, raisedBy(host)};
                // A whole title and a refused creation are both right, so they become one word.
                // Other values stay as they are, to show in the problem text what happened.
                if (a.value == "whole" || a.value == "0") {
                    a.value = "right";
                }
                return judge(a, {"right", ""}, "-1");
            });
    }
    // Names at the limit and past it: a title past 32766 characters would
    // be read cut short (the Unicode build), so it gives 0 as a creation the
    // system refuses; one of 32766 is the window's whole title. No class name
    // past the limit reaches the system either (the longest it keeps is 255).
    add(&Natives::createWindow, ofLength("window name", longestName), [=]() {
        const std::string title = ascii(longestName);
        jint got = host.call([&] { return api.createWindow(env(), cls(), str(title), str(className), 0, 0, 0, 0, 50, 50); });
        Answer a{windowValue(got), raisedBy(host)};
        if (a.value == "window") {
            // The length is read while the window exists, and in UTF-16 units, the measure in
            // which the limit is given.
            const int length = GetWindowTextLengthW(window(got));
            a.value = length == static_cast<int>(longestName) ? "whole" : "cut to " + std::to_string(length);
            DestroyWindow(window(got));
        }
        return judge(a, {"whole", ""}, "-1");
    });
    for (size_t length : overLongNames) {
        for (bool longTitle : {true, false}) {
            const std::string longText = ascii(length);
            add(&Natives::createWindow, ofLength(longTitle ? "window name" : "class name", length), [=]() {
                // Only one of the two names is too long in each row, so the 0 can be put down to
                // that name.
                return judge(create({str(longTitle ? longText : "title"), str(longTitle ? className : longText), 0, 0,
                                     0, 0, 50, 50}),
                             {"0", ""}, "-1");
            });
        }
    }
    const char* const coordinates[] = {"x", "y", "width", "height"};
    // One value is changed at a time. With which at 2, the place is {10, 10, value, 50}, so a
    // difference from the direct call points to the width.
    for (int which = 0; which < 4; ++which) {
        for (jint value : edgeInts) {
            jint place[4] = {10, 10, 50, 50};
            place[which] = value;
            // Asks Windows what it does with the same numbers, so the row holds no guess about
            // which sizes are refused. The class must be registered by the time this runs.
            auto direct = [=]() {
                HWND made = CreateWindowExA(0, className, "oracle", popupStyle, place[0], place[1], place[2], place[3],
                                            nullptr, nullptr, nullptr, nullptr);
                if (made != nullptr) {
                    DestroyWindow(made);
                }
                return made == nullptr ? std::string("0") : std::string("window");
            };
            add(&Natives::createWindow, std::string(coordinates[which]) + " " + intName(value), [=]() {
                // The direct window is made and destroyed before the native call, so the two never
                // exist together.
                const std::string wanted = direct();
                return judge(create({str("title"), str(className), 0, 0, place[0], place[1], place[2], place[3]}),
                             {wanted, ""}, "-1");
            });
        }
    }
    const std::pair<const char*, std::u16string> texts[] = {
        {"U+0000", withNul()}, {"a lone surrogate", withLoneSurrogate()}, {"a supplementary character", withSupplementary()}};
    for (const auto& t : texts) {
        const std::u16string text = t.second;
        add(&Natives::createWindow, std::string("window and class names holding ") + t.first, [=]() {
            // The prefix keeps the class name from being just the odd character, and the same text
            // is compared again below.
            const std::u16string classText = u"OrviwinRobust" + text;
            jint got = host.call([&] {
                return api.createWindow(env(), cls(), str16(text), str16(classText), 0, 0, 0, 0, 50, 50);
            });
            Answer a{windowValue(got), raisedBy(host)};
            // The Unicode build refuses U+0000 as a creation Windows refuses: 0.
            std::string problem = judge(a, {refuses(text) ? "0" : "window", ""}, "-1");
            if (a.value == "window") {
                char title[64] = {};
                char name[64] = {};
                wchar_t wideTitle[64] = {};
                wchar_t wideName[64] = {};
                GetWindowTextA(window(got), title, sizeof title);
                GetClassNameA(window(got), name, sizeof name);
                GetWindowTextW(window(got), wideTitle, 64);
                GetClassNameW(window(got), wideName, 64);
                // The Unicode build must keep the UTF-16 units exactly, and the other build the
                // modified UTF-8 bytes. Modified UTF-8 writes U+0000 as two nonzero bytes, so such
                // a text passes through a C string without being cut.
                const bool same = unicode() ? std::u16string(wideTitle, wideTitle + wcslen(wideTitle)) == text &&
                                                  std::u16string(wideName, wideName + wcslen(wideName)) == classText
                                            : title == modifiedUtf8(text) && name == modifiedUtf8(classText);
                if (!same) {
                    // Added to what judge found, so a row can report a wrong answer and a wrong
                    // text together.
                    problem += " title or class differ";
                }
                DestroyWindow(window(got));
            }
            return problem;
        });
    }

    struct BadWindow {
        const char* input;
        // A function rather than a number, so that the destroyed window is made and destroyed when
        // the row runs and its handle is fresh.
        std::function<jint()> make;
    };
    const BadWindow badWindows[] = {
        {"handle 0", [] { return 0; }},
        {"handle -1", [] { return -1; }},
        {"a destroyed window",
         [] {
             HWND made = CreateWindowExA(0, "ZEZADAZOD32", "gone", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr,
                                         nullptr);
             DestroyWindow(made);
             return static_cast<jint>(reinterpret_cast<intptr_t>(made));
         }},
        {"an arbitrary number", [] { return arbitraryHandle; }},
    };
    for (const BadWindow& bad : badWindows) {
        auto make = bad.make;
        add(&Natives::showWindow, bad.input, [=]() {
            jint handle = make();
            // Windows may give an old handle number to a new window. The row then stops with a
            // message, since the call would show a live window that belongs to something else.
            if (handle != 0 && IsWindow(window(handle))) {
                return std::string("the handle is a window");
            }
            jboolean got = host.call([&] { return api.showWindow(env(), cls(), handle, SW_SHOW); });
            std::string problem = judge({boolean(got), raisedBy(host)}, {"false", ""}, "false");
            // The answer alone would not reveal that some other window was shown, so the hidden
            // sentinel is checked as well.
            return problem + (IsWindowVisible(sentinel) ? " the sentinel was shown" : "");
        });
        add(&Natives::destroyWindow, bad.input, [=]() {
            jint handle = make();
            if (handle != 0 && IsWindow(window(handle))) {
                return std::string("the handle is a window");
            }
            // The native returns nothing. Only a raised error or the loss of the sentinel can show
            // that it went wrong.
            host.call([&] { api.destroyWindow(env(), cls(), handle); });
            std::string problem = judge({"", raisedBy(host)}, {"", ""}, "");
            return problem + (IsWindow(sentinel) ? "" : " the sentinel is gone");
        });
    }
    // ShowWindow returns whether the window was visible before the call, so each command is tried
    // from both states.
    for (bool visible : {false, true}) {
        for (jint command : edgeInts) {
            auto made = [=]() {
                // A bare pop-up: Wine waits for a window manager when a captioned one is hidden.
                HWND w = CreateWindowExA(0, className, "shown", WS_POPUP, 0, 0, 40, 40, nullptr, nullptr, nullptr,
                                         nullptr);
                if (visible) {
                    ShowWindow(w, SW_SHOWNOACTIVATE);
                }
                return w;
            };
            // Uses a twin because the first ShowWindow can change the visibility. A second call on
            // the same window would report the state left by the first.
            auto direct = [=]() {
                HWND twin = made();
                BOOL was = ShowWindow(twin, command);
                DestroyWindow(twin);
                return std::string(was ? "true" : "false");
            };
            add(&Natives::showWindow, std::string("show command ") + intName(command) + (visible ? ", visible" : ", hidden") +
                                  " window", [=]() {
                    const std::string wanted = direct();
                    HWND w = made();
                    jboolean got =
                        host.call([&] { return api.showWindow(env(), cls(), static_cast<jint>(reinterpret_cast<intptr_t>(w)), command); });
                    DestroyWindow(w);
                    return judge({boolean(got), raisedBy(host)}, {wanted, ""}, "false");
                });
        }
    }

    // Shortcut files: the answer is whether the file was written (and its show
    // command) or the code returned when nothing was written.
    struct Link {
        // The fields follow the order of the native's arguments, with the path of the shortcut
        // file third, between the arguments and the description.
        jstring target, arguments, path, description, directory;
        jint show;
    };
    // The string file is where to look on disk, and is empty when the row has no file to look for.
    // Without readShow the value is just "written".
    auto shortcut = [this](const Link& l, const std::string& file, bool readShow = true) {
        jint code = host.call([&] {
            return api.winCreateShortcut(env(), cls(), l.target, l.arguments, l.path, l.description, l.directory, l.show);
        });
        Answer a;
        a.raised = raisedBy(host);
        // The file on disk decides, not the code returned: a code shows up in the answer only when
        // no file was found.
        if (!file.empty() && fileExists(file)) {
            a.value = readShow ? "written, show " + std::to_string(savedShowCommand(file)) : "written";
            // Deleted after it is read, so a later row with the same file name cannot take this
            // file for its own.
            DeleteFileA(file.c_str());
        } else {
            a.value = "not written, " + std::to_string(code);
        }
        return a;
    };
    const std::string target = "C:\\windows\\notepad.exe";
    add(&Natives::winCreateShortcut, "null target", [=]() {
        const std::string file = shortcuts + "null-target.lnk";
        return judge(shortcut({nullptr, nullptr, str(file), nullptr, nullptr, 0}, file), {"not written, 87", ""},
                     "not written, 87");
    });
    add(&Natives::winCreateShortcut, "null shortcut path", [=]() {
        return judge(shortcut({str(target), nullptr, nullptr, nullptr, nullptr, 0}, ""), {"not written, 87", ""},
                     "not written, 87");
    });
    add(&Natives::winCreateShortcut, "null arguments, description and working directory", [=]() {
        const std::string file = shortcuts + "nulls.lnk";
        // The show command passed is 0, but the saved file is expected to hold 1.
        return judge(shortcut({str(target), nullptr, str(file), nullptr, nullptr, 0}, file),
                     {"written, show 1", ""}, "not written, 87");
    });
    add(&Natives::winCreateShortcut, "shortcut path of 64 KiB", [=]() {
        const std::string file = shortcuts + std::string(65536, 'p') + ".lnk";
        // No file is looked for, since the path is far too long to exist. The row compares the
        // code alone.
        return judge(shortcut({str(target), nullptr, str(file), nullptr, nullptr, 0}, ""),
                     {"not written, 206", ""}, "not written, 87");
    });
    // Texts of 64 KiB that the system would read cut short: a shortcut to a
    // cut target, or with cut texts, is never written.
    const char* const texts64[] = {"target", "arguments", "description", "working directory"};
    for (int which = 0; which < 4; ++which) {
        add(&Natives::winCreateShortcut, std::string(texts64[which]) + " of 64 KiB", [=]() {
            const std::string file = shortcuts + "long-text.lnk";
            // plain follows the order of the labels: target, arguments, description, working
            // directory. The shortcut's own path is not among them and goes in between the second
            // and third at the call.
            jstring plain[4] = {str(target), str("-a"), str("d"), str("C:\\")};
            plain[which] = str("C:\\" + std::string(65536, 't'));
            // Under an injected failure the description and the working
            // directory may count as absent, and the shortcut is written.
            return judge(shortcut({plain[0], plain[1], str(file), plain[2], plain[3], 0}, file),
                         {"not written, 87", ""}, which >= 2 ? "written, show 1" : "not written, 87");
        });
    }
    // Texts at the limit and past it: past 32766 characters the link object
    // would keep a cut text, so nothing is written; at the limit the file
    // holds the whole text.
    const char* const texts4[] = {"target", "arguments", "description", "working directory"};
    for (size_t length : {longestName, overLongNames[0], overLongNames[1], overLongNames[2]}) {
        for (int which = 0; which < 4; ++which) {
            add(&Natives::winCreateShortcut, ofLength(texts4[which], length), [=]() {
                const std::string file = shortcuts + "long-text.lnk";
                // "C:\" takes 3 characters, so the text has exactly the length asked for: 3 +
                // 32763 = 32766 at the limit.
                const std::string text = "C:\\" + std::string(length - 3, 't');
                jstring plain[4] = {str(target), str("-a"), str("d"), str("C:\\")};
                plain[which] = str(text);
                // Calls the native directly instead of using shortcut, which would delete the file
                // before its texts could be measured.
                jint code = host.call([&] {
                    return api.winCreateShortcut(env(), cls(), plain[0], plain[1], str(file), plain[2], plain[3], 1);
                });
                Answer a{"not written, " + std::to_string(code), raisedBy(host)};
                if (fileExists(file)) {
                    a.value = "written";
                    // The link object decides what it keeps of a target; the other texts must be whole.
                    const int kept = which == 0 ? static_cast<int>(length) : savedTextLength(file, which - 1);
                    // plain has the target at 0 and savedTextLength does not, hence the shift by
                    // one. A row in which a failure was injected is not held to the full length.
                    if (kept != static_cast<int>(length) && !host.injectionHappened()) {
                        a.value += ", cut to " + std::to_string(kept);
                    }
                    DeleteFileA(file.c_str());
                }
                // Under an injected failure an earlier string is missing and
                // nothing is written; past the limit the description and the
                // working directory may count as absent, and the shortcut is written.
                return judge(a, {length <= longestName ? "written" : "not written, 87", ""},
                             length > longestName && which >= 2 ? "written" : "not written, 87");
            });
        }
    }
    for (jint show : edgeInts) {
        add(&Natives::winCreateShortcut, "show command " + intName(show),
            [=]() {
                const std::string file = shortcuts + "show.lnk";
                // For 0 and below the file must hold show command 1, so it is read back. For a
                // positive command the row checks only that the file was written.
                return judge(shortcut({str(target), str(""), str(file), str(""), str(""), show}, file, show <= 0),
                             {show > 0 ? "written" : "written, show 1", ""}, "not written, 87");
            });
    }
    for (const auto& t : texts) {
        const std::u16string text = t.second;
        add(&Natives::winCreateShortcut, std::string("every string holding ") + t.first, [=]() {
            const std::u16string base(shortcuts.begin(), shortcuts.end());
            // The name in modified UTF-8, by which the default build's file is found and deleted.
            const std::string file = shortcuts + "text-" + modifiedUtf8(text) + ".lnk";
            jstring any = str16(text);
            // The Unicode build passes no file name, so shortcut answers "not written" with the
            // code, and the check below replaces that if the file is there.
            Answer got = shortcut({str16(u"C:\\" + text), any, str16(base + u"text-" + text + u".lnk"), any, any, 0},
                                  unicode() ? "" : file);
            if (unicode()) {
                // The file is found by its UTF-16 name.
                const std::u16string name = base + u"text-" + text + u".lnk";
                const std::wstring wideName(name.begin(), name.end());
                // With U+0000 in the name, c_str() ends there, so this looks for the file that a
                // cut path would have made. Finding it turns the answer into "written", which the
                // refused case does not expect.
                if (GetFileAttributesW(wideName.c_str()) != INVALID_FILE_ATTRIBUTES) {
                    got.value = "written";
                    DeleteFileW(wideName.c_str());
                }
            }
            return judge(got, {unicode() ? (refuses(text) ? "not written, 87" : "written") : "written, show 1", ""},
                         "not written, 87");
        });
    }
}

} // namespace robust
