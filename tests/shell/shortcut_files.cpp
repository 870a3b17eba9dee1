// Writes shortcut files through winCreateShortcut and the shell's own link
// object, each beside a list of what a reader must find in it. The test
// driver (shortcut_files.sh) reads them back with lnkinfo.
#include "jnihost.h"
#include "natives.h"

#include <cstdio>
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
    for (const Case& c : cases) {
        std::string relative = std::string(c.name) + ".lnk";
        const std::string path = c.name == std::string("long-path") ? longPath(directory, relative)
                                                                      : directory + "\\" + relative;
        DeleteFileA(path.c_str());
        auto text = [&](const std::optional<std::string>& value) { return value ? host.string(*value) : nullptr; };
        jstring targetString = host.string(target), pathString = host.string(path);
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
        expected += "Local path\t" + target + "\n";
        auto field = [&](const char* name, const std::optional<std::string>& value) {
            expected += value ? std::string(name) + "\t" + *value + "\n" : "!" + std::string(name) + "\n";
        };
        field("Command line arguments", c.readArguments);
        field("Description", c.readDescription);
        field("Working directory", c.readDirectory);
        expected += "show\t" + std::to_string(c.readShowCommand) + "\n";
        if (!writeText(directory + "\\" + c.name + ".expect", expected)) {
            std::fprintf(stderr, "%s: cannot write the expectations\n", c.name);
            ++failures;
        }
    }
    return failures == 0 ? 0 : 1;
}
