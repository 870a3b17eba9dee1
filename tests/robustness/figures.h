// What a long run must give back: the process's live handles by object type,
// its windows, its open registry keys and its memory.
#pragma once

#include <windows.h>

#include <map>
#include <string>

namespace robust {

struct Figures {
    std::map<std::string, size_t> handles; // live handles by object type
    size_t windows = 0;                    // top-level windows of this process that still exist
    size_t keys = 0;                       // open registry keys (handles of type "Key")
    size_t pagefile = 0;                   // PagefileUsage: the one memory figure Wine fills in

    static Figures now();
    std::string text() const;
};

// "" when after is within the bounds of before: each handle type at most
// handleSlack more, no window and no key more, memory at most memorySlack more.
std::string comparedTo(const Figures& before, const Figures& after, size_t handleSlack, size_t memorySlack);

} // namespace robust
