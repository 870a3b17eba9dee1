// A test program that vanishes in the middle of its tests with exit code 0, as
// a program does under Wine when its wineserver goes away. The test runner must
// count it as failed.
#include <gtest/gtest.h>

#include <windows.h>

TEST(PrematureExit, TheProgramEndsBeforeItsTestsDo) {
    ExitProcess(0);
}
