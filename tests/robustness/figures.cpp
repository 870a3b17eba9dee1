/*
 * Takes a snapshot of what the process holds and puts two snapshots side by side. Figures::now()
 * counts live handles by type, top-level windows and open keys and reads the pagefile use;
 * comparedTo() then reports only growth beyond its bounds, so a figure that fell is never a
 * problem.
 */
#include "figures.h"

#include "handles.h"

#include <psapi.h>

#include <set>

namespace robust {
namespace {

// EnumWindows hands over the top-level windows of all processes, so the process id picks out our
// own; the LPARAM carries the address of the counter.
BOOL CALLBACK countWindow(HWND window, LPARAM count) {
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    if (process == GetCurrentProcessId()) {
        ++*reinterpret_cast<size_t*>(count);
    }
    // FALSE would end the enumeration at this window.
    return TRUE;
}

} // namespace

Figures Figures::now() {
    Figures f;
    for (const auto& [type, handles] : support::liveHandlesByType()) {
        f.handles[type] = handles.size();
    }
    // find() instead of operator[], which would add a "Key" entry of zero to the map.
    auto keys = f.handles.find("Key");
    f.keys = keys == f.handles.end() ? 0 : keys->second;
    EnumWindows(countWindow, reinterpret_cast<LPARAM>(&f.windows));
    PROCESS_MEMORY_COUNTERS memory = {};
    memory.cb = sizeof memory;
    if (GetProcessMemoryInfo(GetCurrentProcess(), &memory, sizeof memory)) {
        f.pagefile = memory.PagefileUsage;
    }
    return f;
}

std::string Figures::text() const {
    std::string out;
    for (const auto& [type, count] : handles) {
        out += (type.empty() ? "(unnamed type)" : type) + " " + std::to_string(count) + ", ";
    }
    out += "windows " + std::to_string(windows) + ", keys " + std::to_string(keys) + ", PagefileUsage " +
           std::to_string(pagefile / 1024) + " KiB";
    return out;
}

std::string comparedTo(const Figures& before, const Figures& after, size_t handleSlack, size_t memorySlack) {
    std::string problems;
    std::set<std::string> types;
    for (const auto& entry : before.handles) {
        types.insert(entry.first);
    }
    for (const auto& entry : after.handles) {
        types.insert(entry.first);
    }
    for (const std::string& type : types) {
        auto was = before.handles.find(type);
        auto is = after.handles.find(type);
        const size_t a = was == before.handles.end() ? 0 : was->second;
        const size_t b = is == after.handles.end() ? 0 : is->second;
        // The slack is added to a rather than a subtracted from b: sizes are unsigned, and a
        // falling count would wrap. With slack 2, 10 -> 12 passes and 13 is reported.
        if (b > a + handleSlack) {
            problems += type + " handles " + std::to_string(a) + " -> " + std::to_string(b) + "; ";
        }
    }
    if (after.windows > before.windows) {
        problems += "windows " + std::to_string(before.windows) + " -> " + std::to_string(after.windows) + "; ";
    }
    // Keys are in the handle map too, but there the slack would let one more pass; here none does.
    if (after.keys > before.keys) {
        problems += "keys " + std::to_string(before.keys) + " -> " + std::to_string(after.keys) + "; ";
    }
    if (after.pagefile > before.pagefile + memorySlack) {
        problems += "PagefileUsage " + std::to_string(before.pagefile / 1024) + " KiB -> " +
                    std::to_string(after.pagefile / 1024) + " KiB; ";
    }
    return problems;
}

} // namespace robust
