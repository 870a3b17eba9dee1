// What the test executables share: the DLL under test, loaded once per
// process, its exports, and the checks that follow every export call.
#pragma once

#include "jnihost.h"
#include "natives.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace support {

// The DLL under test, loaded on first use and kept for the process.
jnihost::Library& library();

// The 28 exports of the DLL, found once by their exact exported names; one the
// DLL lacks is null and fails the test that first asks.
const exports::Natives& natives();

// Whether the DLL under test is a Unicode one (ORVIWIN_TEXT=unicode), whose
// text goes through the W functions rather than the A ones.
bool unicodeBuild();

// The import a text function takes in the build under test: "RegSetValueEx"
// is RegSetValueExA in the default DLLs and RegSetValueExW in the Unicode ones.
std::string textImport(const char* neutralName);

// The one exception class the library raises.
extern const char* const registryExceptionClass;

// HKEY_CURRENT_USER as the Java side passes it.
constexpr jint currentUser = static_cast<jint>(0x80000001);

// The message the library raises for a system error code: the system's text,
// or "Windows error <code> (0x<code in hex>)" when the system has none.
std::string systemText(unsigned long code);

inline std::string joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) {
        text += line + "\n";
    }
    return text;
}

} // namespace support

// The host's accounting after a call: no rule broken, no pin outstanding.
#define EXPECT_JNI_CLEAN(hostEnv)                                                                                     \
    do {                                                                                                               \
        EXPECT_TRUE((hostEnv).violations().empty()) << support::joined((hostEnv).violations());                      \
        EXPECT_EQ((hostEnv).outstandingPins(), 0);                                                                     \
        (hostEnv).clearViolations();                                                                                   \
    } while (0)

// A sweep with no problems, and at least one injection point.
#define EXPECT_SWEEP_CLEAN(report)                                                                                     \
    do {                                                                                                               \
        const jnihost::SweepReport& sweepReport = (report);                                                           \
        EXPECT_GT(sweepReport.points, 0);                                                                              \
        EXPECT_TRUE(sweepReport.problems.empty()) << support::joined(sweepReport.problems);                           \
    } while (0)

// Skips a case that holds only for the default DLLs' A imports and byte rules.
#define SKIP_ON_UNICODE_BUILD(why)                                                                                     \
    do {                                                                                                               \
        if (support::unicodeBuild()) {                                                                                 \
            GTEST_SKIP() << (why);                                                                                     \
        }                                                                                                              \
    } while (0)
