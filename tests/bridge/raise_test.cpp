// Raising RegistryException and the system's error text.
#include "bridge/raise.h"
#include "support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace {

using support::registryExceptionClass;

// Only whole-string matches count, so "ThrowNew" does not match a longer name that contains it. A
// name absent from the log gives 0. The cast turns std::count's difference type into the int that
// the expectations compare with.
int count(const std::vector<std::string>& log, const std::string& name) {
    return static_cast<int>(std::count(log.begin(), log.end(), name));
}

TEST(Raise, MakesTheExceptionPendingWithExactlyTheMessage) {
    jnihost::Env host;
    host.call([&] { orviwin::raiseRegistryException(host.env(), "Error opening registry key"); });
    EXPECT_JNI_CLEAN(host);
    ASSERT_TRUE(host.exceptionPending());
    EXPECT_EQ(host.exceptionClass(), registryExceptionClass);
    EXPECT_EQ(host.exceptionMessage(), "Error opening registry key");
    EXPECT_EQ(count(host.jniLog(), "FindClass"), 1);
    EXPECT_EQ(count(host.jniLog(), "ThrowNew"), 1);
}

TEST(Raise, LooksTheClassUpAtEveryRaise) {
    jnihost::Env host;
    // The count expected is 1 in the second round too, not 2, so the log is read as covering the
    // latest call alone. A class kept from the first round would give 0 there and fail the test.
    for (int i = 0; i < 2; ++i) {
        host.clearException();
        host.call([&] { orviwin::raiseRegistryException(host.env(), "again"); });
        EXPECT_EQ(count(host.jniLog(), "FindClass"), 1);
    }
    EXPECT_JNI_CLEAN(host);
}

TEST(Raise, AMissingClassLeavesTheJvmsErrorAndThrowsNothing) {
    for (jnihost::Failure how : {jnihost::Failure::Pending, jnihost::Failure::NothingPending}) {
        jnihost::Env host;
        // The 1 selects the first call that can fail, which in a raise is FindClass. ThrowNew must
        // then not be reached, because it would be handed a null class.
        host.injectFailure(1, how);
        host.call([&] { orviwin::raiseRegistryException(host.env(), "lost"); });
        // Without this check the test could pass although no failure had been injected.
        EXPECT_TRUE(host.injectionHappened());
        EXPECT_JNI_CLEAN(host);
        EXPECT_EQ(count(host.jniLog(), "ThrowNew"), 0);
        if (how == jnihost::Failure::Pending) {
            EXPECT_EQ(host.exceptionClass(), "java/lang/NoClassDefFoundError");
        } else {
            EXPECT_FALSE(host.exceptionPending());
        }
    }
}

TEST(SystemErrorText, IsTheSystemsTextWithItsLineBreak) {
    char* text = orviwin::systemErrorText(ERROR_FILE_NOT_FOUND);
    ASSERT_NE(text, nullptr);
    std::string message(text);
    // The text is copied into message before this, because the caller owns the buffer and must
    // give it back with LocalFree.
    LocalFree(text);
    // More than two characters means there is text in front of the line break, and that the
    // subtraction in the next expectation cannot wrap around.
    EXPECT_GT(message.size(), 2u);
    EXPECT_EQ(message.substr(message.size() - 2), "\r\n");

    jnihost::Env host;
    host.call([&] { orviwin::raiseSystemError(host.env(), ERROR_FILE_NOT_FOUND); });
    EXPECT_JNI_CLEAN(host);
    EXPECT_EQ(host.exceptionMessage(), message);
}

TEST(SystemErrorText, ACodeWithoutTextIsRaisedWithTheCode) {
    const DWORD code = 0x2000ABCD; // customer bit set: the system has no text for it
    EXPECT_EQ(orviwin::systemErrorText(code), nullptr);
    jnihost::Env host;
    host.call([&] { orviwin::raiseSystemError(host.env(), code); });
    EXPECT_JNI_CLEAN(host);
    EXPECT_EQ(host.exceptionClass(), registryExceptionClass);
    // 0x20000000 is 536870912 and 0xABCD is 43981, which add up to 536914893. The message has to
    // carry the code in decimal as well as in hexadecimal.
    EXPECT_NE(host.exceptionMessage().find("536914893"), std::string::npos) << host.exceptionMessage();
    EXPECT_NE(host.exceptionMessage().find("0x2000ABCD"), std::string::npos) << host.exceptionMessage();
}

} // namespace
