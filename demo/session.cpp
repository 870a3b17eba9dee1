// The demo's steps for the session family.
#include "demo.h"

#include <string>

void demoSession(Demo& demo) {
    jnihost::Env& host = demo.host;
    auto isTerminalServer = demo.find(&exports::Natives::isTerminalServer);
    auto getSessionId = demo.find(&exports::Natives::getSessionId);
    auto getClientName = demo.find(&exports::Natives::getClientName);
    auto getEnvironmentVariable = demo.find(&exports::Natives::getEnvironmentVariable);

    if (isTerminalServer != nullptr) {
        jboolean answer = host.call([&] { return isTerminalServer(host.env(), host.declaringClass()); });
        // The answer depends on how the demo is run, so either one passes and the step just prints
        // it.
        demo.step(true, std::string("TerminalServer.isTerminalServer() = ") + (answer ? "true" : "false"));
    }
    if (getSessionId != nullptr) {
        jlong session = host.call([&] { return getSessionId(host.env(), host.declaringClass()); });
        // Session 0 is valid; only a negative number fails.
        demo.step(session >= 0, "TerminalServer.getSessionId() = " + std::to_string(session));
    }
    if (getClientName != nullptr) {
        jstring name = host.call([&] { return getClientName(host.env(), host.declaringClass()); });
        // Null is an accepted answer here and is printed without quotes, which tells it from a
        // client named "null".
        demo.step(true, "TerminalServer.getClientName() = " + (name == nullptr ? std::string("null")
                                                                               : "\"" + host.utf8(name) + "\""));
    }
    if (getEnvironmentVariable != nullptr) {
        // Set in this process, whose environment block the DLL shares, so the native should see it
        // at once.
        SetEnvironmentVariableA("ORVIWIN_DEMO", "set by the demo");
        jstring name = host.string(std::string("ORVIWIN_DEMO"));
        jstring value = host.call([&] { return getEnvironmentVariable(host.env(), host.declaringClass(), name); });
        std::string text = value == nullptr ? "null" : "\"" + host.utf8(value) + "\"";
        demo.step(value != nullptr && host.utf8(value) == "set by the demo",
                  "Environment.getEnvironmentVariable(\"ORVIWIN_DEMO\") = " + text);
        // A null value removes the variable again.
        SetEnvironmentVariableA("ORVIWIN_DEMO", nullptr);
    }
}
