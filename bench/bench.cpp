// The benchmark program of one width: runs every row against the default DLL
// and the Unicode DLL, prints the table and writes the same figures as JSON.
//   orviwin_bench.exe [json path]
// ORVIWIN_BENCH_SECONDS sets the time spent on each row (default 3; slow rows take
// longer, for at least 40 rounds);
// ORVIWIN_BENCH_ONLY="registry pipe" runs the rows of the families named, and
// "unicode" or "default" among them the rows of that build only.
#include "builds.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace bench {

// The counter's frequency is fixed while the system runs, so it is asked for once and kept in a
// static. The origin of the result means nothing on its own. Callers subtract two readings, as
// timeBatch does around its loop.
double secondsNow() {
    static const double frequency = [] {
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);
        return static_cast<double>(f.QuadPart);
    }();
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return static_cast<double>(now.QuadPart) / frequency;
}

// Takes its vector by value because it sorts it, so the caller keeps its round-by-round order. An
// empty input gives the zero Spread, and a single value becomes median and both quartiles.
Spread spreadOf(std::vector<double> values) {
    Spread spread;
    if (values.empty()) {
        return spread;
    }
    std::sort(values.begin(), values.end());
    // Interpolates linearly between the two nearest sorted values. For {1, 2, 3, 4} and q = 0.25
    // the position is 0.25 * 3 = 0.75, so below is 0, above is 1 and the result is 1 + (2 - 1) *
    // 0.75 = 1.75; the median comes to 2.5.
    auto at = [&](double q) {
        double position = q * static_cast<double>(values.size() - 1);
        size_t below = static_cast<size_t>(std::floor(position));
        // Capped at the last index, since with one value, or at q = 1, below + 1 would lie past
        // the end.
        size_t above = std::min(below + 1, values.size() - 1);
        double fraction = position - static_cast<double>(below);
        return values[below] + (values[above] - values[below]) * fraction;
    };
    spread.median = at(0.5);
    spread.low = at(0.25);
    spread.high = at(0.75);
    return spread;
}

// measure calls this after the warm-up and after each timed arm, so neither the local references
// nor the window messages one arm leaves behind are charged to the next.
void Context::settle() {
    // env is null while the load rows run, because callRows is what sets it.
    if (env != nullptr) {
        env->dropLocals();
    }
    MSG message;
    // The null window takes messages for every window of this thread as well as those posted to
    // the thread itself. PeekMessage does not wait, so the loop ends as soon as the queue is
    // empty.
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
        DispatchMessageA(&message);
    }
}

std::string Context::joined(const std::vector<std::string>& names) {
    std::string text;
    for (const std::string& name : names) {
        // The parentheses matter: the separator is chosen first and then joined to the name, so
        // {"a", "b"} gives "a b" with no leading space.
        text += (text.empty() ? "" : " ") + name;
    }
    return text;
}

} // namespace bench

namespace {

// Compared with ratio.median, which measure computes as 1 + (exported - byHand) / raw. With a raw
// time of 2.0 microseconds, the library's own code may therefore add up to 0.1.
constexpr double shareTarget = 1.05;      // (export - host) / raw
// Higher is better here, unlike the ratio above. throughputLibrary is raw / (raw + library), so
// 0.9 is reached while the library's own time stays within one ninth of the raw time.
constexpr double throughputTarget = 0.9;  // of raw, 64 KiB messages
constexpr long sizeTarget = 64 * 1024;    // stripped DLL

std::string directoryOfProgram() {
    char path[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string text(path);
    size_t slash = text.find_last_of("\\/");
    // The slash itself is left off, so callers add their own separator. A path without one yields
    // the current directory.
    return slash == std::string::npos ? std::string(".") : text.substr(0, slash);
}

// Returns -1 when the attributes cannot be read, which keeps an absent DLL apart from an empty
// one. The table then prints "not built" and the JSON holds null.
long fileSize(const std::string& path) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data)) {
        return -1;
    }
    return static_cast<long>(data.nFileSizeLow);
}

