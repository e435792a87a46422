// Runs code that may raise a runtime error and gives back its message.
#pragma once
#include "script/RuntimeError.h"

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

}  // namespace testsupport
