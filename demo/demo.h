// The demo drives each service of the built DLL through its JNI surface and
// prints one plain line per step.
#pragma once

#include "jnihost.h"

#include <string>

struct Demo {
    jnihost::Library& library;
    jnihost::Env& host;
    int failures = 0;

    // Prints "ok: <text>" or "FAILED: <text>" and counts failures.
    void step(bool ok, const std::string& text);
    template <class Function>
    Function* find(const char* slashedClass, const char* method, int argumentBytes) {
        Function* function = library.find<Function>(slashedClass, method, argumentBytes);
        step(function != nullptr, "export " + jnihost::Library::exportName(slashedClass, method, argumentBytes) + " found");
        return function;
    }
};

// One function per family, each in its own file.
void demoRegistry(Demo& demo);
void demoPipe(Demo& demo);
void demoSession(Demo& demo);
void demoShell(Demo& demo);
