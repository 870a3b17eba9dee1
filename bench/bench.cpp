// The benchmark program of one width: runs every row, prints the table and
// writes the same figures as JSON.
//   orviwin_bench.exe [json path]
// ORVIWIN_BENCH_SECONDS sets the time spent on each row (default 3; slow rows take
// longer, for at least 40 rounds);
// ORVIWIN_BENCH_ONLY="registry pipe" runs the rows of the families named.
#include "bench.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace bench {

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

Spread spreadOf(std::vector<double> values) {
    Spread spread;
    if (values.empty()) {
        return spread;
    }
    std::sort(values.begin(), values.end());
    auto at = [&](double q) {
        double position = q * static_cast<double>(values.size() - 1);
        size_t below = static_cast<size_t>(std::floor(position));
        size_t above = std::min(below + 1, values.size() - 1);
        double fraction = position - static_cast<double>(below);
        return values[below] + (values[above] - values[below]) * fraction;
    };
    spread.median = at(0.5);
    spread.low = at(0.25);
    spread.high = at(0.75);
    return spread;
}

void Context::settle() {
    if (env != nullptr) {
        env->dropLocals();
    }
    MSG message;
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
        DispatchMessageA(&message);
    }
}

std::string Context::joined(const std::vector<std::string>& names) {
    std::string text;
    for (const std::string& name : names) {
        text += (text.empty() ? "" : " ") + name;
    }
    return text;
}

} // namespace bench

namespace {

constexpr double shareTarget = 1.05;      // (export - host) / raw
constexpr double throughputTarget = 0.9;  // of raw, 64 KiB messages
constexpr long sizeTarget = 64 * 1024;    // stripped DLL

std::string directoryOfProgram() {
    char path[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string text(path);
    size_t slash = text.find_last_of("\\/");
    return slash == std::string::npos ? std::string(".") : text.substr(0, slash);
}

long fileSize(const std::string& path) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data)) {
        return -1;
    }
    return static_cast<long>(data.nFileSizeLow);
}

bool measured(const bench::Row& row) { return row.status == "measured"; }

bool shareMet(const bench::Row& row) { return row.ratio.median <= shareTarget; }

bool isThroughputRow(const bench::Row& row) { return row.messageBytes == 64 * 1024; }

std::string format(const char* pattern, double value) {
    char text[64];
    std::snprintf(text, sizeof text, pattern, value);
    return text;
}

std::string micro(double seconds) { return format("%.3f", seconds * 1e6); }

