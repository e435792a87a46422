// The one way tests call builtins: by script name, through the call path of
// compiled code (Function_CallByIndex), so a test sees what game code sees:
// borrowed argument copies, the declared arguments a call leaves out read as
// undefined, and the current-builtin marker naming the row for the messages.
#pragma once
#include "core/ExceptionBuiltins.h"
#include "core/GCBuiltins.h"
#include "core/ObjectModelBuiltins.h"
#include "script/Function.h"
#include "script/MathBuiltins.h"

#include <gtest/gtest.h>

#include <vector>

namespace testsupport {

// The table index of a builtin; the core's modules are registered when the
// name is missing (a test may have emptied the table). -1 when still unknown.
inline int BuiltinIndex(const char* name)
{
    int id = -1;
    if (!Function_Find(name, &id) || id < 0 || id >= Function_Count()) {
        InitGCFunctions();
        InitMathFunctions();
        InitObjectModelFunctions();
        InitExceptionFunctions();
        if (!Function_Find(name, &id) || id >= Function_Count()) id = -1;
    }
    return id;
}

// Calls the builtin into the caller's result, which the call releases first
// (a value it holds is freed). The arguments stay the caller's: the builtin
// borrows copies of them. A runtime error the builtin raises passes through.
inline void CallInto(RValue& result, const char* name, int argc, RValue* args, CInstance* self = nullptr,
                     CInstance* other = nullptr)
{
    int index = BuiltinIndex(name);
    EXPECT_GE(index, 0) << name << " is not registered";
    if (index < 0) return;
    std::vector<RValue*> pointers;
    for (int i = 0; i < argc; ++i)
        pointers.push_back(&args[i]);
    Function_CallByIndex(self, other, result, argc, index, pointers.data());
}

// The builtin's result, fresh storage the caller releases.
inline RValue CallByName(const char* name, int argc, RValue* args, CInstance* self = nullptr,
                         CInstance* other = nullptr)
{
    RValue result = RValue_Undefined();
    try {
        CallInto(result, name, argc, args, self, other);
    } catch (...) {
        RValue_Free(&result);  // what the builtin set before it raised
        throw;
    }
    return result;
}

inline RValue CallBuiltin(const char* name, std::vector<RValue> args = {}, CInstance* self = nullptr,
                          CInstance* other = nullptr)
{
    return CallByName(name, static_cast<int>(args.size()), args.data(), self, other);
}

}  // namespace testsupport
