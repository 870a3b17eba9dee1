// Session rows: one environment variable read, and the session identifier
// of the process, for either build.
#include "builds.h"

#include <cstring>

namespace bench {
namespace {

// Set in this process by the row itself, so the result does not depend on the user's environment.
const char* const variableName = "ORVIWIN_BENCH_VARIABLE";
// 31 characters: what a path-like setting might hold.
const char* const variableValue = "C:\\orviwin\\benchmark\\value\\0031";

// Receives lengths and identifiers from the timed calls; the volatile store keeps those calls from
// being optimised away.
volatile LONG sink;

} // namespace

template <class T>
void sessionRows(Context& c) {
    using Char = typename T::Char;
    jnihost::Env& host = *c.env;
    JNIEnv* e = host.env();
    jclass cls = host.declaringClass();

    {
        Row& row = c.add("session", "getEnvironmentVariable");
        auto getEnvironmentVariable = c.find(row, &exports::Natives::getEnvironmentVariable);
        if (getEnvironmentVariable != nullptr) {
            const auto rawName = T::text(variableName);
            const auto value = T::text(variableValue);
            setEnvironmentVariable(rawName.c_str(), value.c_str());
            jstring name = host.string(std::string(variableName));
            // The library's buffer: 4096 characters on the stack.
            auto read = [](const Char* chars) {
                Char buffer[4096];
                DWORD length = bench::getEnvironmentVariable(chars, buffer, 4096);
                return length;
            };
            auto raw = [&] { sink = static_cast<LONG>(read(rawName.c_str())); };
            auto exported = [&] { return host.call([&] { return getEnvironmentVariable(e, cls, name); }); };
            auto replay = [&] {
                host.call([&] {
                    pinAndRelease<T>(e, name);
                    T::newString(e, value.c_str());
                });
            };
            auto byHand = [&] {
                host.call([&] {
                    typename T::Pinned chars(e, name);
                    Char buffer[4096];
                    DWORD length = bench::getEnvironmentVariable(chars.get(), buffer, 4096);
                    chars.release();
                    if (length != 0 && length < 4096) {
                        T::newString(e, buffer);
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
        // The kernel's answer, through the entry looked up once as the library does at load.
        auto processSession = reinterpret_cast<decltype(&ProcessIdToSessionId)>(
            reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("kernel32.dll"), "ProcessIdToSessionId")));
        if (processSession == nullptr) {
            row.status = "no ProcessIdToSessionId";
            return;
        }
        DWORD sessionId = 0;
        processSession(GetCurrentProcessId(), &sessionId);
        auto raw = [&] {
            DWORD id = 0;
            processSession(GetCurrentProcessId(), &id);
            sink = static_cast<LONG>(id);
        };
        auto exported = [&] { return host.call([&] { return getSessionId(e, cls); }); };
        // No JNI call at all: the host's part is its call frame only.
        auto replay = [&] { host.call([] {}); };
        auto byHand = [&] { host.call(raw); };
        const jlong id = exported();
        if (id != static_cast<jlong>(sessionId)) {
            row.notes.push_back("getSessionId did not return the kernel's identifier");
        }
        c.checkReplay(row, exported, replay);
        c.measure(row, raw, exported, replay, byHand);
    }
}

// Other files link to these two instantiations, as the template's body is visible here alone.
template void sessionRows<AnsiBuild>(Context&);
template void sessionRows<WideBuild>(Context&);

} // namespace bench
