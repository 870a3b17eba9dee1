#include "handles.h"

#include <winternl.h>

#include <vector>

namespace support {
namespace {

constexpr ULONG systemExtendedHandleInformation = 64;
constexpr NTSTATUS statusInfoLengthMismatch = static_cast<NTSTATUS>(0xC0000004);

struct HandleEntry {
    PVOID object;
    ULONG_PTR processId;
    ULONG_PTR handle;
    ULONG grantedAccess;
    USHORT creatorBackTraceIndex;
    USHORT objectTypeIndex;
    ULONG attributes;
    ULONG reserved;
};

struct HandleTable {
    ULONG_PTR count;
    ULONG_PTR reserved;
    HandleEntry entries[1];
};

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

std::map<std::string, HandleSet> liveHandlesByType() {
    std::vector<BYTE> buffer(1 << 16);
    NTSTATUS status;
    for (;;) {
        ULONG needed = 0;
        status = NtQuerySystemInformation(static_cast<SYSTEM_INFORMATION_CLASS>(systemExtendedHandleInformation),
                                          buffer.data(), static_cast<ULONG>(buffer.size()), &needed);
        if (status != statusInfoLengthMismatch) {
            break;
        }
        buffer.resize(needed > buffer.size() ? needed + 4096 : buffer.size() * 2);
    }
    std::map<std::string, HandleSet> byType;
    if (!NT_SUCCESS(status)) {
        return byType;
    }
    const auto* table = reinterpret_cast<const HandleTable*>(buffer.data());
    const ULONG_PTR self = GetCurrentProcessId();
    std::map<USHORT, std::string> names;
    for (ULONG_PTR i = 0; i < table->count; ++i) {
        const HandleEntry& entry = table->entries[i];
        if (entry.processId != self) {
            continue;
        }
        auto known = names.find(entry.objectTypeIndex);
        if (known == names.end()) {
            known = names.emplace(entry.objectTypeIndex, typeName(reinterpret_cast<HANDLE>(entry.handle))).first;
        }
        byType[known->second].insert(entry.handle);
    }
    return byType;
}

HandleSet liveHandles(const std::string& type) {
    std::map<std::string, HandleSet> byType = liveHandlesByType();
    auto found = byType.find(type);
    return found == byType.end() ? HandleSet() : found->second;
}

} // namespace support
