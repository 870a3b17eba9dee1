// The library's bad-input table: every export with null references, bad
// handles, bad roots, oversized and unusual strings and edge ints, each row
// with the answer it must give. Each row is a test of its own; the sweep runs
// each row once per fallible JNI call with that call failed.
#pragma once

#include "answers.h"

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace robust {

// An export, named by its member of the export table: a misspelt name does not compile.
class Export {
public:
    template <class Pointer>
    Export(Pointer Natives::*member) : row_(&exports::rowOf(member)) {}
    std::string name() const { return row_->method; }
    bool operator==(const Export& other) const { return row_ == other.row_; }
    bool operator!=(const Export& other) const { return row_ != other.row_; }

private:
    const exports::Row* row_;
};

// The longest string the library hands to the system, in the build's units
// (bytes of modified UTF-8, or UTF-16 units), and lengths past it: the system
// would read 32767 and 32768 as a prefix or fault on them.
constexpr size_t longestName = 32766;
constexpr size_t overLongNames[] = {32767, 32768, 65534};

// "<text> of <length> characters"
inline std::string ofLength(const char* text, size_t length) {
    return std::string(text) + " of " + std::to_string(length) + " characters";
}

struct Row {
    Export method;          // the native method
    std::string input;      // what is wrong or unusual about the input
    // Makes the arguments, calls the export once through the table's host,
    // undoes what the call made, and returns "" when the answer is right, or
    // what was wrong: "gave [<answer>], wanted [<answer>]" and what else changed.
    std::function<std::string()> run;

    // "<method>_<input>" with every run of other characters than letters and
    // digits as one "_" and a "-" before a digit as "minus": the test's name.
    std::string testName() const;
};

// The DLL the rows run against. A build whose rules differ in a few rows gives
// those rows' answers here, by test name, and shares every other row.
struct Build {
    std::string suffix;          // appended to the suite names: "" for the DLL the tests load
    const Natives& api;          // that DLL's exports
    std::map<std::string, Answer> answers; // test name -> the answer this build gives instead
    // Whether the DLL hands text to Windows as UTF-16 (the Unicode build): the
    // rows on unusual text then name and look for things by their UTF-16, and
    // a text holding U+0000 is refused before it reaches Windows.
    bool unicode = false;
};

// The DLL the process tests (ORVIWIN_DLL), with ORVIWIN_TEXT=unicode the
// Unicode build and the answers in which it differs from the rows'.
Build buildUnderTest();

class Table {
public:
    explicit Table(const Build& build);
    ~Table();
    Table(const Table&) = delete;
    Table& operator=(const Table&) = delete;

    // Runs one row: "" when it gave its answer (this build's, where it differs).
    std::string run(const Row& row);

    const Build& build;
    jnihost::Env host;
    std::vector<Row> rows;
    // Ordinary input down every branch that the bad input does not reach (each
    // value type written and read, the success of each pipe call): for the sweep.
    std::vector<Row> branches;

private:
    void registryRows();
    void pipeRows();
    void sessionRows();
    void shellRows();
    void registryBranches();
    void registryViewRows();
    void registryViewBranches();
    void pipeBranches();
    void timedPipeRows();
    void timedPipeBranches();
    void add(Export method, const std::string& input, std::function<std::string()> run);
    void branch(Export method, const std::string& input, std::function<std::string()> run);
    // The answer check of the row being run, with this build's answer where it has its own.
    std::string judge(const Answer& got, const Answer& wanted, const std::string& failureValue);

    JNIEnv* env() { return host.env(); }
    jclass cls() { return host.declaringClass(); }
    jstring str(const std::string& text) { return host.string(text); }
    jstring str16(const std::u16string& text) { return host.string(text); }
    bool unicode() const { return build.unicode; }
    // Whether the build refuses the text before it reaches Windows.
    bool refuses(const std::u16string& text) const { return unicode() && text.find(u'\0') != std::u16string::npos; }

    const Natives& api = build.api;
    ScratchKey scratch;
    std::string shortcuts; // directory of the shortcut rows
    HWND sentinel = nullptr; // a window of ours that bad handles must leave alone
    std::string running_;    // test name of the row being run
};

// Every row of the table as its own test, in the suite "BadInput<suffix>".
void registerRows(Table& table);
// Every row and branch of the table under fault injection, each its own test
// in the suite "Sweep<suffix>", and a last test that prints the points swept.
void registerSweep(Table& table);

} // namespace robust
