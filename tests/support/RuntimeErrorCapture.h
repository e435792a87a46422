// Runs code that may raise a runtime error and gives back its message.
#pragma once
#include "script/RuntimeError.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace testsupport {

// The message of the runtime error f raises, or "" when it raises none.
template <typename F>
std::string ErrorOf(F&& f)
{
    try {
        f();
    } catch (const VTKSNException& e) {
        return e.what();
    }
    return "";
}

// For death tests of the end of a run: runs f, and ends the (forked) process
// with the exit code an uncaught exception's report decided, or with 99 when
// f ends no run.
template <typename F>
[[noreturn]] void ExitAsTheRunEnds(F&& f)
{
    try {
        f();
    } catch (const UnhandledExceptionExit& exit) {
        std::fflush(nullptr);
        std::_Exit(exit.exitCode);
    }
    std::fflush(nullptr);
    std::_Exit(99);
}

}  // namespace testsupport
