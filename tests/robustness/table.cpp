#include "table.h"

#include <cstdlib>

#include <cctype>
#include <cstdio>
#include <memory>
#include <set>

namespace robust {

std::string Row::testName() const {
    const std::string text = method.name() + "_" + input;
    std::string name;
    for (size_t i = 0; i < text.size(); ++i) {
        // A plain char may be negative for bytes above 127, and std::isalnum is undefined for such
        // values.
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (std::isalnum(c)) {
            name += static_cast<char>(c);
        } else if (c == '-' && i + 1 < text.size() && std::isdigit(static_cast<unsigned char>(text[i + 1]))) {
            // After "f_", the input "-1" gives "f_minus1"; after "fx" it gives "fx_minus1". The
            // word stands apart either way, without a double "_".
            name += name.empty() || name.back() == '_' ? "minus" : "_minus";
        } else if (!name.empty() && name.back() != '_') {
            name += '_';
        }
    }
    // An input ending in punctuation leaves one "_" behind: "f" with "(null)" reaches this point
    // as "f_null_" and becomes "f_null".
    while (!name.empty() && name.back() == '_') {
        name.pop_back();
    }
    return name;
}

void Table::add(Export method, const std::string& input, std::function<std::string()> run) {
    rows.push_back(Row{method, input, std::move(run)});
}

void Table::branch(Export method, const std::string& input, std::function<std::string()> run) {
    branches.push_back(Row{method, input, std::move(run)});
}

// The build's own answer, if it has one under the running row's name, replaces the wanted one. The
// lookup uses testName without the "_2" that registration may add, so rows of equal name share the
// replacement.
std::string Table::judge(const Answer& got, const Answer& wanted, const std::string& failureValue) {
    const auto own = build.answers.find(running_);
    return robust::judge(host, got, own == build.answers.end() ? wanted : own->second, failureValue);
}

// The name must be set before the row's body starts, because judge finds the build's answer
// through it.
std::string Table::run(const Row& row) {
    running_ = row.testName();
    std::string problem = row.run();
    running_.clear();
    return problem;
}

Build buildUnderTest() {
    const char* text = std::getenv("ORVIWIN_TEXT");
    // An unset variable and any text other than exactly "unicode" both select the default build,
    // with no suffix and no answers of its own.
    if (text == nullptr || std::string(text) != "unicode") {
        return Build{"", natives(), {}};
    }
    Build build{"Unicode", natives(), {}, true};
    // Wine cannot save this shortcut: the Unix side has no name for a file
    // named with a lone surrogate. Windows decides; the library passes its code on.
    build.answers["winCreateShortcut_every_string_holding_a_lone_surrogate"] = {"not written, 2", ""};
    return build;
}

Table::Table(const Build& build) : build(build) {
    shortcuts = freshDirectory("links");
    sentinel = CreateWindowExA(0, "ZEZADAZOD32", "sentinel", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr,
                               nullptr);
    registryRows();
    pipeRows();
    sessionRows();
    shellRows();
    registryBranches();
    pipeBranches();
    registryViewRows();
    registryViewBranches();
}

// RemoveDirectoryA removes only an empty directory, so a shortcut left behind by a row keeps the
// directory in place.
Table::~Table() {
    if (sentinel != nullptr) {
        DestroyWindow(sentinel);
    }
    RemoveDirectoryA(shortcuts.c_str());
}

namespace {

// One registered test: the body it was registered with.
class RowTest : public testing::Test {
public:
    explicit RowTest(std::function<void()> body) : body_(std::move(body)) {}
    void TestBody() override { body_(); }

private:
    std::function<void()> body_;
};

// The factory holds its own copy of the body, since it is called only when the test runs.
// GoogleTest owns and deletes the object it returns.
void registerTest(const std::string& suite, const std::string& name, std::function<void()> body) {
    testing::RegisterTest(suite.c_str(), name.c_str(), nullptr, nullptr, __FILE__, __LINE__,
                          [body]() -> RowTest* { return new RowTest(body); });
}

// Test names of a suite, each once: a second row of the same name gets "_2" and so on.
class Names {
public:
    std::string unique(const Row& row) {
        const std::string name = row.testName();
        std::string candidate = name;
        // The insert both tests and claims a name. Three rows named "f_null" become "f_null",
        // "f_null_2" and "f_null_3"; a number already taken is passed over.
        for (int n = 2; !taken_.insert(candidate).second; ++n) {
            candidate = name + "_" + std::to_string(n);
        }
        return candidate;
    }

    // A build's answer for a row that does not exist would never be checked:
    // such names fail a test of their own.
    void checkAnswers(const std::string& suite, const Build& build) const {
        // Meaningful only after every row has gone through unique, since a name not yet taken
        // counts as unknown.
        std::string unknown;
        for (const auto& [name, answer] : build.answers) {
            if (taken_.count(name) == 0) {
                unknown += " " + name;
            }
        }
        if (!unknown.empty()) {
            registerTest(suite, "AnswersNameRows", [unknown] { ADD_FAILURE() << "answers for no row:" << unknown; });
        }
    }

private:
    std::set<std::string> taken_;
};

} // namespace

void registerRows(Table& table) {
    Names names;
    for (const Row& row : table.rows) {
        registerTest("BadInput" + table.build.suffix, names.unique(row), [&table, &row] {
            EXPECT_EQ(table.run(row), "");
            EXPECT_JNI_CLEAN(table.host);
            table.host.dropLocals();
        });
    }
    names.checkAnswers("BadInput" + table.build.suffix, table.build);
}

namespace {

struct Figures {
    int rows = 0;
    int mostPoints = 0; // the longest path's fallible JNI calls
    int points = 0;     // over all its rows
    int runs = 0;
};

} // namespace

void registerSweep(Table& table) {
    auto figures = std::make_shared<std::map<std::string, Figures>>();
    Names names;
    for (const std::vector<Row>* rows : {&table.rows, &table.branches}) {
        const bool branch = rows == &table.branches;
        for (const Row& row : *rows) {
            registerTest("Sweep" + table.build.suffix, names.unique(row), [&table, &row, branch, figures] {
                if (branch) {
                    // The table's own tests check the bad input's answers; these are checked here.
                    EXPECT_EQ(table.run(row), "");
                    EXPECT_JNI_CLEAN(table.host);
                }
                jnihost::SweepReport report =
                    jnihost::sweep(table.host, [&](jnihost::Env&) { return table.run(row); });
                EXPECT_TRUE(report.problems.empty()) << support::joined(report.problems);
                Figures& f = (*figures)[row.method.name()];
                ++f.rows;
                f.points += report.points;
                f.runs += report.runs;
                f.mostPoints = std::max(f.mostPoints, report.points);
                table.host.dropLocals();
            });
        }
    }
    names.checkAnswers("Sweep" + table.build.suffix, table.build);
    registerTest("Sweep" + table.build.suffix, "EveryExportHasRows", [&table, figures] {
        std::set<std::string> exported;
        for (const std::vector<Row>* rows : {&table.rows, &table.branches}) {
            for (const Row& row : *rows) {
                exported.insert(row.method.name());
            }
        }
        EXPECT_EQ(exported.size(), std::size(exports::rows)) << "every export has rows";
        std::printf("%-24s %5s %12s %12s %6s\n", "export", "rows", "most points", "all points", "runs");
        int total = 0;
        for (const auto& [name, f] : *figures) {
            std::printf("%-24s %5d %12d %12d %6d\n", name.c_str(), f.rows, f.mostPoints, f.points, f.runs);
            total += f.points;
        }
        std::printf("injection points swept: %d\n", total);
    });
}

} // namespace robust
