// The benchmark frame: each row times the same work in alternating rounds: the
// Win32 calls made directly, the export called through the JNI host, the
// host's own JNI calls replayed without the export, and both made by hand in
// one host call. The library's own share is what the export takes beyond the
// work by hand. Figures are printed; nothing here ever fails on a clock.
#pragma once

#include "jnihost.h"
#include "natives.h"

#include <windows.h>

#include <algorithm>
#include <deque>
#include <cstdint>
#include <string>
#include <vector>

namespace bench {

double secondsNow();

// The spread of one figure over the rounds.
struct Spread {
    double median = 0;
    double low = 0;  // first quartile
    double high = 0; // third quartile
};

Spread spreadOf(std::vector<double> values);

struct Row {
    std::string family;
    std::string name;
    std::string build; // "default" or "unicode"
    std::string dll;   // the DLL the row ran against
    // "measured", or why not: "not built", "no display", ...
    std::string status = "measured";
    std::vector<std::string> notes;
    int rounds = 0;
    int batch = 0;     // calls per arm per round
    bool hasHost = true;
    size_t messageBytes = 0; // pipe rows: bytes written and read back per call
    // Seconds per call.
    Spread raw, exported, host, byHand;
    // exported - byHand, and 1 + (exported - byHand) / raw, taken round by round:
    // the library's own time, and the export's time without the host's part
    // as a ratio to raw.
    Spread share, ratio;
    // Throughput rows: raw time / exported time, and raw time / (raw + library).
    double throughputWithHost = 0;
    double throughputLibrary = 0;
};

// The row as the table and the JSON name it: the Unicode build's rows say so.
inline std::string label(const Row& row) { return row.build == "unicode" ? row.name + " (unicode)" : row.name; }

// What the rows of a family need: the DLL under test and one host Env.
struct Context {
    std::string build; // the build the rows being added run against
    std::string dll;
    jnihost::Library* library = nullptr; // null while the load row runs
    exports::Natives natives;            // found in library, all null without it
    jnihost::Env* env = nullptr;
    double secondsPerRow = 3.0;
    std::deque<Row> rows; // a deque, so that a row stays put while later rows are added

    Row& add(const std::string& family, const std::string& name) {
        rows.push_back(Row{});
        rows.back().family = family;
        rows.back().name = name;
        rows.back().build = build;
        rows.back().dll = dll;
        return rows.back();
    }

    // One member of the export table: find(row, &exports::Natives::keyExists).
    // A missing export marks the row as not built.
    template <class Pointer>
    Pointer find(Row& row, Pointer exports::Natives::*member) {
        Pointer function = natives.*member;
        if (function == nullptr) {
            row.status = "not built";
            row.notes.push_back(exports::exportedName(exports::rowOf(member)) + " is not exported");
        }
        return function;
    }

    // Between batches, outside the clock: results the host made are dropped
    // and the thread's messages are handled.
    void settle();

    // Compares the JNI calls of one export call with those of the host replay,
    // so that the host's part taken out is exactly what the export cost it.
    template <class Exported, class Host>
    void checkReplay(Row& row, Exported&& exported, Host&& host) {
        exported();
        std::vector<std::string> byExport = env->jniLog();
        host();
        std::vector<std::string> byReplay = env->jniLog();
        if (byExport != byReplay) {
            row.notes.push_back("host replay differs: export made [" + joined(byExport) + "], replay [" +
                                joined(byReplay) + "]");
        }
        settle();
    }

    static std::string joined(const std::vector<std::string>& names);

