// Helpers for the buffer tests: a clean buffer table per test, and short
// ways to write, read and look at bytes.
#pragma once
#include "core/JSObject.h"
#include "core/RValue.h"
#include "core/ScriptRef.h"
#include "core/VTObject.h"
#include "core/ValueTestUtil.h"
#include "data/Buffer.h"
#include "data/BufferBuiltins.h"
#include "data/BufferTable.h"
#include "script/Function.h"
#include "support/BuiltinCall.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <functional>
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
    buffertest::Call(name, std::move(args), &error);
    return error;
}
inline double Num(const char* name, std::vector<RValue> args)
{
    Owned r = buffertest::Call(name, std::move(args));
    return Number(r.get());
}
inline std::string Str(const char* name, std::vector<RValue> args)
{
    Owned r = buffertest::Call(name, std::move(args));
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


// ---- game code run by a builtin's conversion of an argument

// What the argument's conversion does to a buffer before it gives its value
// (valueOf 7, toString "7"): tries to delete it through buffer_delete, as
// game code would, or resizes it through buffer_resize (resizeTo >= 0).
// A refusal's error is kept in deleteError as game code catching it would
// keep it; with `uncaught` it unwinds through the builtin instead.
struct ConversionEffect {
    int32_t buffer = 0;
    int32_t resizeTo = -1;
    bool uncaught = false;
    int conversions = 0;
    std::string deleteError;
};
inline ConversionEffect g_conversionEffect;

inline void RunConversionEffect()
{
    ++g_conversionEffect.conversions;
    std::vector<RValue> args{RValue_Real(g_conversionEffect.buffer)};
    if (g_conversionEffect.resizeTo >= 0) {
        args.push_back(RValue_Real(g_conversionEffect.resizeTo));
        buffertest::Call("buffer_resize", args);
    } else if (g_conversionEffect.uncaught) {
        Owned result;
        testsupport::CallInto(result.v, "buffer_delete", 1, args.data());
    } else {
        g_conversionEffect.deleteError = ErrorFrom("buffer_delete", args);
    }
}

inline void EffectThenSeven(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    RunConversionEffect();
    result = RValue_Real(7);
}

inline void EffectThenSevenText(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    RunConversionEffect();
    RValue_SetString(&result, "7");
}

// A struct whose valueOf and toString are the given handlers.
inline Owned ObjectConvertedBy(BuiltinHandler valueOf, BuiltinHandler toString)
{
    Owned object;
    JS_CreateObject(object.get());
    object->obj->AddObject("valueOf", JS_CreateNativeFunction(valueOf, 0), MEMBER_FLAGS_RUNTIME);
    object->obj->AddObject("toString", JS_CreateNativeFunction(toString, 0), MEMBER_FLAGS_RUNTIME);
    return object;
}

// A struct whose valueOf and toString run g_conversionEffect.
inline Owned ObjectWithEffect() { return ObjectConvertedBy(EffectThenSeven, EffectThenSevenText); }

// A builtin call on buffer 0 with one argument converted by game code.
// Arguments: numbers, texts, kBufferArg (buffer 0's index) and kObjectArg
// (the struct, or in the plain call the value it converts to: 7, or "7"
// where the builtin reads a text).
inline constexpr const char* kBufferArg = "<buffer>";
inline constexpr const char* kObjectArg = "<object>";
struct CallArg {
    CallArg(int n) : number(n) {}  // NOLINT(google-explicit-constructor): rows read as argument lists
    CallArg(const char* t) : text(t) {}  // NOLINT(google-explicit-constructor)
    int number = 0;
    const char* text = nullptr;
};
struct ConvertedCall {
    const char* builtin;
    std::vector<CallArg> args;
    bool textual;  // the builtin reads the object's argument as a text
    int32_t type;  // buffer 0's kind (16 bytes, alignment 4, used 12, position 4)
};

// "<builtin> argument <n> buffer type <t>": which row of a table failed.
inline std::string NameOf(const ConvertedCall& c)
{
    size_t at = 0;
    while (at < c.args.size() && c.args[at].text != kObjectArg)
        ++at;
    return std::string(c.builtin) + " argument " + std::to_string(at + 1) + " buffer type " + std::to_string(c.type);
}

inline std::string DescribeValue(const RValue* v)
{
    switch (v->Kind()) {
    case KIND_STRING: return "\"" + std::string(RValue_GetCString(v)) + "\"";
    case KIND_UNDEFINED: return "undefined";
    default: return std::to_string(Number(v));
    }
}

// Every live buffer: index, kind, size, position, used size and bytes.
inline std::string DescribeBuffers()
{
    int32_t entries = 0;
    Buffer_CountLive(&entries);
    std::string out;
    for (int32_t i = 0; i < entries; ++i) {
        const IBuffer* b = Buffer_Get(i);
        if (b == nullptr) continue;
        char head[96];
        std::snprintf(head, sizeof head, "[%d] type %d size %d at %d used %d:", i, b->m_type, b->m_size,
                      b->Position(), b->UsedSize());
        out += head;
        for (int32_t k = 0; k < b->m_size; ++k)
            out += " " + std::to_string(b->m_data[k]);
        out += "\n";
    }
    return out;
}

// Runs the call with the struct and, on a buffer made the same way, with the
// plain value after what the conversion does (a resize) has been done
// first: the result, the error, every buffer and `extra` (what else the
// call changed) must be the same both ways, as if the conversion had run
// before the builtin looked at the buffer. The struct's run is described
// first, then the plain run.
inline std::pair<std::string, std::string> RunConvertedBothWays(const ConvertedCall& c,
                                                                const std::function<std::string()>& extra = {})
{
    std::string described[2];
    for (bool plain : {false, true}) {
        Buffer_DestroyAll();
        const int32_t index = Buffer_Create(16, c.type, 4);
        EXPECT_EQ(index, 0);
        IBuffer* b = Buffer_Get(index);
        for (int32_t k = 0; k < b->m_size; ++k)
            b->m_data[k] = static_cast<uint8_t>(3 * k + 1);
        b->SetUsedSize(12);
        b->SetPosition(4);
        Owned object = ObjectWithEffect();
        if (plain && g_conversionEffect.resizeTo >= 0)
            buffertest::Call("buffer_resize", {RValue_Real(0), RValue_Real(g_conversionEffect.resizeTo)});
        std::vector<RValue> args;
        for (const CallArg& arg : c.args) {
            if (arg.text == nullptr) {
                args.push_back(RValue_Real(arg.number));
            } else if (arg.text == kBufferArg) {
                args.push_back(RValue_Real(index));
            } else if (arg.text != kObjectArg) {
                args.push_back(S(arg.text));
            } else if (plain) {
                args.push_back(c.textual ? S("7") : RValue_Real(7));
            } else {
                RValue copy = RValue_Undefined();
                RValue_CopyConstruct(&copy, object.get());
                args.push_back(copy);
            }
        }
        std::string error;
        Owned result = buffertest::Call(c.builtin, std::move(args), &error);
        described[plain] = "result " + DescribeValue(result.get()) + " error \"" + error + "\"\n" +
                           DescribeBuffers() + (extra ? extra() : std::string());
    }
    return {described[0], described[1]};
}

}  // namespace buffertest
