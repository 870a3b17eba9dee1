// The live handles of this process, grouped by object type, found handle value
// by handle value (GetProcessHandleCount answers 0 under Wine).
#pragma once

#include <windows.h>

#include <map>
#include <set>
#include <string>

namespace support {

using HandleSet = std::set<ULONG_PTR>;

std::map<std::string, HandleSet> liveHandlesByType();

// The live handles of one type, e.g. "Key".
HandleSet liveHandles(const std::string& type);

} // namespace support
