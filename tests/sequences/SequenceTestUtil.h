// Helpers of the sequence tests: properties read and written through the
// variable access of game code, arrays of values, and curves built in place.
#pragma once
#include "support/ConsoleCapture.h"
#include "support/GCTestWorld.h"
#include "support/BuiltinCall.h"
#include "support/RuntimeErrorCapture.h"

#include "core/Array.h"
#include "core/GameRules.h"
#include "runner/BuiltinModules.h"
#include "script/BuiltinVariable.h"
#include "script/Variable.h"
#include "script/VariableAccess.h"
#include "sequences/AnimCurve.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

namespace seqtest {

inline int Slot(const char* name)
{
    const int slot = Variable_BuiltIn_Find(name);
    return slot >= 0 ? slot : Variable_FindOrAddName(name);
}

// The property's value (fresh storage the caller releases).
inline RValue Get(VTObjectBase* object, const char* name, int32_t index = ARRAY_INDEX_NONE)
{
    RValue out = RValue_Undefined();
    Variable_GetValue_Direct(object, Slot(name), index, &out, false, false);
    return out;
}

inline double GetReal(VTObjectBase* object, const char* name)
{
    RValue v = Get(object, name);
    const double d = v.Kind() == KIND_REAL ? v.val : -12345.0;
    RValue_Free(&v);
    return d;
}

inline std::string GetText(VTObjectBase* object, const char* name)
{
    RValue v = Get(object, name);
    std::string text = v.Kind() == KIND_STRING && v.str != nullptr && v.str->text != nullptr ? v.str->text : "<none>";
    RValue_Free(&v);
    return text;
}

// Writes the value and releases it.
inline void Set(VTObjectBase* object, const char* name, RValue value, int32_t index = ARRAY_INDEX_NONE)
{
    try {
        Variable_SetValue_Direct(object, Slot(name), index, &value);
    } catch (...) {
        RValue_Free(&value);
        throw;
    }
    RValue_Free(&value);
}

inline RValue Text(const char* text)
{
    RValue v = RValue_Undefined();
    RValue_SetString(&v, text);
    return v;
}

// An array value of the given values (their references taken).
inline RValue ArrayOf(std::initializer_list<RValue> values)
{
    RValue array = RValue_Undefined();
    int32_t i = 0;
    for (const RValue& v : values)
        Array_SetElement(&array, &v, nullptr, i++);
    return array;
}

// The objects of an array value, in order (null for elements that are not objects).
inline std::vector<VTObjectBase*> Objects(const RValue& array)
{
    std::vector<VTObjectBase*> out;
    if (array.Kind() != KIND_ARRAY || array.arr == nullptr) return out;
    for (int32_t i = 0; i < array.arr->length; ++i)
        out.push_back(array.arr->items[i].Kind() == KIND_OBJECT ? array.arr->items[i].obj : nullptr);
    return out;
}

struct Pt {
    float x, y;
    float inX = 0, inY = 0, outX = 0, outY = 0;
};

inline CAnimCurveChannel* MakeChannel(int32_t type, int32_t iterations, std::initializer_list<Pt> points)
{
    auto* channel = new CAnimCurveChannel();
    channel->type = type;
    channel->iterations = iterations;
    std::vector<CCurvePoint*> list;
    for (const Pt& p : points) {
        auto* point = new CCurvePoint();
        point->posx = p.x;
        point->value = p.y;
        point->inHandleX = p.inX;
        point->inHandleY = p.inY;
        point->outHandleX = p.outX;
        point->outHandleY = p.outY;
        list.push_back(point);
    }
    channel->SetPoints(list.data(), static_cast<int32_t>(list.size()));
    return channel;
}

inline std::vector<std::pair<float, float>> Samples(const CAnimCurveChannel* channel)
{
    std::vector<std::pair<float, float>> out;
    for (int32_t i = 0; i < channel->sampleCount; ++i)
        out.emplace_back(channel->samples[i].x, channel->samples[i].y);
    return out;
}

// A collector world in which the curve table starts and ends empty.
class SequenceWorldTest : public gctest::GCWorldTest {
protected:
    void SetUp() override
    {
        GCWorldTest::SetUp();
        CAnimCurveManager::RemoveAll();
    }
    void TearDown() override
    {
        CAnimCurveManager::RemoveAll();
        GCWorldTest::TearDown();
    }
};

// A collector world in which the resource builtins (the curve and sequence
// rows, registered under the newer rules) are called as game code calls them.
class SequenceBuiltinTest : public SequenceWorldTest {
protected:
    void SetUp() override
    {
        SequenceWorldTest::SetUp();
        m_rules = g_NewerRules;
        g_NewerRules = true;
        int id = -1;
        if (!Function_Find("sequence_get", &id)) InitResourceFunctions();
    }
    void TearDown() override
    {
        g_NewerRules = m_rules;
        SequenceWorldTest::TearDown();
    }

    // What a call left: its result (also when it raised) and the error text.
    struct Outcome {
        RValue result;
        std::string error;
    };
    // Calls the builtin by name and releases the arguments.
    static Outcome Call(const char* name, std::vector<RValue> args)
    {
        Outcome o{RValue_Undefined(), ""};
        o.error = testsupport::ErrorOf(
            [&] { testsupport::CallInto(o.result, name, static_cast<int>(args.size()), args.data()); });
        for (RValue& a : args)
            RValue_Free(&a);
        return o;
    }
    // The real result of a call that must raise nothing.
    static double Real(const char* name, std::vector<RValue> args)
    {
        Outcome o = Call(name, std::move(args));
        EXPECT_EQ(o.error, "") << name;
        EXPECT_EQ(o.result.Kind(), KIND_REAL) << name;
        const double d = o.result.Kind() == KIND_REAL ? o.result.val : -12345.0;
        RValue_Free(&o.result);
        return d;
    }
    // The object result of a call that must raise nothing.
    static VTObjectBase* Object(const char* name, std::vector<RValue> args)
    {
        Outcome o = Call(name, std::move(args));
        EXPECT_EQ(o.error, "") << name;
        EXPECT_EQ(o.result.Kind(), KIND_OBJECT) << name;
        return o.result.Kind() == KIND_OBJECT ? o.result.obj : nullptr;
    }

private:
    bool m_rules = true;
};

}  // namespace seqtest