// One shipped DLL: stripped, with its debug link, as dist/ and the jar hold it.
struct DllSize {
    std::string dll;
    std::string build;
    std::string width;
    long bytes = -1; // -1: not found
};

// The architecture of this program, as the build trees are named.
const char* ownWidth() {
#if defined(__aarch64__)
    // This has to be decided before the pointer size is looked at: ARM64 pointers are 8 bytes too,
    // and the other branch would call such a build x64.
    return "arm64";
#else
    return sizeof(void*) == 8 ? "x64" : "x86";
#endif
}

// All six DLLs: this architecture's beside the program, the others' in the
// build trees beside this one (build/x64/bin, build/x86/bin, build/arm64/bin).
std::vector<DllSize> dllSizes() {
    const std::string bin = directoryOfProgram();
    std::vector<DllSize> sizes;
    for (const char* width : {"x64", "x86", "arm64"}) {
        const bool own = std::strcmp(width, ownWidth()) == 0;
        const std::string dist = (own ? bin : bin + "\\..\\..\\" + width + "\\bin") + "\\dist\\";
        const std::string stem = std::strcmp(width, "x64") == 0   ? "orviwin64"
                                 : std::strcmp(width, "x86") == 0 ? "orviwin32"
                                                                  : "orviwinarm64";
        for (const char* build : {"default", "unicode"}) {
            DllSize size;
            size.dll = stem + (std::strcmp(build, "unicode") == 0 ? "u" : "") + ".dll";
            size.build = build;
            size.width = width;
            size.bytes = fileSize(dist + size.dll);
            sizes.push_back(size);
        }
    }
    return sizes;
}

// The lower bound keeps a missing DLL, whose size is -1, from counting as within the target.
bool sizeMet(const DllSize& size) { return size.bytes >= 0 && size.bytes <= sizeTarget; }

// The rows in table order: each row of the default build followed by the same
// row of the Unicode build, in the order the rows were first added.
std::vector<const bench::Row*> tableOrder(const std::deque<bench::Row>& rows) {
    // main adds the rows of one build well apart from those of the other, so the pairs are found
    // by family and name. Keys are kept in order of first appearance: default A, default B,
    // unicode A, unicode B comes out as A, A (unicode), B, B (unicode).
    std::vector<std::string> keys;
    for (const bench::Row& row : rows) {
        const std::string key = row.family + "/" + row.name;
        if (std::find(keys.begin(), keys.end(), key) == keys.end()) {
            keys.push_back(key);
        }
    }
    std::vector<const bench::Row*> ordered;
    for (const std::string& key : keys) {
        for (const char* build : {"default", "unicode"}) {
            for (const bench::Row& row : rows) {
                if (row.family + "/" + row.name == key && row.build == build) {
                    // The result points into the caller's deque, which must outlive it.
                    ordered.push_back(&row);
                }
            }
        }
    }
    return ordered;
}

// A row that never reached measure still has zero figures. Callers test this first, since a zero
// ratio would pass shareMet and a zero raw median would be a divisor.
bool measured(const bench::Row& row) { return row.status == "measured"; }

bool shareMet(const bench::Row& row) { return row.ratio.median <= shareTarget; }

// Only this message size is held to throughputTarget; other sizes are listed with "-" in the
// target column and get no target entry in the JSON.
bool isThroughputRow(const bench::Row& row) { return row.messageBytes == 64 * 1024; }

// The pattern must hold exactly one conversion for a double. Output longer than 63 characters is
// cut by snprintf rather than overrunning the buffer.
std::string format(const char* pattern, double value) {
    char text[64];
    std::snprintf(text, sizeof text, pattern, value);
    return text;
}

// Figures are kept in seconds everywhere else, so 0.00000125 is shown as "1.250".
std::string micro(double seconds) { return format("%.3f", seconds * 1e6); }

