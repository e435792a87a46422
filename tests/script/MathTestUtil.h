// Calls of the maths module's builtins for the tests (through the support
// helper): argument values kept for the test's duration, results read by kind.
#pragma once
#include "core/RValue.h"
#include "core/RValueOps.h"
#include "core/RValueText.h"
#include "script/ArrayOps.h"
#include "script/Function.h"
#include "support/BuiltinCall.h"
#include "support/RuntimeErrorCapture.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

namespace mathtest {

inline RValue R(double d) { return RValue_Real(d); }

// A new Array value (one count) holding copies of the values in order.
inline RValue ArrayOf(const std::vector<RValue>& values)
{
    RValue out = RValue_Undefined();
    Array_CreateFilled(&out, 0, nullptr);
    Array_PushValues(out.arr, values.data(), static_cast<int>(values.size()));
    return out;
}

// The value as the runtime prints it ("[ 1,\"a\" ]" for arrays).
inline std::string Show(const RValue& value)
{
    ValueText text;
    text.Append(&value);
    return text.c_str();
}

// Values made or returned during a test, released when it ends.
class Calls {
public:
    Calls() = default;
    ~Calls()
    {
        for (RValue& v : m_values)
            RValue_Free(&v);
    }
    Calls(const Calls&) = delete;
    Calls& operator=(const Calls&) = delete;

    RValue S(const char* text)
    {
        RValue v = RValue_Undefined();
        RValue_SetString(&v, text);
        return Keep(v);
    }
    RValue Array(const std::vector<RValue>& values) { return Keep(ArrayOf(values)); }
    // Takes over a value that holds a reference.
    RValue Keep(const RValue& v)
    {
        m_values.push_back(v);
        return v;
    }
    RValue Call(const char* name, std::vector<RValue> args = {})
    {
        return Keep(testsupport::CallBuiltin(name, std::move(args)));
    }
    double Real(const char* name, std::vector<RValue> args = {})
    {
        RValue r = Call(name, std::move(args));
        EXPECT_EQ(r.Kind(), static_cast<uint32_t>(KIND_REAL)) << name;
        return r.val;
    }
    std::string Text(const char* name, std::vector<RValue> args = {})
    {
        RValue r = Call(name, std::move(args));
        EXPECT_EQ(r.Kind(), static_cast<uint32_t>(KIND_STRING)) << name;
        return RValue_GetCString(&r);
    }
    // The runtime error the call raises ("" for none).
    std::string Error(const char* name, std::vector<RValue> args = {})
    {
        return testsupport::ErrorOf([&] { Call(name, std::move(args)); });
    }

private:
    std::deque<RValue> m_values;
};

// Puts the comparison epsilon back when the test ends.
class EpsilonScope {
public:
    EpsilonScope() : m_saved(g_RValueOpsState.compareEpsilon) {}
    ~EpsilonScope() { g_RValueOpsState.compareEpsilon = m_saved; }
    EpsilonScope(const EpsilonScope&) = delete;
    EpsilonScope& operator=(const EpsilonScope&) = delete;

private:
    double m_saved;
};

}  // namespace mathtest
