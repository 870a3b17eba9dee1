// The library's bad-input table: every export with null references, bad
// handles, bad roots, oversized and unusual strings and edge ints, each row
// with the answer it must give. The table test runs each row once; the sweep
// runs each row once per fallible JNI call with that call failed.
#pragma once

#include "natives.h"

#include <functional>
#include <string>
#include <vector>

namespace robust {

struct Row {
    std::string exportName; // the native method
    std::string input;      // what is wrong or unusual about the input
    std::string expected;   // the answer, in words
    // Makes the arguments, calls the export once through the table's host,
    // undoes what the call made, and returns "" when the answer is right.
    std::function<std::string()> run;
};

class Table {
public:
    Table();
    ~Table();
    Table(const Table&) = delete;
    Table& operator=(const Table&) = delete;

    jnihost::Env host;
    std::vector<Row> rows;

private:
    void registryRows();
    void pipeRows();
    void sessionRows();
    void shellRows();
    void add(const std::string& exportName, const std::string& input, const std::string& expected,
             std::function<std::string()> run);

    JNIEnv* env() { return host.env(); }
    jclass cls() { return host.declaringClass(); }
    jstring str(const std::string& text) { return host.string(text); }
    jstring str16(const std::u16string& text) { return host.string(text); }

    const Natives& n = natives();
    ScratchKey scratch;
    std::string shortcuts; // directory of the shortcut rows
    HWND sentinel = nullptr; // a window of ours that bad handles must leave alone
};

} // namespace robust