std::string jsonText(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            // Quotes and backslashes get a backslash in front, which is all JSON asks for these
            // two.
            out += c;
        } else if (static_cast<unsigned char>(c) < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
            out += escaped;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

std::string jsonNumber(double value) {
    // JSON has no notation for infinity or NaN. A rate such as 1 / 0.0 is therefore written as
    // null, so the file stays parseable.
    if (!std::isfinite(value)) {
        return "null";
    }
    char text[64];
    std::snprintf(text, sizeof text, "%.9g", value);
    return text;
}

std::string jsonSpread(const bench::Spread& spread) {
    return "{\"median\": " + jsonNumber(spread.median) + ", \"q1\": " + jsonNumber(spread.low) +
           ", \"q3\": " + jsonNumber(spread.high) + "}";
}

// Decided by the width alone, so the warning above the table and the "emulated" field of the JSON
// agree.
bool emulated(const char* width) { return std::strcmp(width, "arm64") == 0; }

void printTable(const char* width, const std::deque<bench::Row>& rows, const std::vector<DllSize>& sizes) {
    const std::vector<const bench::Row*> ordered = tableOrder(rows);
    std::printf("\n%s, median microseconds per call; each row against the default DLL and again against the Unicode\n"
                "DLL \"(unicode)\", whose raw arm makes the wide calls. raw: the Win32 calls alone; export: through the\n"
                "JNI host; host: the host's own JNI work of that call alone; library: export minus the same JNI and\n"
                "Win32 calls made by hand in one host call, i.e. the library's own code; lib/raw: library over raw\n\n",
                width);
    if (emulated(width)) {
        std::printf("EMULATED: ARM64 code under qemu-user in arm64 Wine. The absolute times mean nothing for an ARM64\n"
                    "machine; lib/raw, the library's share against the same Win32 calls emulated alike, still does.\n\n");
    }
    // The widths here must match the row format below. The quartile column, for example, is 17
    // wide because "%8.1f%%..%5.1f%%" takes 8 + 1 + 2 + 5 + 1 characters.
    std::printf("%-9s %-46s %10s %10s %9s %9s %8s %17s  %s\n", "family", "row", "raw", "export", "host", "library",
                "lib/raw", "lib/raw quartiles", "target <= 5%");
    for (const bench::Row* entry : ordered) {
        const bench::Row& row = *entry;
        // The reason stands where the figures would be, so a row that could not run still shows up
        // in the table.
        if (!measured(row)) {
            std::printf("%-9s %-46s %s\n", row.family.c_str(), bench::label(row).c_str(), row.status.c_str());
            continue;
        }
        // A ratio of 1.032 reads as 3.2%. The value can be negative when the export happens to
        // time faster than the work by hand.
        const double percent = (row.ratio.median - 1) * 100;
        std::printf("%-9s %-46s %10s %10s %9s %9s %7.1f%% %8.1f%%..%5.1f%%  %s\n", row.family.c_str(),
                    bench::label(row).c_str(), micro(row.raw.median).c_str(), micro(row.exported.median).c_str(),
                    row.hasHost ? micro(row.host.median).c_str() : "-", micro(row.share.median).c_str(), percent,
                    (row.ratio.low - 1) * 100, (row.ratio.high - 1) * 100, shareMet(row) ? "met" : "MISSED");
    }

    bool anyPipe = false;
    for (const bench::Row& row : rows) {
        anyPipe = anyPipe || (measured(row) && row.messageBytes != 0);
    }
    if (anyPipe) {
        std::printf("\npipe throughput, one message written and read back per call (MB = 10^6 bytes); library:\n"
                    "raw plus the library's own time, the host's part taken out:\n");
        std::printf("%-19s %12s %10s %12s %10s %12s %10s %10s %10s  %s\n", "message", "raw call/s", "raw MB/s",
                    "export call/s", "MB/s", "library c/s", "MB/s", "export/raw", "lib/raw", "target >= 0.9");
        for (const bench::Row* entry : ordered) {
            const bench::Row& row = *entry;
            if (!measured(row) || row.messageBytes == 0) {
                continue;
            }
            const double bytes = static_cast<double>(row.messageBytes);
            // Time per message with the host's part removed. With raw at 20 microseconds and a
            // share of 1, this is 21, so lib/raw is about 0.952 and the target is met.
            const double library = row.raw.median + row.share.median;
            const std::string message =
                std::to_string(row.messageBytes) + " B" + (row.build == "unicode" ? " (unicode)" : "");
            // Rates are derived from medians: 65536 bytes in 20 microseconds is 50000 calls/s and
            // 3276.8 MB/s. The share can be negative, so the library's rates are printed as 0
            // unless the summed time is positive.
            std::printf("%-19s %12.0f %10.1f %12.0f %10.1f %12.0f %10.1f %10.3f %10.3f  %s\n", message.c_str(),
                        1 / row.raw.median, bytes / row.raw.median / 1e6, 1 / row.exported.median,
                        bytes / row.exported.median / 1e6, library > 0 ? 1 / library : 0,
                        library > 0 ? bytes / library / 1e6 : 0, row.throughputWithHost, row.throughputLibrary,
                        isThroughputRow(row) ? (row.throughputLibrary >= throughputTarget ? "met" : "MISSED") : "-");
        }
    }

    std::printf("\nshipped DLLs (stripped, with the debug link), target <= 64 KiB each:\n");
    for (const DllSize& size : sizes) {
        if (size.bytes < 0) {
            std::printf("  %-17s %-5s %-8s not built\n", size.dll.c_str(), size.width.c_str(), size.build.c_str());
        } else {
            std::printf("  %-17s %-5s %-8s %7ld bytes (%.1f KiB)  %s\n", size.dll.c_str(), size.width.c_str(),
                        size.build.c_str(), size.bytes, size.bytes / 1024.0, sizeMet(size) ? "met" : "MISSED");
        }
    }

    // The heading is printed with the first note found, so a run without notes shows no empty
    // section. Rows that were not measured are included, as their notes may say why.
    bool header = false;
    for (const bench::Row* entry : ordered) {
        const bench::Row& row = *entry;
        for (const std::string& note : row.notes) {
            if (!header) {
                std::printf("\nnotes:\n");
                header = true;
            }
            std::printf("  %s %s: %s\n", row.family.c_str(), bench::label(row).c_str(), note.c_str());
        }
    }
    std::printf("\n");
    std::fflush(stdout);
}

bool writeJson(const char* path, const char* width, const std::deque<bench::Row>& rows,
               const std::vector<DllSize>& sizes) {
    // Opened before the text is built, so a path that cannot be written returns at once. An
    // existing file is emptied at this point.
    std::FILE* file = std::fopen(path, "w");
    if (file == nullptr) {
        return false;
    }
    std::string out = "{\n";
    out += "  \"width\": " + jsonText(width) + ",\n";
    // ARM64 runs under emulation: only the ratios to raw carry over.
    out += std::string("  \"emulated\": ") + (emulated(width) ? "true" : "false") + ",\n";
    out += "  \"unit\": \"seconds per call\",\n";
    out += "  \"library_is\": \"export - by_hand: the export's time beyond the same JNI and Win32 calls made by hand\",\n";
    out += "  \"size_target_bytes\": " + std::to_string(sizeTarget) + ",\n";
    out += "  \"dlls\": [\n";
    // The separator is chosen by index because JSON allows no comma after the last element; the
    // rows and notes below follow the same rule.
    for (size_t i = 0; i < sizes.size(); ++i) {
        out += "    {\"dll\": " + jsonText(sizes[i].dll) + ", \"width\": " + jsonText(sizes[i].width) +
               ", \"build\": " + jsonText(sizes[i].build) + ", \"shipped_bytes\": " +
               (sizes[i].bytes < 0 ? std::string("null") : std::to_string(sizes[i].bytes)) +
               ", \"size_target_met\": " + (sizeMet(sizes[i]) ? "true" : "false") + "}" +
               (i + 1 < sizes.size() ? ",\n" : "\n");
    }
    out += "  ],\n";
    out += "  \"library_ratio_target\": " + jsonNumber(shareTarget) + ",\n";
    out += "  \"pipe_throughput_target\": " + jsonNumber(throughputTarget) + ",\n";
    out += "  \"rows\": [\n";
    const std::vector<const bench::Row*> ordered = tableOrder(rows);
    for (size_t i = 0; i < ordered.size(); ++i) {
        const bench::Row& row = *ordered[i];
        out += "    {\"family\": " + jsonText(row.family) + ", \"name\": " + jsonText(bench::label(row)) +
               ", \"row\": " + jsonText(row.name) + ", \"build\": " + jsonText(row.build) +
               ", \"dll\": " + jsonText(row.dll) + ", \"status\": " + jsonText(row.status);
        // A row that was not measured carries its names, status and notes but none of the timing
        // keys, so a reader of the file must check "status" before looking for them.
        if (measured(row)) {
            out += ",\n     \"rounds\": " + std::to_string(row.rounds) + ", \"calls_per_round\": " +
                   std::to_string(row.batch);
            out += ",\n     \"raw\": " + jsonSpread(row.raw);
            out += ",\n     \"export\": " + jsonSpread(row.exported);
            out += ",\n     \"host\": " + (row.hasHost ? jsonSpread(row.host) : std::string("null"));
            // Without a host part, measure fills byHand with copies of the raw times and host with
            // zeros. Both are written as null, as neither was timed.
            out += ",\n     \"by_hand\": " + (row.hasHost ? jsonSpread(row.byHand) : std::string("null"));
            out += ",\n     \"library\": " + jsonSpread(row.share);
            out += ",\n     \"library_ratio\": " + jsonSpread(row.ratio);
            out += ",\n     \"library_ratio_target_met\": " + std::string(shareMet(row) ? "true" : "false");
            if (row.messageBytes != 0) {
                const double bytes = static_cast<double>(row.messageBytes);
                const double library = row.raw.median + row.share.median;
                out += ",\n     \"message_bytes\": " + std::to_string(row.messageBytes);
                out += ",\n     \"calls_per_second\": {\"raw\": " + jsonNumber(1 / row.raw.median) +
                       ", \"export\": " + jsonNumber(1 / row.exported.median) +
                       ", \"library\": " + jsonNumber(library > 0 ? 1 / library : 0) + "}";
                out += ",\n     \"megabytes_per_second\": {\"raw\": " + jsonNumber(bytes / row.raw.median / 1e6) +
                       ", \"export\": " + jsonNumber(bytes / row.exported.median / 1e6) +
                       ", \"library\": " + jsonNumber(library > 0 ? bytes / library / 1e6 : 0) + "}";
                out += ",\n     \"throughput_of_raw\": {\"export\": " + jsonNumber(row.throughputWithHost) +
                       ", \"library\": " + jsonNumber(row.throughputLibrary) + "}";
                if (isThroughputRow(row)) {
                    out += ",\n     \"throughput_target_met\": " +
                           std::string(row.throughputLibrary >= throughputTarget ? "true" : "false");
                }
            }
        }
        out += ",\n     \"notes\": [";
        for (size_t n = 0; n < row.notes.size(); ++n) {
            out += (n == 0 ? "" : ", ") + jsonText(row.notes[n]);
        }
        out += "]}";
        out += i + 1 < ordered.size() ? ",\n" : "\n";
    }
    out += "  ]\n}\n";
    bool written = std::fwrite(out.data(), 1, out.size(), file) == out.size();
    // fclose comes first in the condition so that the file is closed even after a short write. Its
    // result counts too, because buffered data may only reach the disk, and fail, at that point.
    return std::fclose(file) == 0 && written;
}

} // namespace

