// Fault injection at every fallible JNI call of every export: each row of the
// bad-input table and each ordinary branch, a test of its own run once per
// injection point, keeps the host's accounting, leaves nothing pinned and
// gives its answer or the failure value. The points found per export are printed.
#include "table.h"

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    const robust::Build build = robust::buildUnderTest();
    robust::Table table(build);
    robust::registerSweep(table);
    return RUN_ALL_TESTS();
}
