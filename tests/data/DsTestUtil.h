// Helpers for the container tests: a clean container world per test, and
// short ways to make values and read them back.
#pragma once
#include "core/MemoryManager.h"
#include "core/RValue.h"
#include "core/ValueTestUtil.h"
#include "data/DsPool.h"
#include "support/BuiltinCall.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace dstest {

using valuetest::ErrorOf;
using valuetest::Owned;

// Every test starts and ends with no containers and the default precision.
class DsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        DS_DestroyAll();
        g_DsPoolState.precision = 1e-8;
        g_DsPoolState.checks = true;
    }
    void TearDown() override
    {
        DS_DestroyAll();
        g_DsPoolState.precision = 1e-8;
        g_DsPoolState.checks = true;
    }
};

inline Owned Str(const char* text) { return Owned::String(text); }

// Calls a builtin by name as compiled code does (the arguments stay the
// caller's). `error` receives the text of the runtime error it raised ("" for
// none); without it, none is expected.
inline Owned CallNamed(const char* name, std::vector<RValue> values, std::string* error = nullptr)
{
    Owned result;
    std::string text =
        ErrorOf([&] { testsupport::CallInto(result.v, name, static_cast<int>(values.size()), values.data()); });
    if (error != nullptr)
        *error = text;
    else
        EXPECT_EQ(text, "") << name;
    return result;
}

// The text of a string value, or "<kind>" for another kind.
inline std::string TextOf(const RValue* v)
{
    if (v == nullptr) return "<null>";
    if ((v->kind & KIND_MASK) == KIND_STRING) return RValue_GetCString(v);
    if ((v->kind & KIND_MASK) == KIND_REAL) {
        char buffer[64];
        std::snprintf(buffer, sizeof(buffer), "%g", v->val);
        return buffer;
    }
    return std::string("<") + RValue_KindName(v) + ">";
}

// Takes a text handed out by a writer.
inline std::string Take(char* text)
{
    std::string s = text != nullptr ? text : "";
    MemoryManager::Free(text);
    return s;
}

}  // namespace dstest
