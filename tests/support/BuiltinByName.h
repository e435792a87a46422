// Calls a registered builtin by its script name the way compiled code does:
// the arguments are borrowed, the result is fresh storage the caller releases.
#pragma once
#include "script/Function.h"

#include <gtest/gtest.h>

namespace testsupport {

inline RValue CallByName(const char* name, int argc, RValue* args, CInstance* self = nullptr,
                         CInstance* other = nullptr)
{
    RValue result = RValue_Undefined();
    int id = -1;
    EXPECT_TRUE(Function_Find(name, &id)) << name;
    const BuiltinFunction* row = nullptr;
    BuiltinHandler handler = nullptr;
    int declared = 0;
    Function_GetByIndex(id, &row, &handler, &declared);
    if (handler == nullptr) return result;
    CurrentBuiltinScope current(row);
    handler(result, self, other, argc, args);
    return result;
}

}  // namespace testsupport
