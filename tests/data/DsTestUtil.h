// Helpers for the container tests: a clean container world per test, and
// short ways to make values and read them back.
#pragma once
#include "core/MemoryManager.h"
#include "core/RValue.h"
#include "core/ValueTestUtil.h"
#include "data/DsPool.h"

#include <gtest/gtest.h>

#include <string>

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