namespace {

// ORVIWIN_BENCH_ONLY names families ("registry pipe") and builds ("unicode"):
// what it names of each kind runs, all of a kind it does not name.
bool wanted(const char* only, const char* word, std::initializer_list<const char*> kind) {
    if (only == nullptr) {
        return true;
    }
    // Families and builds are judged separately. With "registry unicode", only registry runs among
    // the families and only unicode among the builds; with "unicode" alone no family is named, so
    // all of them run. Names are matched as substrings, so any separator will do.
    bool anyNamed = false;
    for (const char* each : kind) {
        anyNamed = anyNamed || std::strstr(only, each) != nullptr;
    }
    return !anyNamed || std::strstr(only, word) != nullptr;
}

// These words must be the ones passed to wanted at its call sites. A family left out of the list
// would not count as named, and asking for it alone would run all the others too.
const std::initializer_list<const char*> families = {"load", "registry", "session", "pipe", "shell"};
const std::initializer_list<const char*> builds = {"default", "unicode"};

template <class T>
void enter(bench::Context& context) {
    // Context::add copies both fields into each new row, so this has to run before a build's rows
    // are added, or they would be filed under the previous build.
    context.build = T::name;
    context.dll = T::dll();
}

// Every family but the load rows, against this build's DLL.
template <class T>
void callRows(bench::Context& context, const char* only) {
    if (!wanted(only, T::name, builds)) {
        return;
    }
    enter<T>(context);
    // Declared before env, so that env is destroyed first when the function returns.
    jnihost::Library library(context.dll.c_str());
    jnihost::Env env;
    // A DLL that fails to load does not end the run: Context::find marks a row "not built" when
    // the pointer it asks for is null.
    context.library = library.handle() != nullptr ? &library : nullptr;
    context.natives = exports::find(library);
    context.env = &env;
    if (wanted(only, "registry", families)) {
        bench::registryRows<T>(context);
    }
    if (wanted(only, "session", families)) {
        bench::sessionRows<T>(context);
    }
    if (wanted(only, "pipe", families)) {
        bench::pipeRows(context);
    }
    if (wanted(only, "shell", families)) {
        bench::shellRows<T>(context);
    }
    // The context outlives library and env, which end with this function, so nothing may go on
    // pointing at them. The pointers into the DLL are cleared for the same reason.
    context.env = nullptr;
    context.library = nullptr;
    context.natives = exports::Natives{};
}

} // namespace

