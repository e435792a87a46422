// Helpers for the buffer tests: a clean buffer table per test, and short
// ways to write, read and look at bytes.
#pragma once
#include "core/RValue.h"
#include "core/ValueTestUtil.h"
#include "data/Buffer.h"
#include "data/BufferBuiltins.h"
#include "data/BufferTable.h"
#include "script/Function.h"
#include "support/BuiltinCall.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace buffertest {

using valuetest::ErrorOf;
using valuetest::Owned;

class BufferTest : public ::testing::Test {
protected:
    void SetUp() override { Buffer_DestroyAll(); }
    void TearDown() override { Buffer_DestroyAll(); }
};

inline int32_t WriteReal(IBuffer& b, int32_t type, double v)
{
    RValue value = RValue_Real(v);
    return b.Write(type, &value);
}

inline int32_t WriteText(IBuffer& b, int32_t type, const char* text)
{
    Owned value = Owned::String(text);
    return b.Write(type, value.get());
}

// The value Read gives, with the code in *code.
inline Owned ReadValue(IBuffer& b, int32_t type, int32_t* code = nullptr)
{
    Owned out;
    const int32_t c = b.Read(type, out.get());
    if (code != nullptr) *code = c;
    return out;
}

// A number of any numeric kind as a double.
inline double Number(const RValue* v)
{
    switch (v->Kind()) {
    case KIND_INT32: return v->v32;
    case KIND_INT64: return double(v->v64);
    default: return v->val;
    }
}

// ---- calling the builtins

inline void RegisterBufferBuiltins()
{
    int id = -1;
    if (!Function_Find("buffer_create", &id)) InitBufferFunctions();
}

inline RValue N(double v) { return RValue_Real(v); }
inline RValue S(const char* text)
{
    RValue v = RValue_Undefined();
    RValue_SetString(&v, text);
    return v;
}

// Calls a builtin by name as compiled code does and releases the arguments;
// `error` receives the text of the runtime error it raised ("" for none),
// and without it an error fails the test.
inline Owned Call(const char* name, std::vector<RValue> args, std::string* error = nullptr)
{
    Owned result;
    const std::string text =
        ErrorOf([&] { testsupport::CallInto(result.v, name, static_cast<int>(args.size()), args.data()); });
    for (RValue& arg : args)
        RValue_Free(&arg);
    if (error != nullptr)
        *error = text;
    else
        EXPECT_EQ(text, "") << name;
    return result;
}
inline std::string ErrorFrom(const char* name, std::vector<RValue> args)
{
    std::string error;
    Call(name, std::move(args), &error);
    return error;
}
inline double Num(const char* name, std::vector<RValue> args)
{
    Owned r = Call(name, std::move(args));
    return Number(r.get());
}
inline std::string Str(const char* name, std::vector<RValue> args)
{
    Owned r = Call(name, std::move(args));
    return RValue_GetCString(r.get());
}

inline std::vector<uint8_t> Bytes(const IBuffer& b) { return std::vector<uint8_t>(b.m_data, b.m_data + b.m_size); }

inline std::vector<uint8_t> BytesOf(std::initializer_list<int> values)
{
    std::vector<uint8_t> out;
    for (int v : values)
        out.push_back(static_cast<uint8_t>(v));
    return out;
}

}  // namespace buffertest
