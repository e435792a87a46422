// Calls of builtins by name with values made on the spot, for the room and
// layer builtin tests: the arguments are released after the call (also when
// it raises), and the result is read as a real, a text or an array of reals.
#pragma once
#include "support/BuiltinCall.h"

#include "core/Array.h"
#include "core/BuiltinArgs.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace builtinvalues {

inline RValue N(double v) { return RValue_Real(v); }

inline RValue Text(const char* text)
{
    RValue v = RValue_Undefined();
    RValue_SetString(&v, text);
    return v;
}

inline RValue Call(const char* name, std::vector<RValue> args = {})
{
    struct Release {
        std::vector<RValue>& values;
        ~Release()
        {
            for (RValue& a : values)
                RValue_Free(&a);
        }
    } release{args};
    return testsupport::CallByName(name, static_cast<int>(args.size()), args.data());
}

inline double Real(const char* name, std::vector<RValue> args = {})
{
    RValue r = Call(name, std::move(args));
    EXPECT_EQ(r.Kind(), KIND_REAL) << name;
    const double v = r.val;
    RValue_Free(&r);
    return v;
}

inline std::string String(const char* name, std::vector<RValue> args)
{
    RValue r = Call(name, std::move(args));
    std::string text = r.Kind() == KIND_STRING ? VTGetString(&r, 0) : "<not a string>";
    RValue_Free(&r);
    return text;
}

inline std::vector<double> Reals(const char* name, std::vector<RValue> args = {})
{
    RValue r = Call(name, std::move(args));
    std::vector<double> values;
    EXPECT_EQ(r.Kind(), KIND_ARRAY) << name;
    if (r.Kind() == KIND_ARRAY)
        for (int64_t i = 0; i < r.arr->length; ++i)
            values.push_back(r.arr->items[i].val);
    RValue_Free(&r);
    return values;
}

}  // namespace builtinvalues
