// Fault injection at every fallible JNI call of every export: each row of the
// bad-input table and each ordinary branch, run once per injection point, keeps
// the host's accounting, leaves nothing pinned and gives its answer or the
// failure value. The points found per export are printed.
#include "table.h"

#include <cstdio>
#include <map>

namespace {

struct Figures {
    int rows = 0;
    int mostPoints = 0; // the longest path's fallible JNI calls
    int points = 0;     // over all its rows
    int runs = 0;
};

TEST(Sweep, EveryRowAndBranchOfEveryExport) {
    robust::Table table;
    std::map<std::string, Figures> figures;
    for (const std::vector<robust::Row>* rows : {&table.rows, &table.branches}) {
        for (const robust::Row& row : *rows) {
            SCOPED_TRACE(row.exportName + ": " + row.input);
            if (rows == &table.branches) {
                // The table test checks the bad input's own answers; these are checked here.
                EXPECT_EQ(row.run(), "");
                EXPECT_JNI_CLEAN(table.host);
            }
            jnihost::SweepReport report = jnihost::sweep(table.host, [&](jnihost::Env&) { return row.run(); });
            EXPECT_TRUE(report.problems.empty()) << support::joined(report.problems);
            Figures& f = figures[row.exportName];
            ++f.rows;
            f.points += report.points;
            f.runs += report.runs;
            f.mostPoints = std::max(f.mostPoints, report.points);
            table.host.dropLocals();
        }
    }
    EXPECT_EQ(figures.size(), 28u) << "every export has rows";
    std::printf("%-24s %5s %12s %12s %6s\n", "export", "rows", "most points", "all points", "runs");
    int total = 0;
    for (const auto& [name, f] : figures) {
        std::printf("%-24s %5d %12d %12d %6d\n", name.c_str(), f.rows, f.mostPoints, f.points, f.runs);
        total += f.points;
    }
    std::printf("injection points swept: %d\n", total);
}

} // namespace