int main(int argc, char** argv) {
    const char* width = ownWidth();
    bench::Context context;
    if (const char* seconds = std::getenv("ORVIWIN_BENCH_SECONDS")) {
        // atof gives 0 for text that is not a number, which the floor turns into 0.05 s. At 10
        // microseconds per call and four arms, a batch is 200 calls: 3 s gives 375 rounds, while
        // 0.05 s gives 6, which measure raises to 40.
        context.secondsPerRow = std::max(0.05, std::atof(seconds));
    }
    std::printf("benchmarking %s and %s (%s), about %.1f s per row\n", bench::AnsiBuild::dll().c_str(),
                bench::WideBuild::dll().c_str(), width, context.secondsPerRow);
    // Flushed so that the line is visible during the long run even when the output goes to a pipe
    // or file.
    std::fflush(stdout);

    // Before anything else loads either DLL, so that each cycle really maps and unmaps it.
    const char* only = std::getenv("ORVIWIN_BENCH_ONLY");
    if (wanted(only, "load", families)) {
        if (wanted(only, "default", builds)) {
            enter<bench::AnsiBuild>(context);
            bench::loadRows<bench::AnsiBuild>(context);
        }
        if (wanted(only, "unicode", builds)) {
            enter<bench::WideBuild>(context);
            bench::loadRows<bench::WideBuild>(context);
        }
    }
    // One build is finished, and its library and env objects destroyed, before the next begins.
    callRows<bench::AnsiBuild>(context, only);
    callRows<bench::WideBuild>(context, only);

    // Sizes are collected whatever rows were selected, so even a filtered run reports all the
    // DLLs.
    const std::vector<DllSize> sizes = dllSizes();
    printTable(width, context.rows, sizes);
    // The table is already out by now, so a path that cannot be written does not cost the figures
    // of the run.
    if (argc > 1) {
        if (writeJson(argv[1], width, context.rows, sizes)) {
            std::printf("figures written to %s\n", argv[1]);
        } else {
            std::printf("could not write %s\n", argv[1]);
        }
    }
    // Missed targets and rows that were not built leave the exit status at 0; a script has to read
    // them from the table or the JSON.
    return 0;
}
