// Pinning the string arguments of the shell exports in argument order.
#pragma once

#include "bridge/bridge.h"

#include <initializer_list>
#include <utility>

namespace orviwin {

// Pins each string in order; a null reference is skipped and the next one is
// pinned. Once the JVM fails to give a string's bytes it may have an error
// pending, and then only releases are allowed, so the strings after it are
// left unpinned and count as absent.
inline void pinInOrder(std::initializer_list<std::pair<PinnedString*, jstring>> strings) {
    for (const auto& [pinned, string] : strings) {
        if (string != nullptr && !pinned->pin(string)) {
            return;
        }
    }
}

} // namespace orviwin
