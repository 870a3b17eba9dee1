// The demo drives each service of the built DLL through its JNI surface and
// prints one plain line per step.
#pragma once

#include "jnihost.h"
#include "natives.h"

#include <string>

struct Demo {
    jnihost::Library& library;
    jnihost::Env& host;
    int failures = 0;

    // Prints "ok: <text>" or "FAILED: <text>" and counts failures.
    void step(bool ok, const std::string& text);
    exports::Natives natives = exports::find(library);

    // One member of the export table, with a step saying whether it was found:
    // find(&exports::Natives::keyCreate).
    template <class Pointer>
    Pointer find(Pointer exports::Natives::*member) {
        step(natives.*member != nullptr, "export " + exports::exportedName(exports::rowOf(member)) + " found");
        return natives.*member;
    }
};

// One function per family, each in its own file.
void demoRegistry(Demo& demo);
void demoPipe(Demo& demo);
void demoSession(Demo& demo);
void demoShell(Demo& demo);
