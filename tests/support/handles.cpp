#include "handles.h"

#include <winternl.h>

namespace support {
namespace {

// A handle's object type, "?" when the system does not say.
std::string typeName(HANDLE handle) {
    alignas(8) BYTE buffer[1024];
    ULONG returned = 0;
    if (!NT_SUCCESS(NtQueryObject(handle, ObjectTypeInformation, buffer, sizeof buffer, &returned))) {
        return "?";
    }
    const auto* info = reinterpret_cast<const PUBLIC_OBJECT_TYPE_INFORMATION*>(buffer);
    std::string name;
    for (USHORT i = 0; i < info->TypeName.Length / sizeof(WCHAR); ++i) {
        name += static_cast<char>(info->TypeName.Buffer[i]);
    }
    return name;
}

} // namespace

// Each handle value is asked about in turn instead of reading the system's
// handle list: Wine 8's server crashes building that list while a process of
// the prefix is starting, and with tests run in parallel one always is.
std::map<std::string, HandleSet> liveHandlesByType() {
    // The system gives out the lowest free slot, so live handles sit low; this
    // many values in a row that name no handle mean the table has ended.
    constexpr ULONG_PTR emptyRun = 1024;
    std::map<std::string, HandleSet> byType;
    ULONG_PTR misses = 0;
    for (ULONG_PTR value = 4; misses < emptyRun; value += 4) {
        HANDLE handle = reinterpret_cast<HANDLE>(value);
        DWORD flags = 0;
        if (!GetHandleInformation(handle, &flags)) {
            ++misses;
            continue;
        }
        misses = 0;
        byType[typeName(handle)].insert(value);
    }
    return byType;
}

HandleSet liveHandles(const std::string& type) {
    std::map<std::string, HandleSet> byType = liveHandlesByType();
    auto found = byType.find(type);
    return found == byType.end() ? HandleSet() : found->second;
}

} // namespace support
