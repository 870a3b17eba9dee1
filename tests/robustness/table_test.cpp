// Every export against bad input: each row of the table gives its stated
// answer, keeps the host's accounting and leaves nothing pinned.
#include "table.h"

#include <cstdio>

namespace {

TEST(BadInput, EveryRowGivesItsAnswer) {
    robust::Table table;
    std::printf("%zu rows\n", table.rows.size());
    for (const robust::Row& row : table.rows) {
        SCOPED_TRACE(row.exportName + ": " + row.input);
        const std::string problem = row.run();
        EXPECT_EQ(problem, "") << "expected: " << row.expected;
        EXPECT_JNI_CLEAN(table.host);
        table.host.dropLocals();
    }
}

} // namespace
