// The TerminalServer and Environment rows of the bad-input table.
#include "table.h"

#include <wtsapi32.h>

#include <cstring>

namespace robust {

void Table::sessionRows() {
    // The same entry the library resolved at load, asked directly.
    auto query = [](WTS_INFO_CLASS infoClass, std::string* text, DWORD* number) {
        HMODULE module = GetModuleHandleA("wtsapi32.dll");
        auto entry = module == nullptr ? nullptr
                                       : reinterpret_cast<decltype(&WTSQuerySessionInformationA)>(
                                             reinterpret_cast<void*>(GetProcAddress(module, "WTSQuerySessionInformationA")));
        auto release = module == nullptr ? nullptr
                                         : reinterpret_cast<decltype(&WTSFreeMemory)>(
                                               reinterpret_cast<void*>(GetProcAddress(module, "WTSFreeMemory")));
        LPSTR buffer = nullptr;
        DWORD bytes = 0;
        BOOL ok = entry != nullptr && entry(WTS_CURRENT_SERVER_HANDLE, WTS_CURRENT_SESSION, infoClass, &buffer, &bytes);
        if (ok && buffer != nullptr) {
            if (text != nullptr && bytes > 1) {
                *text = std::string(buffer, strnlen(buffer, bytes));
            }
            if (number != nullptr && bytes >= 4) {
                std::memcpy(number, buffer, 4);
            }
        }
        if (buffer != nullptr && release != nullptr) {
            release(buffer);
        }
    };
    add(&Natives::getSessionId, "no arguments", [=]() {
        // The kernel's answer for the process, and the session query's only where that fails.
        DWORD id = 0;
        if (!ProcessIdToSessionId(GetCurrentProcessId(), &id)) {
            query(WTSSessionId, nullptr, &id);
        }
        jlong got = host.call([&] { return api.getSessionId(env(), cls()); });
        return judge({std::to_string(got), raisedBy(host)}, {std::to_string(id), ""}, "0");
    });
    add(&Natives::getClientName, "no arguments", [=]() {
        std::string name;
        query(WTSClientName, &name, nullptr);
        jstring got = host.call([&] { return api.getClientName(env(), cls()); });
        return judge({fingerprint(host, got), raisedBy(host)},
                     {name.empty() ? "null" : fingerprint(std::u16string(name.begin(), name.end())), ""}, "null");
    });
    // Wine reports no terminal-server suite.
    add(&Natives::isTerminalServer, "no arguments", [=]() {
        jboolean got = host.call([&] { return api.isTerminalServer(env(), cls()); });
        return judge({boolean(got), raisedBy(host)}, {"false", ""}, "false");
    });

    auto lookup = [this](jstring name) {
        jstring got = host.call([&] { return api.getEnvironmentVariable(env(), cls(), name); });
        return Answer{fingerprint(host, got), raisedBy(host)};
    };
    add(&Natives::getEnvironmentVariable, "null name", [=]() { return judge(lookup(nullptr), {"null", ""}, "null"); });
    add(&Natives::getEnvironmentVariable, "empty name", [=]() { return judge(lookup(str("")), {"null", ""}, "null"); });
    add(&Natives::getEnvironmentVariable, "name of 16 KiB, not set",
        [=]() { return judge(lookup(str(std::string(16384, 'E'))), {"null", ""}, "null"); });
    const std::pair<const char*, std::u16string> texts[] = {
        {"U+0000", withNul()}, {"a lone surrogate", withLoneSurrogate()}, {"a supplementary character", withSupplementary()}};
    for (const auto& t : texts) {
        const std::u16string text = u"ORVIWIN_ROBUST_" + t.second;
        // Set by the name as the build names it: the modified UTF-8 bytes, or
        // the UTF-16 (a name holding U+0000 is refused there: null).
        add(&Natives::getEnvironmentVariable, std::string("name holding ") + t.first, [=]() {
            const std::wstring wideName(text.begin(), text.end());
            auto set = [&](const char* value, const wchar_t* wideValue) {
                if (unicode()) {
                    SetEnvironmentVariableW(wideName.c_str(), wideValue);
                } else {
                    SetEnvironmentVariableA(modifiedUtf8(text).c_str(), value);
                }
            };
            set("found", L"found");
            Answer got = lookup(str16(text));
            set(nullptr, nullptr);
            return judge(got, {refuses(text) ? "null" : fingerprint(std::u16string(u"found")), ""}, "null");
        });
    }
    add(&Natives::getEnvironmentVariable, "name of a set variable followed by 64 KiB",
        [=]() {
            SetEnvironmentVariableA("ORVIWIN_ROBUST_SET", "set");
            Answer got = lookup(str("ORVIWIN_ROBUST_SET" + std::string(65536, 'E')));
            SetEnvironmentVariableA("ORVIWIN_ROBUST_SET", nullptr);
            return judge(got, {"null", ""}, "null");
        });
    // Names at the limit and past it: a variable named by the first 32766
    // characters is set, and a longer name, which the system would read as
    // that name (or fault on, in the default build), finds nothing.
    const std::string prefix = "ORVIWIN_ROBUST_LONG" + std::string(longestName - 19, 'E');
    for (size_t length : {longestName, overLongNames[0], overLongNames[1], overLongNames[2]}) {
        const std::string name = prefix + std::string(length - longestName, 'q');
        add(&Natives::getEnvironmentVariable, ofLength("name", length) + ", the variable of its first 32766 set",
            [=]() {
                SetEnvironmentVariableW(std::wstring(prefix.begin(), prefix.end()).c_str(), L"prefix");
                Answer got = lookup(str(name));
                SetEnvironmentVariableW(std::wstring(prefix.begin(), prefix.end()).c_str(), nullptr);
                return judge(got, {length <= longestName ? fingerprint(std::u16string(u"prefix")) : "null", ""},
                             "null");
            });
    }
    const std::string longest = ascii(32766);
    add(&Natives::getEnvironmentVariable, "value of 32766 bytes, the longest the system keeps", [=]() {
        SetEnvironmentVariableA("ORVIWIN_ROBUST_LONG", longest.c_str());
        Answer got = lookup(str("ORVIWIN_ROBUST_LONG"));
        SetEnvironmentVariableA("ORVIWIN_ROBUST_LONG", nullptr);
        return judge(got, {fingerprint(wide(longest)), ""}, "null");
    });
}

} // namespace robust
