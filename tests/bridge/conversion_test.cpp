// How Java values become Win32 values and back, on each width.
#include "bridge/bridge.h"

#include <gtest/gtest.h>

namespace {

TEST(Conversions, HandlesWidenBySignExtensionAndNarrowToLow32Bits) {
    // As a jint, -2147483646 has the bits 0x80000002. The predefined registry keys are
    // sign-extended on 64-bit Windows, so zero extension would give a different handle.
    EXPECT_EQ(orviwin::handleFromJava<HKEY>(-2147483646), HKEY_LOCAL_MACHINE);
    EXPECT_EQ(orviwin::handleFromJava<HKEY>(-2147483647), HKEY_CURRENT_USER);
    EXPECT_EQ(orviwin::handleFromJava(-1), INVALID_HANDLE_VALUE);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(orviwin::handleFromJava(0x7FFFFFF0)), uintptr_t{0x7FFFFFF0});
#if defined(__x86_64__) || defined(__aarch64__)
    EXPECT_EQ(reinterpret_cast<uintptr_t>(orviwin::handleFromJava(-2147483646)), uintptr_t{0xFFFFFFFF80000002});
#else
    EXPECT_EQ(reinterpret_cast<uintptr_t>(orviwin::handleFromJava(-2147483646)), uintptr_t{0x80000002});
#endif
    EXPECT_EQ(orviwin::handleToJava(HKEY_LOCAL_MACHINE), -2147483646);
    EXPECT_EQ(orviwin::handleToJava(INVALID_HANDLE_VALUE), -1);
    EXPECT_EQ(orviwin::handleToJava(nullptr), 0);
    // The smallest jint is written as a subtraction because 2147483648 does not fit an int
    // literal.
    for (jint value : {0, 1, -1, 0x12345678, -2147483647 - 1, 2147483647}) {
        EXPECT_EQ(orviwin::handleToJava(orviwin::handleFromJava(value)), value);
    }
}

TEST(Conversions, BooleansCountByTheirLow8Bits) {
    struct Case {
        BOOL win32;
        // jboolean is an unsigned 8-bit type, so 0x100 loses its only set bit and becomes 0, while
        // -1 keeps 0xFF.
        jboolean java;
    } cases[] = {{0, 0}, {1, 1}, {0x100, 0}, {0x101, 1}, {-1, 0xFF}};
    for (const Case& c : cases) {
        EXPECT_EQ(orviwin::boolToJava(c.win32), c.java) << c.win32;
    }
    EXPECT_FALSE(orviwin::flagFromJava(0));
    EXPECT_TRUE(orviwin::flagFromJava(1));
    // Any set bit of the byte counts, not just the lowest.
    EXPECT_TRUE(orviwin::flagFromJava(0x80));
}

// Java's int is signed, so the result is a jlong: sign extension would turn 0x80000000 into
// -2147483648.
TEST(Conversions, UnsignedValuesWidenWithZeroExtension) {
    EXPECT_EQ(orviwin::unsignedToJava(0x80000000u), jlong{2147483648LL});
    EXPECT_EQ(orviwin::unsignedToJava(0xFFFFFFFFu), jlong{4294967295LL});
    EXPECT_EQ(orviwin::unsignedToJava(0), jlong{0});
}

} // namespace