    // Times the arms of the row in alternating rounds: raw, the Win32 calls
    // alone; exported, the export through the host; host, the host's JNI work
    // of that call alone; byHand, the same JNI and Win32 calls made in one host
    // call by the benchmark itself, which is the export's work without the
    // export's code. The library's own share is exported - byHand.
    template <class Raw, class Exported, class Host, class ByHand>
    void measure(Row& row, Raw&& raw, Exported&& exported, Host&& host, ByHand&& byHand);
};

template <class Function>
double timeBatch(Function& function, int calls) {
    double start = secondsNow();
    for (int i = 0; i < calls; ++i) {
        function();
    }
    return (secondsNow() - start) / calls;
}

template <class Raw, class Exported, class Host, class ByHand>
void Context::measure(Row& row, Raw&& raw, Exported&& exported, Host&& host, ByHand&& byHand) {
    // Warm caches, the registry's and the loader's included.
    for (int i = 0; i < 3; ++i) {
        raw();
        exported();
        if (row.hasHost) {
            host();
            byHand();
        }
    }
    settle();
    // A batch long enough for the clock, short enough for many rounds.
    double perCall = std::max(timeBatch(raw, 1), timeBatch(exported, 1));
    settle();
    const double batchSeconds = 0.002;
    int batch = static_cast<int>(std::clamp(batchSeconds / std::max(perCall, 1e-9), 1.0, 20000.0));
    const int arms = row.hasHost ? 4 : 2;
    int rounds = static_cast<int>(secondsPerRow / (arms * batch * std::max(perCall, 1e-9)));
    // Slow rows get more time rather than too few rounds for a median.
    rounds = std::clamp(rounds, 40, 1000);

    std::vector<double> rawTimes, exportedTimes, hostTimes, byHandTimes, shares, ratios;
    for (int round = 0; round < rounds; ++round) {
        double times[4] = {0, 0, 0, 0};
        // Each arm takes each place in the round in turn, forwards and
        // backwards, so that drift and the order of the arms hit all alike.
        const int rotation = (round / 2) % arms;
        for (int place = 0; place < arms; ++place) {
            int arm = (rotation + place) % arms;
            if (round % 2 == 1) {
                arm = arms - 1 - arm;
            }
            switch (arm) {
            case 0: times[0] = timeBatch(raw, batch); break;
            case 1: times[1] = timeBatch(exported, batch); break;
            case 2: times[2] = timeBatch(host, batch); break;
            default: times[3] = timeBatch(byHand, batch); break;
            }
            settle();
        }
        const double r = times[0], e = times[1], h = times[2];
        // Without a host part, the work by hand is the raw work itself.
        const double b = row.hasHost ? times[3] : r;
        rawTimes.push_back(r);
        exportedTimes.push_back(e);
        hostTimes.push_back(h);
        byHandTimes.push_back(b);
        shares.push_back(e - b);
        ratios.push_back(r > 0 ? 1 + (e - b) / r : 0);
    }
    row.rounds = rounds;
    row.batch = batch;
    row.raw = spreadOf(rawTimes);
    row.exported = spreadOf(exportedTimes);
    row.host = spreadOf(hostTimes);
    row.byHand = spreadOf(byHandTimes);
    row.share = spreadOf(shares);
    row.ratio = spreadOf(ratios);
    if (row.messageBytes != 0) {
        row.throughputWithHost = row.raw.median / row.exported.median;
        const double library = row.raw.median + row.share.median;
        row.throughputLibrary = library > 0 ? row.raw.median / library : 0;
    }
    if (env != nullptr && !env->violations().empty()) {
        row.notes.push_back("the host saw JNI rule violations: " + env->violations().front());
        env->clearViolations();
    }
}

// Bytes of a fixed pattern, so that buffers are not all zero.
inline std::vector<uint8_t> pattern(size_t bytes) {
    std::vector<uint8_t> data(bytes);
    for (size_t i = 0; i < bytes; ++i) {
        data[i] = static_cast<uint8_t>(i * 31 + 7);
    }
    return data;
}

// The Java int of a predefined registry root.
inline jint javaRoot(HKEY root) { return static_cast<jint>(reinterpret_cast<intptr_t>(root)); }

// The rows of each family, in their own files, for one build (builds.h):
// AnsiBuild or WideBuild. The pipe rows pass no text.
struct AnsiBuild;
struct WideBuild;
template <class T> void loadRows(Context& context);
template <class T> void registryRows(Context& context);
template <class T> void sessionRows(Context& context);
template <class T> void shellRows(Context& context);
void pipeRows(Context& context);

} // namespace bench
