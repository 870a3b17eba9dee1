// Writes shortcut files through winCreateShortcut and the shell's own link
// object, each beside a list of what a reader must find in it. The test
// driver (shortcut_files.sh) reads them back with lnkinfo.
#include "jnihost.h"
#include "natives.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace {

struct Case {
    const char* name;
    std::optional<std::string> arguments, description, workingDirectory;
    jint showCommand;
    // What the file holds; an empty optional is a field the file lacks.
    std::optional<std::string> readArguments, readDescription, readDirectory;
    int readShowCommand;
};

// SW_SHOWNORMAL is what the link keeps when no show command is set.
constexpr int defaultShowCommand = SW_SHOWNORMAL;

const Case cases[] = {
    {"everything", std::string("/a readme.txt"), std::string("Orviwin tool"), std::string("C:\\windows"), SW_SHOWMINNOACTIVE,
     std::string("/a readme.txt"), std::string("Orviwin tool"), std::string("C:\\windows"), SW_SHOWMINNOACTIVE},
    {"empty-strings-show-0", std::string(), std::string(), std::string(), 0, std::nullopt, std::nullopt, std::nullopt,
     defaultShowCommand},
    {"null-strings-show-minus-1", std::nullopt, std::nullopt, std::nullopt, -1, std::nullopt, std::nullopt,
     std::nullopt, defaultShowCommand},
    {"show-3", std::nullopt, std::string("maximised"), std::nullopt, SW_SHOWMAXIMIZED, std::nullopt,
     std::string("maximised"), std::nullopt, SW_SHOWMAXIMIZED},
    {"long-path", std::string("x"), std::nullopt, std::nullopt, 0, std::string("x"), std::nullopt, std::nullopt,
     defaultShowCommand},
};

// Run against the Unicode DLL, the texts beyond ASCII: each field and the
// file's own name hold characters of several scripts (UTF-8 here, as the
// expectations and the Linux side read them). Wine's link keeps the target
// only in the ANSI code page, so the target stays within it; this lnkinfo
// decodes a surrogate pair wrongly, so the pair in the description is found
// in the file's UTF-16 instead (the "utf16" line).
const char* const pairDescription = "\u0395\u03BB \u041A\u0438 \U0001F600";
const Case unicodeCases[] = {
    {"unicode-everything", std::string("/z Zo\u00EB \u65E5\u672C"), std::string(pairDescription),
     std::string("C:\\users\\Zo\u00EB \u65E5\u672C"), SW_SHOWNORMAL, std::string("/z Zo\u00EB \u65E5\u672C"),
     std::nullopt, std::string("C:\\users\\Zo\u00EB \u65E5\u672C"), SW_SHOWNORMAL},
};
const char* const unicodeFileName = "unicode-\u00DF\u00E9-\u65E5\u672C-\U0001F600.lnk";
const char* const unicodeTargetName = "target-Zo\u00EB-\u00DF.exe";

std::wstring wideOf(const std::string& utf8) {
    std::wstring out(utf8.size() + 1, L'\0');
    out.resize(static_cast<size_t>(MultiByteToWideChar(CP_UTF8, 0, utf8.c_str(), -1, out.data(), static_cast<int>(out.size())) - 1));
    return out;
}

bool unicodeBuild() {
    const char* text = std::getenv("ORVIWIN_TEXT");
    return text != nullptr && std::strcmp(text, "unicode") == 0;
}

bool writeText(const std::string& path, const std::string& text) {
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        return false;
    }
    std::fputs(text.c_str(), file);
    return std::fclose(file) == 0;
}

// A file name of exactly 259 characters under the directory, in components
// short enough for the Unix side of the drive.
std::string longPath(const std::string& directory, std::string& relative) {
    std::string path = directory;
    relative.clear();
    while (259 - path.size() > 120) {
        const std::string part(100, 'd');
        path += "\\" + part;
        relative += part + "/";
        CreateDirectoryA(path.c_str(), nullptr);
    }
    const std::string name = std::string(259 - path.size() - 1 - 4, 'n') + ".lnk";
    relative += name;
    return path + "\\" + name;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: shortcut_files <directory>\n");
        return 2;
    }
    const std::string directory = argv[1];
    jnihost::Library library;
    auto shortcut = exports::find(library).winCreateShortcut;
    if (shortcut == nullptr) {
        std::fprintf(stderr, "winCreateShortcut is not exported\n");
        return 1;
    }
    char system[MAX_PATH] = {};
    GetSystemDirectoryA(system, MAX_PATH);
    const std::string target = std::string(system) + "\\notepad.exe";
    jnihost::Env host;
    int failures = 0;
    std::vector<const Case*> chosen;
    for (const Case& c : cases) {
        chosen.push_back(&c);
    }
    if (unicodeBuild()) {
        for (const Case& c : unicodeCases) {
            chosen.push_back(&c);
        }
    }
    for (const Case* each : chosen) {
        const Case& c = *each;
        const bool unicode = std::strncmp(c.name, "unicode-", 8) == 0;
        std::string relative = unicode ? std::string(unicodeFileName) : std::string(c.name) + ".lnk";
        const std::string path = c.name == std::string("long-path") ? longPath(directory, relative)
                                                                      : directory + "\\" + relative;
        if (!unicode) {
            DeleteFileA(path.c_str());
        }
        // The Unicode case points at a file beyond ASCII that exists.
        const std::string caseTarget = unicode ? directory + "\\" + unicodeTargetName : target;
        if (unicode) {
            DeleteFileW(wideOf(path).c_str());
            CloseHandle(CreateFileW(wideOf(caseTarget).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
        }
        auto text = [&](const std::optional<std::string>& value) { return value ? host.string(*value) : nullptr; };
        jstring targetString = host.string(caseTarget), pathString = host.string(path);
        jstring arguments = text(c.arguments), description = text(c.description),
                workingDirectory = text(c.workingDirectory);
        jint result = host.call([&] {
            return shortcut(host.env(), host.declaringClass(), targetString, arguments, pathString, description,
                            workingDirectory, c.showCommand);
        });
        if (!host.violations().empty() || host.outstandingPins() != 0) {
            std::fprintf(stderr, "%s: the JNI rules were broken\n", c.name);
            ++failures;
        }
        host.clearViolations();
        std::printf("%s: %zu-character path, result %ld\n", c.name, path.size(), static_cast<long>(result));
        std::string expected = "file\t" + relative + "\n";
        expected += "Local path\t" + caseTarget + "\n";
        auto field = [&](const char* name, const std::optional<std::string>& value) {
            expected += value ? std::string(name) + "\t" + *value + "\n" : "!" + std::string(name) + "\n";
        };
        field("Command line arguments", c.readArguments);
        if (unicode) {
            expected += std::string("utf16\t") + pairDescription + "\n";
        } else {
            field("Description", c.readDescription);
        }
        field("Working directory", c.readDirectory);
        expected += "show\t" + std::to_string(c.readShowCommand) + "\n";
        if (!writeText(directory + "\\" + c.name + ".expect", expected)) {
            std::fprintf(stderr, "%s: cannot write the expectations\n", c.name);
            ++failures;
        }
    }
    return failures == 0 ? 0 : 1;
}
