// Session rows: one environment variable read, and the session identifier
// asked of the terminal-services library.
#include "bench.h"

#include <wtsapi32.h>

#include <cstring>

namespace bench {
namespace {

const char* const variableName = "ORVIWIN_BENCH_VARIABLE";
// 31 characters: what a path-like setting might hold.
const char* const variableValue = "C:\\orviwin\\benchmark\\value\\0031";

volatile LONG sink;

// The stand-in wtsapi32.dll of the session tests, where the run installed it,
// exports fixtureAnswer to set what the session query hands back.
typedef void(WINAPI* FixtureAnswer)(BOOL result, const void* data, DWORD bytes);

} // namespace

void sessionRows(Context& c) {
    jnihost::Env& host = *c.env;
    JNIEnv* e = host.env();
    jclass cls = host.declaringClass();

    {
        Row& row = c.add("session", "getEnvironmentVariable");
        auto getEnvironmentVariable = c.find(row, &exports::Natives::getEnvironmentVariable);
        if (getEnvironmentVariable != nullptr) {
            SetEnvironmentVariableA(variableName, variableValue);
            jstring name = host.string(std::string(variableName));
            auto raw = [&] {
                char value[4096];
                sink = static_cast<LONG>(GetEnvironmentVariableA(variableName, value, sizeof value)) + value[0];
            };
            auto exported = [&] { return host.call([&] { return getEnvironmentVariable(e, cls, name); }); };
            auto replay = [&] {
                host.call([&] {
                    const char* chars = e->GetStringUTFChars(name, nullptr);
                    e->ReleaseStringUTFChars(name, chars);
                    e->NewStringUTF(variableValue);
                });
            };
            auto byHand = [&] {
                host.call([&] {
                    const char* chars = e->GetStringUTFChars(name, nullptr);
                    char value[4096];
                    DWORD length = GetEnvironmentVariableA(chars, value, sizeof value);
                    e->ReleaseStringUTFChars(name, chars);
                    if (length != 0 && length < sizeof value) {
                        e->NewStringUTF(value);
                    }
                });
            };
            jstring result = exported();
            if (result == nullptr || host.utf8(result) != variableValue) {
                row.notes.push_back("getEnvironmentVariable did not return the value set");
            }
            c.checkReplay(row, exported, replay);
            c.checkReplay(row, exported, byHand);
            c.measure(row, raw, exported, replay, byHand);
        }
    }

    {
        Row& row = c.add("session", "getSessionId");
        auto getSessionId = c.find(row, &exports::Natives::getSessionId);
        if (getSessionId == nullptr) {
            return;
        }
        // The same module that the library resolved its entry from at load.
        char path[512] = {};
        GetSystemDirectoryA(path, 256);
        std::strcat(path, "\\wtsapi32.dll");
        HMODULE wtsapi = LoadLibraryA(path);
        auto query = wtsapi != nullptr ? reinterpret_cast<decltype(&WTSQuerySessionInformationA)>(
                                             reinterpret_cast<void*>(GetProcAddress(wtsapi, "WTSQuerySessionInformationA")))
                                       : nullptr;
        auto freeMemory = wtsapi != nullptr ? reinterpret_cast<decltype(&WTSFreeMemory)>(reinterpret_cast<void*>(
                                                  GetProcAddress(wtsapi, "WTSFreeMemory")))
                                            : nullptr;
        if (query == nullptr) {
            row.status = "no WTSQuerySessionInformationA";
            return;
        }
        auto answer = reinterpret_cast<FixtureAnswer>(reinterpret_cast<void*>(GetProcAddress(wtsapi, "fixtureAnswer")));
        const DWORD sessionId = 0x80000001u;
        if (answer != nullptr) {
            answer(TRUE, &sessionId, sizeof sessionId);
            row.notes.push_back("the session query is answered by the stand-in wtsapi32.dll of the session tests");
        } else {
            row.notes.push_back("no stand-in wtsapi32.dll installed: Wine's own answers FALSE for WTSSessionId, so "
                                "both sides time the failing query");
        }
        auto raw = [&] {
            LPSTR buffer = nullptr;
            DWORD bytes = 0;
            DWORD id = 0;
            if (query(WTS_CURRENT_SERVER_HANDLE, WTS_CURRENT_SESSION, WTSSessionId, &buffer, &bytes) &&
                buffer != nullptr && bytes >= sizeof id) {
                std::memcpy(&id, buffer, sizeof id);
            }
            if (buffer != nullptr && freeMemory != nullptr) {
                freeMemory(buffer);
            }
            sink = static_cast<LONG>(id);
        };
        auto exported = [&] { return host.call([&] { return getSessionId(e, cls); }); };
        // No JNI call at all: the host's part is its call frame only.
        auto replay = [&] { host.call([] {}); };
        auto byHand = [&] { host.call(raw); };
        const jlong id = exported();
        if (answer != nullptr && id != static_cast<jlong>(sessionId)) {
            row.notes.push_back("getSessionId did not return the stand-in's identifier");
        }
        c.checkReplay(row, exported, replay);
        c.measure(row, raw, exported, replay, byHand);
    }
}

} // namespace bench