std::string jsonText(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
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

void printTable(const std::string& dll, const char* width, const std::deque<bench::Row>& rows, long stripped) {
    std::printf("\n%s (%s), median microseconds per call. raw: the Win32 calls alone; export: through the JNI\n"
                "host; host: the host's own JNI work of that call alone; library: export minus the same JNI and\n"
                "Win32 calls made by hand in one host call, i.e. the library's own code; lib/raw: library over raw\n\n",
                dll.c_str(), width);
    std::printf("%-9s %-34s %10s %10s %9s %9s %8s %17s  %s\n", "family", "row", "raw", "export", "host", "library",
                "lib/raw", "lib/raw quartiles", "target <= 5%");
    for (const bench::Row& row : rows) {
        if (!measured(row)) {
            std::printf("%-9s %-34s %s\n", row.family.c_str(), row.name.c_str(), row.status.c_str());
            continue;
        }
        const double percent = (row.ratio.median - 1) * 100;
        std::printf("%-9s %-34s %10s %10s %9s %9s %7.1f%% %8.1f%%..%5.1f%%  %s\n", row.family.c_str(),
                    row.name.c_str(), micro(row.raw.median).c_str(), micro(row.exported.median).c_str(),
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
        std::printf("%-9s %12s %10s %12s %10s %12s %10s %10s %10s  %s\n", "message", "raw call/s", "raw MB/s",
                    "export call/s", "MB/s", "library c/s", "MB/s", "export/raw", "lib/raw", "target >= 0.9");
        for (const bench::Row& row : rows) {
            if (!measured(row) || row.messageBytes == 0) {
                continue;
            }
            const double bytes = static_cast<double>(row.messageBytes);
            const double library = row.raw.median + row.share.median;
            std::printf("%-9s %12.0f %10.1f %12.0f %10.1f %12.0f %10.1f %10.3f %10.3f  %s\n",
                        (std::to_string(row.messageBytes) + " B").c_str(), 1 / row.raw.median,
                        bytes / row.raw.median / 1e6, 1 / row.exported.median, bytes / row.exported.median / 1e6,
                        library > 0 ? 1 / library : 0, library > 0 ? bytes / library / 1e6 : 0,
                        row.throughputWithHost, row.throughputLibrary,
                        isThroughputRow(row) ? (row.throughputLibrary >= throughputTarget ? "met" : "MISSED") : "-");
        }
    }

    std::printf("\n%s stripped: ", dll.c_str());
    if (stripped < 0) {
        std::printf("no stripped copy found\n");
    } else {
        std::printf("%ld bytes (%.1f KiB), target <= 64 KiB: %s\n", stripped, stripped / 1024.0,
                    stripped <= sizeTarget ? "met" : "MISSED");
    }

    bool header = false;
    for (const bench::Row& row : rows) {
        for (const std::string& note : row.notes) {
            if (!header) {
                std::printf("\nnotes:\n");
                header = true;
            }
            std::printf("  %s %s: %s\n", row.family.c_str(), row.name.c_str(), note.c_str());
        }
    }
    std::printf("\n");
    std::fflush(stdout);
}

bool writeJson(const char* path, const std::string& dll, const char* width, const std::deque<bench::Row>& rows,
               long stripped) {
    std::FILE* file = std::fopen(path, "w");
    if (file == nullptr) {
        return false;
    }
    std::string out = "{\n";
    out += "  \"dll\": " + jsonText(dll) + ",\n";
    out += "  \"width\": " + jsonText(width) + ",\n";
    out += "  \"unit\": \"seconds per call\",\n";
    out += "  \"library_is\": \"export - by_hand: the export's time beyond the same JNI and Win32 calls made by hand\",\n";
    out += "  \"stripped_bytes\": " + std::to_string(stripped) + ",\n";
    out += "  \"size_target_bytes\": " + std::to_string(sizeTarget) + ",\n";
    out += "  \"size_target_met\": " + std::string(stripped >= 0 && stripped <= sizeTarget ? "true" : "false") +
           ",\n";
    out += "  \"library_ratio_target\": " + jsonNumber(shareTarget) + ",\n";
    out += "  \"pipe_throughput_target\": " + jsonNumber(throughputTarget) + ",\n";
    out += "  \"rows\": [\n";
    for (size_t i = 0; i < rows.size(); ++i) {
        const bench::Row& row = rows[i];
        out += "    {\"family\": " + jsonText(row.family) + ", \"name\": " + jsonText(row.name) +
               ", \"status\": " + jsonText(row.status);
        if (measured(row)) {
            out += ",\n     \"rounds\": " + std::to_string(row.rounds) + ", \"calls_per_round\": " +
                   std::to_string(row.batch);
            out += ",\n     \"raw\": " + jsonSpread(row.raw);
            out += ",\n     \"export\": " + jsonSpread(row.exported);
            out += ",\n     \"host\": " + (row.hasHost ? jsonSpread(row.host) : std::string("null"));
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
        out += i + 1 < rows.size() ? ",\n" : "\n";
    }
    out += "  ]\n}\n";
    bool written = std::fwrite(out.data(), 1, out.size(), file) == out.size();
    return std::fclose(file) == 0 && written;
}

} // namespace

int main(int argc, char** argv) {
    const std::string dll = jnihost::Library::dllName();
    const char* width = sizeof(void*) == 8 ? "x64" : "x86";
    bench::Context context;
    if (const char* seconds = std::getenv("ORVIWIN_BENCH_SECONDS")) {
        context.secondsPerRow = std::max(0.05, std::atof(seconds));
    }
    std::printf("benchmarking %s (%s), about %.1f s per row\n", dll.c_str(), width, context.secondsPerRow);
    std::fflush(stdout);

    // Before anything else loads the DLL, so that each cycle really maps and unmaps it.
    const char* only = std::getenv("ORVIWIN_BENCH_ONLY");
    auto wanted = [&](const char* family) { return only == nullptr || std::strstr(only, family) != nullptr; };
    if (wanted("load")) {
        bench::loadRows(context);
    }
    {
        jnihost::Library library(dll.c_str());
        jnihost::Env env;
        context.library = library.handle() != nullptr ? &library : nullptr;
        context.natives = exports::find(library);
        context.env = &env;
        if (wanted("registry")) {
            bench::registryRows(context);
        }
        if (wanted("session")) {
            bench::sessionRows(context);
        }
        if (wanted("pipe")) {
            bench::pipeRows(context);
        }
        if (wanted("shell")) {
            bench::shellRows(context);
        }
        context.env = nullptr;
        context.library = nullptr;
        context.natives = exports::Natives{};
    }

    const long stripped = fileSize(directoryOfProgram() + "\\stripped\\" + dll);
    printTable(dll, width, context.rows, stripped);
    if (argc > 1) {
        if (writeJson(argv[1], dll, width, context.rows, stripped)) {
            std::printf("figures written to %s\n", argv[1]);
        } else {
            std::printf("could not write %s\n", argv[1]);
        }
    }
    return 0;
}
