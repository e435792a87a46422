// Calls builtins of the core's modules by name, registering the modules on
// first use (and again when a test emptied the builtin table).
#pragma once
#include "core/GC.h"
#include "core/JSException.h"
#include "core/JSObject.h"
#include "core/MethodBuiltins.h"
#include "script/Function.h"
#include "support/BuiltinByName.h"

#include <initializer_list>
#include <vector>

namespace testsupport {

inline int BuiltinIndex(const char* name)
{
    int id = -1;
    if (!Function_Find(name, &id) || id < 0 || id >= Function_Count()) {
        InitGCFunctions();
        InitMethodFunctions();
        InitObjectModelFunctions();
        InitExceptionFunctions();
        Function_Find(name, &id);
    }
    return id;
}

// The builtin's result (fresh storage; the caller releases it). The
// arguments are passed as they are, borrowed like compiled code's copies.
inline RValue CallBuiltin(const char* name, std::vector<RValue> args = {}, CInstance* self = nullptr,
                          CInstance* other = nullptr)
{
    BuiltinIndex(name);
    return CallByName(name, static_cast<int>(args.size()), args.data(), self, other);
}

}  // namespace testsupport
