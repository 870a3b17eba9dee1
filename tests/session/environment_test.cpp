// getEnvironmentVariable: values as the process holds them at the call, of any
// length the process can hold.
#include "support.h"

#include "com_orvi_nalt_pemra_common_win32_Environment.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

namespace {

using GetEnvironmentVariableFunction = decltype(Java_com_orvi_nalt_pemra_common_win32_Environment_getEnvironmentVariable);

// The pointer may be null, so each test asserts on it before the first call.
GetEnvironmentVariableFunction* getEnvironmentVariable() {
    return support::natives().getEnvironmentVariable;
}

// The tests share this one name in the process environment, so each that sets it removes it again
// at its end.
const char* const variable = "ORVIWIN_TEST_VARIABLE";

// A value of the given length whose every position can be told apart.
std::string patterned(size_t length) {
    std::string value(length, ' ');
    for (size_t i = 0; i < length; ++i) {
        // Neighbouring letters differ by 7 or 8 places, and each block of 26 starts one letter
        // later: position 0 is 'a', 1 is 'h' and 26 is 'b'. A value shifted by one byte or by a
        // whole block therefore does not match.
        value[i] = static_cast<char>('a' + (i * 7 + i / 26) % 26);
    }
    return value;
}

// With set false the variable is removed before the call and value is not used. expectNull is
// separate from set because a variable that is set but empty must also give null.
struct ValueCase {
    const char* name;
    bool set;
    std::string value;
    bool expectNull;
};

TEST(EnvironmentVariable, ByValue) {
    auto function = getEnvironmentVariable();
    ASSERT_NE(function, nullptr);
    // 32766 bytes is the longest value a process environment holds.
    const ValueCase cases[] = {
        {"not set", false, "", true},
        {"empty", true, "", true},
        {"one byte", true, "x", false},
        {"4095 bytes", true, patterned(4095), false},
        {"4096 bytes", true, patterned(4096), false},
        {"4097 bytes", true, patterned(4097), false},
        {"32766 bytes", true, patterned(32766), false},
    };
    jnihost::Env host;
    for (const ValueCase& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(SetEnvironmentVariableA(variable, c.set ? c.value.c_str() : nullptr) || !c.set);
        jstring name = host.string(std::string(variable));
        jstring value = host.call([&] { return function(host.env(), host.declaringClass(), name); });
        if (c.expectNull) {
            EXPECT_EQ(value, nullptr);
        } else {
            ASSERT_NE(value, nullptr);
            const std::string got = host.utf8(value);
            EXPECT_EQ(got.size(), c.value.size());
            EXPECT_TRUE(got == c.value) << "the value came back changed";
        }
        EXPECT_JNI_CLEAN(host);
        // The name is copied once, by region, and needs no release; the result comes after.
        std::vector<std::string> expectedLog = support::unicodeBuild()
            ? std::vector<std::string>{"GetStringLength", "GetStringRegion"}
            : std::vector<std::string>{"GetStringUTFLength", "GetStringLength", "GetStringUTFRegion"};
        if (!c.expectNull) {
            expectedLog.push_back(support::unicodeBuild() ? "NewString" : "NewStringUTF");
        }
        EXPECT_EQ(host.jniLog(), expectedLog);
    }
    SetEnvironmentVariableA(variable, nullptr);
}

// The same name reference serves all four calls, so a value remembered from an earlier call would
// show up as a wrong answer. The last call must notice the removal too.
TEST(EnvironmentVariable, SeesChangesTheProcessMadeAfterItStarted) {
    auto function = getEnvironmentVariable();
    ASSERT_NE(function, nullptr);
    jnihost::Env host;
    jstring name = host.string(std::string(variable));
    for (const char* value : {"first", "second", "a third, longer value"}) {
        ASSERT_TRUE(SetEnvironmentVariableA(variable, value));
        jstring got = host.call([&] { return function(host.env(), host.declaringClass(), name); });
        ASSERT_NE(got, nullptr);
        EXPECT_EQ(host.utf8(got), value);
    }
    ASSERT_TRUE(SetEnvironmentVariableA(variable, nullptr));
    EXPECT_EQ(host.call([&] { return function(host.env(), host.declaringClass(), name); }), nullptr);
    EXPECT_JNI_CLEAN(host);
}

TEST(EnvironmentVariable, NamesAndValuesCrossAsTheirBytes) {
    SKIP_ON_UNICODE_BUILD("names and values beyond ASCII cross as modified UTF-8 bytes only in the default build");
    auto function = getEnvironmentVariable();
    ASSERT_NE(function, nullptr);
    // The Java name U+00E9 reaches the system as its two modified UTF-8 bytes,
    // and the value's bytes C3 A9 come back as U+00E9.
    ASSERT_TRUE(SetEnvironmentVariableA("ORVIWIN_\xC3\xA9", "caf\xC3\xA9"));
    jnihost::Env host;
    jstring name = host.string(std::u16string(u"ORVIWIN_\u00E9"));
    jstring value = host.call([&] { return function(host.env(), host.declaringClass(), name); });
    ASSERT_NE(value, nullptr);
    // The five bytes of the value come back as four UTF-16 units, the last two bytes having become
    // one character.
    EXPECT_EQ(host.utf16(value), u"caf\u00E9");
    EXPECT_JNI_CLEAN(host);
    SetEnvironmentVariableA("ORVIWIN_\xC3\xA9", nullptr);
}

TEST(EnvironmentVariable, ANullNameGivesNullWithoutAnyJniCall) {
    auto function = getEnvironmentVariable();
    ASSERT_NE(function, nullptr);
    jnihost::Env host;
    EXPECT_EQ(host.call([&] { return function(host.env(), host.declaringClass(), nullptr); }), nullptr);
    // An empty log shows that the null name was noticed before the string functions were tried on
    // it.
    EXPECT_TRUE(host.jniLog().empty());
    EXPECT_JNI_CLEAN(host);
}

// The variable stays set during the whole sweep, so a null result cannot come from a missing
// value. One short and one long value are swept.
TEST(EnvironmentVariable, EveryJniFailureGivesNull) {
    auto function = getEnvironmentVariable();
    ASSERT_NE(function, nullptr);
    for (size_t length : {size_t{5}, size_t{20000}}) {
        SCOPED_TRACE(length);
        ASSERT_TRUE(SetEnvironmentVariableA(variable, patterned(length).c_str()));
        jnihost::Env host;
        jnihost::SweepReport report = jnihost::sweep(host, [&](jnihost::Env& env) -> std::string {
            // The name is made inside the body because the sweep runs the body again for each
            // injection point.
            jstring name = env.string(std::string(variable));
            jstring value = env.call([&] { return function(env.env(), env.declaringClass(), name); });
            return value == nullptr ? "" : "a value came back from a failed JNI call";
        });
        EXPECT_SWEEP_CLEAN(report);
    }
    SetEnvironmentVariableA(variable, nullptr);
}

// A long value that another thread lengthens between the asking and the
// reading is still returned whole, as one of the values it held.
TEST(EnvironmentVariable, ALongValueGrowingMeanwhileComesBackWhole) {
    auto function = getEnvironmentVariable();
    ASSERT_NE(function, nullptr);
    const std::string shorter = patterned(5000);
    const std::string longer = patterned(9000);
    // Set before the writer starts, so the first read already finds a value. The writer only
    // replaces the value and never removes it, which is why a null counts as a failure.
    ASSERT_TRUE(SetEnvironmentVariableA(variable, shorter.c_str()));
    std::atomic<bool> stop{false};
    std::thread writer([&] {
        while (!stop) {
            SetEnvironmentVariableA(variable, shorter.c_str());
            SetEnvironmentVariableA(variable, longer.c_str());
        }
    });
    jnihost::Env host;
    jstring name = host.string(std::string(variable));
    // Failures are counted here and checked after the join. A fatal assertion inside the loop
    // would return while the thread is still joinable, and destroying such a std::thread ends the
    // program.
    int wrong = 0;
    int nulls = 0;
    for (int i = 0; i < 1000; ++i) {
        jstring value = host.call([&] { return function(host.env(), host.declaringClass(), name); });
        if (value == nullptr) {
            ++nulls;
            continue;
        }
        const std::string got = host.utf8(value);
        // A value cut off at 6000 bytes, for example, equals neither text and counts as wrong.
        if (got != shorter && got != longer) {
            ++wrong;
        }
    }
    // The writer loops until it sees this flag, so the join would never return without it.
    stop = true;
    writer.join();
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(nulls, 0);
    EXPECT_JNI_CLEAN(host);
    // Removed only after the join, as a writer still running could set the variable again.
    SetEnvironmentVariableA(variable, nullptr);
}

} // namespace
