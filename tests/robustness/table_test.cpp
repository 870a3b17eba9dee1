// Every export against bad input: each row of the table, a test of its own,
// gives its stated answer, keeps the host's accounting and leaves nothing pinned.
#include "table.h"

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    const robust::Build build = robust::buildUnderTest();
    robust::Table table(build);
    robust::registerRows(table);
    return RUN_ALL_TESTS();
}
